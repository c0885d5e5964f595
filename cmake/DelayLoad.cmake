# Delay-loaded imports for the Windows executables.
#
# The engine runs elevated from download and temporary folders, where a
# planted DLL beside it would be found first by the loader. So its load-time
# imports are only DLLs Windows always takes from the system folder; every
# other DLL is reached through a delay-import library and loaded on first
# use, after the process has restricted its DLL search path (see
# app/dll_search.h), from the system folder only.
#
# setup_delay_load(target dll...) makes, once per DLL and at configure time,
# a delay-import library from mingw's own import library: its function
# symbols (read with nm; i686 keeps the stdcall "@n" decoration in the
# symbol and drops it from the imported name) go into a .def file, which
# dlltool --output-delaylib turns into lib<dll>.a. That library is put in a
# folder of the target's own that the linker searches before the system
# libraries, so every "-l<dll>" of the target and of what it links (winrt
# links crypt32, version, urlmon...) resolves to the delay-import library.
# Data exports cannot be delay-loaded and are left out: code using one
# would fail to link rather than import the DLL at load time silently.
include_guard(GLOBAL)

# The DLLs the Windows code uses that are not known DLLs of every supported
# system (cmake/check-win32.sh fails when the engine imports one at load
# time), and the window, drawing, shell and COM DLLs, known DLLs that are
# loaded on first use for speed: with them a process starts by initialising
# the window system (a fifth of a second for the 32-bit engine on the 32-bit
# bench, where every instruction is emulated), on one core; without them the
# engine starts the check of its package first, which then has the other
# core while the first call loads them.
set(SETUP_DELAY_LOAD_DLLS crypt32 version urlmon mstask comctl32 gdiplus windowscodecs
    user32 gdi32 shell32 shlwapi ole32
    CACHE INTERNAL "DLLs the executables load on first use")

function(_setup_make_delay_lib dll out)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(prefix "_")
    set(machine i386)
    set(kill_at --kill-at)
  else()
    set(prefix "")
    set(machine i386:x86-64)
    set(kill_at)
  endif()
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${dll}.a
                  OUTPUT_VARIABLE implib OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${implib}" OR NOT EXISTS "${implib}")
    message(FATAL_ERROR "setup_delay_load: no import library for ${dll}")
  endif()
  execute_process(COMMAND ${CMAKE_NM} -g --defined-only "${implib}"
                  OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "setup_delay_load: ${CMAKE_NM} failed on ${implib}")
  endif()
  # Lines look like "00000000 T _CertOpenStore@20" and
  # "00000000 I __imp__CertOpenStore@20"; a function has both.
  string(REGEX MATCHALL "[ \t]I __imp_[^\r\n]+" imps "${syms}")
  set(imported "")
  foreach(line ${imps})
    string(REGEX REPLACE "^[ \t]I __imp_" "" name "${line}")
    list(APPEND imported "${name}")
  endforeach()
  string(REGEX MATCHALL "[ \t]T [^\r\n]+" thunks "${syms}")
  set(def "LIBRARY ${dll}.dll\nEXPORTS\n")
  set(count 0)
  foreach(line ${thunks})
    string(REGEX REPLACE "^[ \t]T " "" name "${line}")
    if(NOT name IN_LIST imported)
      continue()
    endif()
    if(prefix)
      string(REGEX REPLACE "^_" "" name "${name}")
    endif()
    string(APPEND def "  ${name}\n")
    math(EXPR count "${count} + 1")
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "setup_delay_load: no functions found in ${implib}")
  endif()
  get_filename_component(dir "${out}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  file(WRITE "${dir}/${dll}.def" "${def}")
  execute_process(COMMAND ${CMAKE_DLLTOOL} --machine ${machine} ${kill_at}
                          --input-def "${dir}/${dll}.def" --dllname ${dll}.dll
                          --output-delaylib "${out}"
                  RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "setup_delay_load: dlltool failed for ${dll}: ${err}")
  endif()
endfunction()

function(setup_delay_load target)
  if(NOT WIN32)
    return()
  endif()
  if(NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "setup_delay_load: dlltool not found")
  endif()
  set(shared ${CMAKE_BINARY_DIR}/delayload/all)
  set(own ${CMAKE_BINARY_DIR}/delayload/${target})
  foreach(dll ${ARGN})
    string(TOLOWER "${dll}" dll)
    set(lib ${shared}/lib${dll}.a)
    if(NOT EXISTS "${lib}")
      _setup_make_delay_lib(${dll} "${lib}")
    endif()
    file(COPY "${lib}" DESTINATION "${own}")
  endforeach()
  # A folder of the target's own: -L folders come before the system ones.
  target_link_directories(${target} PRIVATE ${own})
endfunction()

# setup_delay_load_consumers(library dll...): once the whole project is
# configured, applies setup_delay_load to every executable that links
# `library` directly (the engine, the spawn tool, the helper and test
# programs), so the programs run under Wine go through the same imports.
function(setup_delay_load_consumers library)
  if(NOT WIN32)
    return()
  endif()
  # A deferred call's arguments are read when it runs: pass them as text.
  string(REPLACE ";" " " dlls "${ARGN}")
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]]
                 CALL _setup_delay_load_consumers_now ${library} ${dlls})")
endfunction()

function(_setup_delay_load_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    _setup_delay_load_targets_in(${child} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(_setup_delay_load_consumers_now library)
  _setup_delay_load_targets_in(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(libs AND library IN_LIST libs)
      setup_delay_load(${target} ${ARGN})
    endif()
  endforeach()
endfunction()
