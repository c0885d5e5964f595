# The shipping 32-bit engine stays small (cmake/check-win32.sh checks its
# size). Everything here applies to the 32-bit build only.
#
# The i686 linker keeps every function of an object whose unwind table it
# keeps, and it keeps every unwind table: what counts is which objects get
# linked at all, far more than which functions.
if(NOT (WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4))
  return()
endif()

# Unreferenced data, and functions without unwind tables, are dropped.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(LINKER:--gc-sections)

# std::string and std::wstring are instantiated where the engine's code uses
# them, so only the members it calls are linked instead of the runtime's
# whole explicit instantiations. The value -1 of this libstdc++ setting turns
# off its extern templates for basic_string alone.
set(SETUP_STRING_PRELUDE ${CMAKE_BINARY_DIR}/engine-size/string_instances.h)
#
# The formatting calls of the engine's code (whole numbers, hexadecimal and
# text only: no floating point, no 64-bit sizes) take the system C runtime's
# printf family rather than linking mingw's own: the C headers are read
# first with that choice, before the C++ runtime's configuration makes the
# other one for every later header.
file(CONFIGURE OUTPUT ${SETUP_STRING_PRELUDE} CONTENT [[
#pragma once
#define __USE_MINGW_ANSI_STDIO 0
#include <stdio.h>
#include <wchar.h>
#include <bits/c++config.h>
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE -1
]])

function(setup_engine_size_targets)
  foreach(target core winrt setup)
    target_compile_options(${target} PRIVATE "SHELL:-include ${SETUP_STRING_PRELUDE}")
  endforeach()
  # TinyXML's printf and scanf calls (writing a document out, number-valued
  # attributes) are never reached from the XML layer: they take the system C
  # runtime's functions rather than linking mingw's own implementations.
  target_compile_definitions(tinyxml_lib PRIVATE __USE_MINGW_ANSI_STDIO=0)
  # Nothing catches what TinyXML throws (only std::bad_alloc, which the
  # layers above it catch around their own allocations, never around a
  # parse): without unwind tables an allocation failure inside the parser
  # ends the program at once, as the uncaught exception does now, and the
  # linker can drop the parser's functions the XML layer never calls.
  target_compile_options(tinyxml_lib PRIVATE -fno-exceptions -fno-asynchronous-unwind-tables)
  # The engine's stand-ins for runtime parts it never needs in full
  # (app/lean_runtime_win.cpp says which).
  target_sources(setup PRIVATE ${CMAKE_SOURCE_DIR}/app/lean_runtime_win.cpp)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL setup_engine_size_targets)
