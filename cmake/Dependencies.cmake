# TinyXML: Debian's library on the host; compiled from the Debian source
# package (unpacked by cmake/setup.sh into third_party/) for mingw, and for
# the fuzz targets so that the sanitizers see inside the parser too.
if(WIN32 OR SETUP_FUZZ_ONLY)
  set(SETUP_TINYXML_SRC ${CMAKE_SOURCE_DIR}/third_party/tinyxml-src)
  if(NOT EXISTS ${SETUP_TINYXML_SRC}/tinyxml.cpp)
    message(FATAL_ERROR "TinyXML source missing: run cmake/setup.sh first")
  endif()
  # Compiled in its own string mode: the XML layer passes only char
  # pointers, and the STL mode's stream operators would pull the whole
  # iostream and locale library into the engine. Debian's header forces the
  # STL mode, so the build uses copies of the sources whose header does not.
  set(tinyxml_dir ${CMAKE_BINARY_DIR}/tinyxml)
  set(tinyxml_sources)
  foreach(name tinystr.h tinystr.cpp tinyxml.cpp tinyxmlerror.cpp tinyxmlparser.cpp)
    configure_file(${SETUP_TINYXML_SRC}/${name} ${tinyxml_dir}/${name} COPYONLY)
    if(name MATCHES "[.]cpp$")
      list(APPEND tinyxml_sources ${tinyxml_dir}/${name})
    endif()
  endforeach()
  file(READ ${SETUP_TINYXML_SRC}/tinyxml.h tinyxml_header)
  string(REGEX REPLACE "#ifndef TIXML_USE_STL[ \t\r\n]+#define TIXML_USE_STL[ \t\r\n]+#endif[ \t]*\r?\n(\r?\n)?" ""
         tinyxml_header "${tinyxml_header}")
  if(tinyxml_header MATCHES "#define TIXML_USE_STL")
    message(FATAL_ERROR "tinyxml.h still forces TIXML_USE_STL")
  endif()
  file(WRITE ${tinyxml_dir}/tinyxml.h.in "${tinyxml_header}")
  configure_file(${tinyxml_dir}/tinyxml.h.in ${tinyxml_dir}/tinyxml.h COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${SETUP_TINYXML_SRC}/tinyxml.h)
  add_library(tinyxml_lib STATIC ${tinyxml_sources})
  target_include_directories(tinyxml_lib SYSTEM PUBLIC ${tinyxml_dir})
  target_compile_options(tinyxml_lib PRIVATE -w)
else()
  find_path(TINYXML_INCLUDE_DIR tinyxml.h REQUIRED)
  find_library(TINYXML_LIBRARY tinyxml REQUIRED)
  add_library(tinyxml_lib INTERFACE)
  target_compile_definitions(tinyxml_lib INTERFACE TIXML_USE_STL)
  target_include_directories(tinyxml_lib SYSTEM INTERFACE ${TINYXML_INCLUDE_DIR})
  target_link_libraries(tinyxml_lib INTERFACE ${TINYXML_LIBRARY})
endif()

if(NOT SETUP_FUZZ_ONLY)
  if(WIN32)
    # GoogleTest from Debian's source tree, built for mingw.
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  else()
    find_package(GTest REQUIRED)
    find_package(benchmark REQUIRED)
  endif()
endif()

# xxHash (Debian's libxxhash-dev): header only, compiled inline where it is
# used, so the same header serves the host and mingw, whose search paths
# do not include the host's.
find_file(SETUP_XXHASH_HEADER xxhash.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
configure_file(${SETUP_XXHASH_HEADER} ${CMAKE_BINARY_DIR}/xxhash/xxhash.h COPYONLY)
add_library(xxhash_inline INTERFACE)
target_include_directories(xxhash_inline SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/xxhash)
