# Lists the tests of a unit test program built for another platform, by
# running it under its emulator, and writes a CTest file that runs each
# test on its own, so that each stays short and a failure names its test.
#
#   cmake -DCOMMAND="EMULATOR;ARGS;PROGRAM" -DPREFIX=Windows.
#         [-DENVIRONMENT="NAME=VALUE;..."] [-DFIXTURE=NAME] -DRUNNER=SCRIPT
#         -DOUTPUT=FILE -P emulated-tests.cmake
#
# The listing and every test run through the shell script RUNNER
# (run_emulated.sh, which runs the program once more, saying so, when the
# emulator failed to start it); every test runs with the environment
# given, and requires the fixture; a test that GoogleTest skips counts as
# skipped. A program that cannot be listed (its emulator broken, say)
# becomes one failed test that says why, so that the build and the other
# tests go on. The words of COMMAND and ENVIRONMENT may also stand between
# | signs.
string(REPLACE "|" ";" COMMAND "${COMMAND}")
if(DEFINED ENVIRONMENT)
  string(REPLACE "|" ";" ENVIRONMENT "${ENVIRONMENT}")
endif()
execute_process(COMMAND sh ${RUNNER} ${COMMAND} --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)

function(write_failed_listing reason)
  message(WARNING "${reason}")
  file(WRITE "${OUTPUT}" "add_test([==[${PREFIX}UnitTests_NOT_LISTED]==] sh -c [==[printf '%s\\n' \"$0\"; exit 1]==] [==[${reason}]==])\n")
endfunction()

if(NOT status EQUAL 0)
  write_failed_listing("cannot list the tests of ${COMMAND}: ${status} ${listing}")
  return()
endif()

# A suite's line ends in a dot; each test's line under it is indented, and
# a parameterised test's has a comment after its name.
string(REPLACE "\r" "" listing "${listing}")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
set(content "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_/]+\\.)$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([A-Za-z0-9_/]+)" AND NOT suite STREQUAL "")
    set(test "${suite}${CMAKE_MATCH_1}")
    set(arguments " sh [==[${RUNNER}]==]")
    foreach(word IN LISTS COMMAND)
      string(APPEND arguments " [==[${word}]==]")
    endforeach()
    string(APPEND content "add_test([==[${PREFIX}${test}]==]${arguments} [==[--gtest_filter=${test}]==])\n")
    string(APPEND content "set_tests_properties([==[${PREFIX}${test}]==] PROPERTIES SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
    if(DEFINED ENVIRONMENT)
      string(APPEND content "set_tests_properties([==[${PREFIX}${test}]==] PROPERTIES ENVIRONMENT [==[${ENVIRONMENT}]==])\n")
    endif()
    if(DEFINED FIXTURE)
      string(APPEND content "set_tests_properties([==[${PREFIX}${test}]==] PROPERTIES FIXTURES_REQUIRED [==[${FIXTURE}]==])\n")
    endif()
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  write_failed_listing("${COMMAND} lists no tests")
  return()
endif()
file(WRITE "${OUTPUT}" "${content}")

