# Every translation unit of a build, parsed once more by clang (cmake -DBUILD=<build dir>
# -DSOURCE=<source dir> -DCOMPILER=<clang++> -DJOBS=<n> -P ClangSyntax.cmake): the tree is built with
# GCC, and the fuzz preset builds it with clang, so what one compiler accepts and the other refuses
# shows here. Only errors count: each compiler's own warnings are its build's business.
#
# A unit is taken with the flags of compile_commands.json. The units the fuzz preset builds are
# parsed: the sources of the packages, the core, the application and the fuzz targets, and the unity
# batches that gather them; not the tests (Tests/, which the fuzz preset leaves out), nor what Qt's
# tools generate (moc, QML caches, resources, plugin stubs). A unit that passed is remembered by the
# hash of its preprocessed text, its flags and the compiler's version, with the checkout's and the
# build's folders taken out, in the user's cache (-DPASSED=<folder> to choose another): a later run,
# in this build or in another clone beside ccache's, parses only the units whose text changed.

cmake_minimum_required(VERSION 3.25)

if(NOT COMPILER OR NOT EXISTS "${COMPILER}")
  message(FATAL_ERROR "No clang to parse the tree with (${COMPILER}); scripts/bootstrap installs it")
endif()
if(NOT JOBS)
  # The processors this process may run on (as `taskset` leaves them), not every core of the machine.
  execute_process(COMMAND nproc OUTPUT_VARIABLE JOBS OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

set(work "${BUILD}/ClangSyntax")
if(NOT PASSED)
  if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(PASSED "$ENV{XDG_CACHE_HOME}/corvick/clang-syntax")
  elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
    set(PASSED "$ENV{HOME}/.cache/corvick/clang-syntax")
  else()
    set(PASSED "${work}/passed")
  endif()
endif()
set(SOURCE_TESTS "${SOURCE}/Tests")
set(BUILD_TESTS "${BUILD}/Tests")
file(REMOVE_RECURSE "${work}/units")
file(MAKE_DIRECTORY "${work}/units" "${PASSED}")
# What no run has met for a month goes, so the cache holds about what recent trees parse.
execute_process(COMMAND find "${PASSED}" -type f -mtime +30 -delete)

file(READ "${BUILD}/compile_commands.json" json)
string(JSON count LENGTH "${json}")
set(units 0)
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON directory GET "${json}" ${i} directory)
    string(JSON command GET "${json}" ${i} command)
    string(JSON file GET "${json}" ${i} file)
    cmake_path(IS_PREFIX SOURCE "${file}" NORMALIZE in_source)
    cmake_path(IS_PREFIX BUILD "${file}" NORMALIZE in_build)
    cmake_path(IS_PREFIX SOURCE_TESTS "${file}" NORMALIZE in_tests)
    cmake_path(IS_PREFIX BUILD_TESTS "${file}" NORMALIZE in_test_build)
    if(in_tests OR in_test_build)
      continue()
    elseif(in_build)
      if(NOT file MATCHES "_unity/unity_[0-9]+\\.cpp$")
        continue()
      endif()
    elseif(NOT in_source)
      continue()
    endif()
    # The command as the build runs it, less its compiler, its output and its input.
    string(FIND "${command}" " " space)
    string(SUBSTRING "${command}" ${space} -1 flags)
    string(REGEX REPLACE " -o [^ ]+" "" flags "${flags}")
    string(REGEX REPLACE " -c [^ ]+" "" flags "${flags}")
    file(WRITE "${work}/units/${units}.sh" "cd '${directory}'\nset -- ${flags}\nunit='${file}'\n")
    math(EXPR units "${units} + 1")
  endforeach()
endif()
if(units EQUAL 0)
  message(FATAL_ERROR "${BUILD}/compile_commands.json names no unit of ${SOURCE}")
endif()

execute_process(COMMAND "${COMPILER}" --version OUTPUT_VARIABLE version)
string(SHA1 version "${version}")
file(GLOB scripts "${work}/units/*.sh")
list(JOIN scripts "\n" script_list)
file(WRITE "${work}/units.txt" "${script_list}\n")
execute_process(
  COMMAND xargs -P ${JOBS} -n 1 -d "\n" sh "${CMAKE_CURRENT_LIST_DIR}/ParseUnit.sh" "${COMPILER}" "${version}" "${PASSED}" "${SOURCE}" "${BUILD}"
  INPUT_FILE "${work}/units.txt" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "clang refuses a unit of the tree (its errors above)")
endif()
message(STATUS "clang parses the ${units} units of ${SOURCE}")
