# TinyXML: Debian's library on the host; compiled from the Debian source
# package (unpacked by cmake/setup.sh into third_party/) for mingw, and for
# the fuzz targets so that the sanitizers see inside the parser too.
if(WIN32 OR SETUP_FUZZ_ONLY)
  set(SETUP_TINYXML_SRC ${CMAKE_SOURCE_DIR}/third_party/tinyxml-src)
  if(NOT EXISTS ${SETUP_TINYXML_SRC}/tinyxml.cpp)
    message(FATAL_ERROR "TinyXML source missing: run cmake/setup.sh first")
  endif()
  add_library(tinyxml_lib STATIC
    ${SETUP_TINYXML_SRC}/tinystr.cpp ${SETUP_TINYXML_SRC}/tinyxml.cpp
    ${SETUP_TINYXML_SRC}/tinyxmlerror.cpp ${SETUP_TINYXML_SRC}/tinyxmlparser.cpp)
  target_compile_definitions(tinyxml_lib PUBLIC TIXML_USE_STL)
  target_include_directories(tinyxml_lib SYSTEM PUBLIC ${SETUP_TINYXML_SRC})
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
