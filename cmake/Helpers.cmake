# setup_add_test(NAME src... [LIBS lib...] [WINE_LANG locale])
# One GoogleTest executable per module and platform; CTest runs it whole
# (under wine64 in the win64 build) and keeps its XML report for the summary.
function(setup_add_test name)
  cmake_parse_arguments(T "" "WINE_LANG" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  target_compile_options(${name} PRIVATE ${SETUP_WARNINGS})
  if(WIN32)
    target_link_options(${name} PRIVATE -mconsole)
  endif()
  set(report ${CMAKE_BINARY_DIR}/test-reports/${name}.xml)
  if(WIN32)
    set(report Z:${report})  # Wine's drive for the host's root
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_output=xml:${report})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    ENVIRONMENT "SETUP_SOURCE_DIR=${CMAKE_SOURCE_DIR};SETUP_BINARY_DIR=${CMAKE_BINARY_DIR}")
  if(T_WINE_LANG)
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "LANG=${T_WINE_LANG}")
  endif()
endfunction()

# setup_add_fuzzer(NAME src...) — only in the clang sub-build. The native
# test run replays the kept corpus fuzz/corpus/NAME once (no new inputs).
function(setup_add_fuzzer name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE core)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
endfunction()

# The native preset builds the fuzz targets in build/native/fuzz with clang.
function(setup_add_fuzz_subbuild)
  find_program(SETUP_CLANGXX clang++)
  find_program(SETUP_CLANG clang)
  if(NOT SETUP_CLANGXX OR NOT SETUP_CLANG)
    message(STATUS "clang not found: fuzz targets are not built")
    return()
  endif()
  include(ExternalProject)
  ExternalProject_Add(fuzzers
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz
    CMAKE_ARGS -DCMAKE_C_COMPILER=${SETUP_CLANG} -DCMAKE_CXX_COMPILER=${SETUP_CLANGXX}
               -DSETUP_FUZZ_ONLY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
               "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined,fuzzer-no-link"
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  # Replays each fuzzer's kept corpus (seeds and regression inputs) once.
  file(GLOB corpora LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/fuzz/corpus/*)
  foreach(dir ${corpora})
    if(IS_DIRECTORY ${dir})
      get_filename_component(fz ${dir} NAME)
      add_test(NAME fuzz_replay_${fz}
               COMMAND ${CMAKE_BINARY_DIR}/fuzz/bin/${fz} -runs=0 ${dir})
      set_tests_properties(fuzz_replay_${fz} PROPERTIES TIMEOUT 600)
    endif()
  endforeach()
endfunction()
