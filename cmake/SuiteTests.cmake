# Run by ctest when it starts (a test include file): lists one test binary's tests and declares one
# ctest entry per shard of the binary: whole test suites, in the binary's order, up to about
# SHARD_TESTS tests, run as one process with a filter. Listing at test time means a slow or loaded
# machine cannot fail the build; shards mean a binary's start-up (most of a small test's cost under
# the sanitizers) is paid a few times rather than once per test. A failing test's own name stays in
# ctest's output through googletest's "[  FAILED  ]" lines; an entry is named after its first suite.
#
# Inputs: BINARY, TARGET (prefix of each entry's name), OUT (the file to write), PROPS_FILE (a file
# holding the set_tests_properties arguments every entry gets), ISOLATE (suites whose tests each
# need a process of their own, such as those whose process may connect to a session bus once).
set(SHARD_TESTS 32)
if(NOT EXISTS "${BINARY}")
  message(FATAL_ERROR "No test binary at ${BINARY}: build it first.")
endif()

# The listing is kept beside the binary and made again only when the binary is newer or the
# entries' settings changed (its first line records them).
file(READ "${PROPS_FILE}" props)
string(REPLACE "\n" " " key "# ${SHARD_TESTS} ${ISOLATE} ${props}")
if(EXISTS "${OUT}" AND NOT "${BINARY}" IS_NEWER_THAN "${OUT}")
  file(STRINGS "${OUT}" first LIMIT_COUNT 1)
  if(first STREQUAL key)
    return()
  endif()
endif()

# Screen binaries make their application object before listing.
set(ENV{QT_QPA_PLATFORM} offscreen)
execute_process(
  COMMAND "${BINARY}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_err
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${BINARY} failed (${rc}):\n${listing}\n${listing_err}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(script "${key}\n")
set(suite "")
set(count 0)
set(shard_name "")
set(shard_filter "")
set(shard_count 0)
macro(add_entry name filter cost)
  string(APPEND script
    "add_test([==[${TARGET}.${name}]==] [==[${BINARY}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${TARGET}.${name}]==] PROPERTIES COST ${cost} ${props})\n")
endmacro()
macro(flush_shard)
  if(shard_count GREATER 0)
    add_entry("${shard_name}" "${shard_filter}" ${shard_count})
  endif()
  set(shard_name "")
  set(shard_filter "")
  set(shard_count 0)
endmacro()
macro(flush_suite)
  list(FIND ISOLATE "${suite}" isolated)
  if(suite AND count GREATER 0 AND isolated EQUAL -1)
    if(shard_count GREATER 0)
      math(EXPR after "${shard_count} + ${count}")
      if(after GREATER SHARD_TESTS)
        flush_shard()
      endif()
    endif()
    if(shard_count EQUAL 0)
      set(shard_name "${suite}")
      set(shard_filter "${suite}.*")
    else()
      string(APPEND shard_filter ":${suite}.*")
    endif()
    math(EXPR shard_count "${shard_count} + ${count}")
  endif()
  set(count 0)
endmacro()
foreach(line IN LISTS lines)
  if(line STREQUAL "" OR line MATCHES "^Running main")
    continue()
  endif()
  if(line MATCHES "^  ")
    # A test of the current suite; disabled ones are not run and do not count.
    if(NOT line MATCHES "^  DISABLED_")
      math(EXPR count "${count} + 1")
      list(FIND ISOLATE "${suite}" isolated)
      if(NOT isolated EQUAL -1)
        string(REGEX REPLACE "^  ([^ ]+).*" "\\1" test "${line}")
        add_entry("${suite}.${test}" "${suite}.${test}" 1)
      endif()
    endif()
  else()
    flush_suite()
    # "Suite." or "Prefix/Suite/0.  # TypeParam = ..." (typed suites are named with their index).
    string(REGEX REPLACE "\\.( *#.*)?$" "" suite "${line}")
    if(suite MATCHES "^DISABLED_")
      set(suite "")
    endif()
  endif()
endforeach()
flush_suite()
flush_shard()
file(WRITE "${OUT}" "${script}")
