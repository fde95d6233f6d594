# Tests of the Windows build, run in Wine under code page 932 (LC_ALL=ja_JP.UTF-8) and under the
# single-byte code page 1252 (LC_ALL=C). All cases of one DLL run in one process each time.
set(TEXTPLUG_WINEPREFIX ${PROJECT_BINARY_DIR}/wineprefix CACHE PATH "Wine prefix for the tests")
set(wine_prefix ${TEXTPLUG_WINEPREFIX})
set(objdump ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-objdump)

add_test(NAME windows_exports
         COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:textplug> -DOBJDUMP=${objdump}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.cmake)

add_test(NAME windows_cases_cp932
         COMMAND case_runner $<TARGET_FILE:textplug> ${TEXTPLUG_CASE_FILE})
add_test(NAME windows_cases_cp1252
         COMMAND case_runner $<TARGET_FILE:textplug> ${TEXTPLUG_CASE_FILE} --single-byte-code-page)
add_test(NAME windows_host_list_cp932
         COMMAND ${CMAKE_COMMAND} -DRUN=${CMAKE_CROSSCOMPILING_EMULATOR}
                 "-DPROGRAM=$<TARGET_FILE:textplug_host>" -DARGS=--list|-e|cp932
                 -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/cases/menu-cp932.txt
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/check_output.cmake)
add_test(NAME windows_host_expand_tabs
         COMMAND ${CMAKE_COMMAND} -DRUN=${CMAKE_CROSSCOMPILING_EMULATOR}
                 "-DPROGRAM=$<TARGET_FILE:textplug_host>"
                 "-DARGS=expand-tabs|-e|cp932|${CMAKE_CURRENT_SOURCE_DIR}/cases/tabs-cp932.txt"
                 -DEXPECTED=${CMAKE_CURRENT_SOURCE_DIR}/cases/tabs-cp932.expanded.txt
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/check_output.cmake)

# The host's encodings: each read (detected) and written back, and Shift_JIS CR LF to UTF-8 LF.
set(encoding_cases ${CMAKE_CURRENT_SOURCE_DIR}/cases/encodings)
set(encoding_tests)
foreach(row IN ITEMS "utf8|expand-tabs" "euc-jp|expand-tabs" "utf16le|expand-tabs"
                     "sjis|trim-trailing|-E|utf-8|--output-newline=lf")
  string(REPLACE "|" ";" fields "${row}")
  list(POP_FRONT fields name)
  list(GET fields 0 command)
  if(command STREQUAL "expand-tabs")
    set(expected ${encoding_cases}/memo-${name}.expanded.txt)
  else()
    set(expected ${encoding_cases}/memo-${name}.trimmed-utf8-lf.txt)
  endif()
  string(REPLACE ";" "|" args "${fields}")
  add_test(NAME windows_host_encoding_${name}
           COMMAND ${CMAKE_COMMAND} -DRUN=${CMAKE_CROSSCOMPILING_EMULATOR}
                   "-DPROGRAM=$<TARGET_FILE:textplug_host>"
                   "-DARGS=${args}|${encoding_cases}/memo-${name}.txt" -DEXPECTED=${expected}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/check_output.cmake)
  list(APPEND encoding_tests windows_host_encoding_${name})
endforeach()

set(cp932_tests windows_cases_cp932 windows_host_list_cp932 windows_host_expand_tabs
                ${encoding_tests})
set(cp1252_tests windows_cases_cp1252)
# The table again through a DLL for each kernel set, where this processor can run it (skipped
# where it cannot).
foreach(set IN LISTS TEXTPLUG_KERNEL_SETS)
  add_test(NAME windows_cases_cp932.${set}
           COMMAND case_runner $<TARGET_FILE:textplug_${set}> ${TEXTPLUG_CASE_FILE}
                   --kernel-set=${set})
  add_test(NAME windows_cases_cp1252.${set}
           COMMAND case_runner $<TARGET_FILE:textplug_${set}> ${TEXTPLUG_CASE_FILE}
                   --single-byte-code-page --kernel-set=${set})
  set_tests_properties(windows_cases_cp932.${set} windows_cases_cp1252.${set}
                       PROPERTIES SKIP_RETURN_CODE 77)
  list(APPEND cp932_tests windows_cases_cp932.${set})
  list(APPEND cp1252_tests windows_cases_cp1252.${set})
endforeach()

# Every command of each set against its character walk on generated texts, under both code pages:
# the 32-bit sets have code of their own, which no Linux test builds.
add_executable(set_agreement ${CMAKE_CURRENT_SOURCE_DIR}/set_agreement_windows.cpp)
target_link_libraries(set_agreement PRIVATE textplug_case_file textplug_core)
target_link_options(set_agreement PRIVATE -static)
textplug_warnings(set_agreement)
set(agreement_runs ${TEXTPLUG_KERNEL_SETS})
if(avx2 IN_LIST TEXTPLUG_KERNEL_SETS)
  list(APPEND agreement_runs avx2-no-pdep)
endif()
foreach(run IN LISTS agreement_runs)
  if(run STREQUAL "avx2-no-pdep")
    set(args --kernel-set=avx2 --avoid-bit-deposit)
  else()
    set(args --kernel-set=${run})
  endif()
  add_test(NAME windows_agreement_cp932.${run} COMMAND set_agreement ${args})
  add_test(NAME windows_agreement_cp1252.${run} COMMAND set_agreement ${args})
  set_tests_properties(windows_agreement_cp932.${run} windows_agreement_cp1252.${run}
                       PROPERTIES SKIP_RETURN_CODE 77)
  list(APPEND cp932_tests windows_agreement_cp932.${run})
  list(APPEND cp1252_tests windows_agreement_cp1252.${run})
endforeach()

set_tests_properties(${cp932_tests}
                     PROPERTIES ENVIRONMENT "LC_ALL=ja_JP.UTF-8;TEXTPLUG_WINEPREFIX=${wine_prefix}")
set_tests_properties(${cp1252_tests}
                     PROPERTIES ENVIRONMENT "LC_ALL=C;TEXTPLUG_WINEPREFIX=${wine_prefix}")
