# Runs one program as a test and judges it by its exit status as well as by its output
# (a test that only matched a regular expression would pass a program that printed the
# expected line and then crashed or exited 1):
#   cmake -DEXPECT_EXIT=<code> [-DEXPECT_MATCH_COUNT=<n> -DEXPECT_MATCH_0=<regex> ...]
#         -P program_test.cmake -- <program> <arguments>...
# Passes when the program exits with <code>, its standard output and error together
# match every regex, no sanitizer wrote a report and no invariant check of the engine
# failed (the engine only reports those; its results do not change).
set(command "")
set(after_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_separator)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif("${CMAKE_ARGV${i}}" STREQUAL "--")
    set(after_separator TRUE)
  endif()
endforeach()
if(NOT command)
  message(FATAL_ERROR "program_test.cmake: no command after --")
endif()

execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")

set(failures "")
if(NOT "${status}" STREQUAL "${EXPECT_EXIT}")
  string(APPEND failures "exit status ${status}, expected ${EXPECT_EXIT}\n")
endif()
if(DEFINED EXPECT_MATCH_COUNT AND EXPECT_MATCH_COUNT GREATER 0)
  math(EXPR last_match "${EXPECT_MATCH_COUNT} - 1")
  foreach(i RANGE ${last_match})
    if(NOT output MATCHES "${EXPECT_MATCH_${i}}")
      string(APPEND failures "output does not match: ${EXPECT_MATCH_${i}}\n")
    endif()
  endforeach()
endif()
if(output MATCHES "ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error: |SUMMARY: UndefinedBehaviorSanitizer")
  string(APPEND failures "a sanitizer reported an error\n")
endif()
if(output MATCHES "INVARIANT CHECK FAILED")
  string(APPEND failures "an invariant check of the engine failed\n")
endif()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
