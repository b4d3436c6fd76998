# Writes the CTest file of one test program: its tests in chunks, each chunk
# one process running up to CHUNK tests of one suite. A process per test
# spent most of the test run starting sanitized programs; a process per
# chunk keeps that cost small while long suites still spread over the cores.
#
#   cmake -DTEST_EXECUTABLE=... -DTEST_PREFIX=... -DTEST_WORKING_DIR=...
#         -DCTEST_FILE=... -DCHUNK=... -DTIMEOUT=... -P list_test_chunks.cmake
execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${TEST_WORKING_DIR}"
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}")
endif()

set(script "")
set(suite "")
set(chunk_tests "")
set(chunk_count 0)
set(chunk_number 0)

# Adds the chunk gathered so far as one CTest test.
macro(flush_chunk)
  if(chunk_count GREATER 0)
    math(EXPR chunk_number "${chunk_number} + 1")
    set(name "${TEST_PREFIX}${suite}")
    if(chunk_number GREATER 1 OR suite_needs_numbers)
      string(APPEND name ".${chunk_number}")
    endif()
    string(APPEND script
      "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${chunk_tests}]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${TIMEOUT}"
      " WORKING_DIRECTORY [==[${TEST_WORKING_DIR}]==])\n")
    set(chunk_tests "")
    set(chunk_count 0)
  endif()
endmacro()

string(REPLACE "\n" ";" lines "${listing}")
set(suite_lines "")
foreach(line IN LISTS lines)
  # Drop the comments gtest adds for typed and value-parameterised tests.
  string(REGEX REPLACE " *#.*$" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    flush_chunk()
    set(suite "${CMAKE_MATCH_1}")
    set(chunk_number 0)
    # Count the suite's tests first, to name its chunks when it has several.
    set(suite_needs_numbers FALSE)
  elseif(line MATCHES "^  (.+)$" AND NOT suite STREQUAL "")
    if(chunk_count EQUAL CHUNK)
      set(suite_needs_numbers TRUE)
      flush_chunk()
    endif()
    if(chunk_count GREATER 0)
      string(APPEND chunk_tests ":")
    endif()
    string(APPEND chunk_tests "${suite}.${CMAKE_MATCH_1}")
    math(EXPR chunk_count "${chunk_count} + 1")
  endif()
endforeach()
flush_chunk()

file(WRITE "${CTEST_FILE}" "${script}")
