# Every translation unit of a build, parsed once more by clang (cmake -DBUILD=<build dir>
# -DSOURCE=<source dir> -DCOMPILER=<clang++> -DJOBS=<n> -P ClangSyntax.cmake): the tree is built with
# GCC, and the fuzz preset builds it with clang, so what one compiler accepts and the other refuses
# shows here. Only errors count: each compiler's own warnings are its build's business.
#
# A unit is taken with the flags of compile_commands.json. The units the fuzz preset builds are
# parsed: the sources of the packages, the core, the application and the fuzz targets, and the unity
# batches that gather them; not the tests (Tests/, which the fuzz preset leaves out), nor what Qt's
# tools generate (moc, QML caches, resources, plugin stubs). A unit that passed is remembered, in the
# user's cache (-DPASSED=<folder> to choose another), by its flags, the compiler's version and the
# text of every file its parse read, with the checkout's and the build's folders taken out: a later
# run, in this build or in another clone beside ccache's, parses only the units whose text changed,
# and finds the others without running clang.
#
# Most of a unit's parse is the standard library's and Qt's headers, the same in every unit: the
# standard and Qt headers the tree's sources include are parsed once into a precompiled prelude,
# built by the first unit that needs a parse, and loaded by every unit built with the same language
# flags.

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

file(REMOVE "${work}/prelude.pch" "${work}/prelude.failed" "${work}/prelude.d")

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
    # The prelude serves the units whose flags differ from its own only in macros and header folders.
    string(REGEX REPLACE " (-D|-I)[^ ]+| -isystem [^ ]+" "" language "${flags}")
    string(REGEX MATCHALL " -I[^ ]+| -isystem [^ ]+" folders "${flags}")
    list(APPEND include_folders ${folders})
    list(APPEND languages "${language}")
    set(unit_directory_${units} "${directory}")
    set(unit_flags_${units} "${flags}")
    set(unit_language_${units} "${language}")
    set(unit_file_${units} "${file}")
    math(EXPR units "${units} + 1")
  endforeach()
endif()
if(units EQUAL 0)
  message(FATAL_ERROR "${BUILD}/compile_commands.json names no unit of ${SOURCE}")
endif()

# The prelude's language flags are those most units share.
set(prelude_language "")
set(prelude_count 0)
set(seen "")
foreach(language IN LISTS languages)
  if(language IN_LIST seen)
    continue()
  endif()
  list(APPEND seen "${language}")
  set(count 0)
  foreach(other IN LISTS languages)
    if(other STREQUAL language)
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(count GREATER prelude_count)
    set(prelude_count ${count})
    set(prelude_language "${language}")
  endif()
endforeach()
# Its headers: the standard library's and Qt's (not Qt's private or platform ones) that the
# sources outside the tests include; other system headers (POSIX, X11, SQLite) define macros that
# a unit not including them must not see.
execute_process(
  COMMAND find "${SOURCE}" "(" -path "${BUILD}" -o -path "${SOURCE}/build" -o -path "${SOURCE}/Tests" -o -name .git ")"
          -prune -o "(" -name "*.cpp" -o -name "*.hpp" -o -name "*.h" ")" -print0
  COMMAND xargs -0 grep -hoE "^#include <[^>]+>"
  OUTPUT_VARIABLE included)
string(REGEX MATCHALL "<[^>]+>" included "${included}")
list(REMOVE_DUPLICATES included)
list(SORT included)
set(prelude "")
foreach(header IN LISTS included)
  if(header MATCHES "^<[a-z_]+>$|^<(Q[A-Za-z]+|Qt[A-Za-z]*/[A-Za-z_]+(\\.h)?|qcoro/[a-z_]+\\.h|QCoro/[A-Za-z]+)>$"
     AND NOT header MATCHES "private|qpa")
    string(APPEND prelude "#include ${header}\n")
  endif()
endforeach()
list(REMOVE_DUPLICATES include_folders)
list(JOIN include_folders "" prelude_folders)
# The templates the headers instantiate for themselves are instantiated once, in the prelude; else
# every unit that loads it instantiates them again, about a second each.
set(prelude_options "-w -fpch-instantiate-templates")
if(prelude)
  file(WRITE "${work}/prelude.hpp" "${prelude}")
  # Run under a lock by the first unit that needs it; a prelude clang can't build leaves the units
  # to parse their headers themselves.
  file(WRITE "${work}/prelude.sh" "[ -e '${work}/prelude.pch' ] || [ -e '${work}/prelude.failed' ] && exit 0
compiler=$1
cd '${work}'
set -- ${prelude_language}${prelude_folders}
if \"$compiler\" -x c++-header \"$@\" ${prelude_options} -MD -MF prelude.d prelude.hpp -o prelude.pch.part; then
  mv prelude.pch.part prelude.pch
else
  echo 'clang could not build the prelude; each unit parses its headers' >&2
  touch prelude.failed
fi
")
endif()
# Where the checkout and its build lie is left out of what a unit is remembered by (the build
# first: it is inside the checkout), so a second clone of the same text finds what the first parsed.
function(portable path out)
  string(REPLACE "${BUILD}" "@build" path "${path}")
  string(REPLACE "${SOURCE}" "@source" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

# A unit's key: what it is (compiler, flags, file, prelude) and, for each file its parse read, the
# file's name and a hash of its text. The names come from the manifest its last parse left (clang's
# dependency list); the key is empty when one of them is gone. Files the build generates are hashed
# with the checkout's folders taken out of their text, as unity batches name their sources in full.
# Like any such cache, it can't see a header that would now be found first in an earlier folder of
# the search path without the unit's text changing; a new header is a new unit's text in practice.
macro(unit_key deps identity key)
  set(${key} "")
  set(material "${identity}\n")
  set(whole TRUE)
  foreach(dep IN LISTS ${deps})
    if(NOT DEFINED "hash_${dep}")
      if(dep MATCHES "^@build/")
        string(REGEX REPLACE "^@build" "" rest "${dep}")
        set(path "${BUILD}${rest}")
      elseif(dep MATCHES "^@source/")
        string(REGEX REPLACE "^@source" "" rest "${dep}")
        set(path "${SOURCE}${rest}")
      else()
        set(path "${dep}")
      endif()
      if(NOT EXISTS "${path}")
        set("hash_${dep}" "")
      elseif(dep MATCHES "^@build/")
        file(READ "${path}" text)
        portable("${text}" text)
        string(SHA1 "hash_${dep}" "${text}")
      else()
        file(SHA1 "${path}" "hash_${dep}")
      endif()
    endif()
    if("${hash_${dep}}" STREQUAL "")
      set(whole FALSE)
      break()
    endif()
    string(APPEND material "${dep} ${hash_${dep}}\n")
  endforeach()
  if(whole)
    string(SHA1 ${key} "${material}")
  endif()
endmacro()

# The files a parse read, from clang's dependency list, portable, sorted and once each.
function(read_dependencies file directory out)
  file(READ "${file}" text)
  string(REPLACE "\\\n" " " text "${text}")
  string(REGEX REPLACE "^[^:]*:" "" text "${text}")
  string(STRIP "${text}" text)
  string(REGEX REPLACE "[ \t\n]+" ";" text "${text}")
  set(deps "")
  foreach(dep IN LISTS text)
    cmake_path(ABSOLUTE_PATH dep BASE_DIRECTORY "${directory}")
    portable("${dep}" dep)
    list(APPEND deps "${dep}")
  endforeach()
  list(REMOVE_DUPLICATES deps)
  list(SORT deps)
  set(${out} "${deps}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND "${COMPILER}" --version OUTPUT_VARIABLE version)
string(SHA1 version "${version}")
portable("${prelude_language}${prelude_folders} ${prelude_options}" prelude_identity)
file(MAKE_DIRECTORY "${PASSED}/manifests")
set(scripts "")
set(parsed "")
math(EXPR last "${units} - 1")
foreach(i RANGE ${last})
  set(pch "")
  portable("${version}\n${unit_flags_${i}}\n${unit_file_${i}}" identity)
  if(prelude AND unit_language_${i} STREQUAL prelude_language)
    set(pch "${work}/prelude")
    string(APPEND identity "\nprelude ${prelude_identity}")
  endif()
  string(SHA1 manifest "${identity}")
  set(unit_identity_${i} "${identity}")
  set(unit_prelude_${i} "${pch}")
  set(unit_manifest_${i} "${PASSED}/manifests/${manifest}")
  if(EXISTS "${unit_manifest_${i}}")
    file(STRINGS "${unit_manifest_${i}}" deps)
    unit_key(deps "${identity}" key)
    if(NOT key STREQUAL "" AND EXISTS "${PASSED}/${key}")
      file(TOUCH "${PASSED}/${key}" "${unit_manifest_${i}}")
      continue()
    endif()
  endif()
  file(WRITE "${work}/units/${i}.sh"
       "cd '${unit_directory_${i}}'\nset -- ${unit_flags_${i}}\nunit='${unit_file_${i}}'\nprelude='${pch}'\n"
       "dependencies='${work}/units/${i}.d'\n")
  list(APPEND scripts "${work}/units/${i}.sh")
  list(APPEND parsed ${i})
endforeach()

set(result 0)
if(scripts)
  list(JOIN scripts "\n" script_list)
  file(WRITE "${work}/units.txt" "${script_list}\n")
  execute_process(
    COMMAND xargs -P ${JOBS} -n 1 -d "\n" sh "${CMAKE_CURRENT_LIST_DIR}/ParseUnit.sh" "${COMPILER}"
    INPUT_FILE "${work}/units.txt" RESULT_VARIABLE result)
  # Each unit that passed is remembered by the files it read; one that used the prelude read the
  # prelude's files too.
  set(prelude_deps "")
  if(EXISTS "${work}/prelude.pch" AND EXISTS "${work}/prelude.d")
    read_dependencies("${work}/prelude.d" "${work}" prelude_deps)
  endif()
  foreach(i IN LISTS parsed)
    if(NOT EXISTS "${work}/units/${i}.d")
      continue()
    endif()
    read_dependencies("${work}/units/${i}.d" "${unit_directory_${i}}" deps)
    if(unit_prelude_${i})
      list(APPEND deps ${prelude_deps})
      list(REMOVE_DUPLICATES deps)
      list(SORT deps)
    endif()
    unit_key(deps "${unit_identity_${i}}" key)
    if(NOT key STREQUAL "")
      list(JOIN deps "\n" listed)
      # Another clone's run may write the same manifest at the same time: each writes its own part.
      string(SHA1 part "${BUILD}")
      file(WRITE "${unit_manifest_${i}}.${part}" "${listed}\n")
      file(RENAME "${unit_manifest_${i}}.${part}" "${unit_manifest_${i}}")
      file(TOUCH "${PASSED}/${key}")
    endif()
  endforeach()
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "clang refuses a unit of the tree (its errors above)")
endif()
list(LENGTH parsed count)
message(STATUS "clang parses the ${units} units of ${SOURCE} (${count} parsed, the others unchanged since they passed)")
