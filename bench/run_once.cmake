# Runs one benchmark program as a test: the first case of each of its
# benchmarks (the first argument of a sweep, which the programs list from
# the smallest), for a single pass. The figures mean nothing; the test shows
# that every benchmark still runs to its end, and it fails as the program
# does (a crash, a sanitizer's report, a benchmark's own error).
#
#   cmake -DBENCH=<program> -P run_once.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${BENCH}" --benchmark_list_tests=true
                OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${BENCH} --benchmark_list_tests failed (${result})")
endif()
string(REPLACE "\n" ";" names "${listing}")
set(families "")
set(chosen "")
foreach(name IN LISTS names)
  if(name STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "/.*$" "" family "${name}")
  if(NOT family IN_LIST families)
    list(APPEND families "${family}")
    # Benchmark names hold letters, digits and _ / : < > only, none of
    # which a regular expression reads specially, except the '.' of a
    # fractional argument, which matches itself among others.
    list(APPEND chosen "${name}")
  endif()
endforeach()
if(NOT chosen)
  message(FATAL_ERROR "${BENCH} lists no benchmark")
endif()
list(JOIN chosen "|" filter)
execute_process(COMMAND "${BENCH}" --benchmark_min_time=0 "--benchmark_filter=^(${filter})$"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${BENCH} failed (${result})")
endif()
