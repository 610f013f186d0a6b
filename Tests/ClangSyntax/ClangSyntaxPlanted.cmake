# The clang pass seen failing: a small tree whose one unit GCC accepts passes it, the same tree with
# a lambda that captures a structured binding (which clang 14 refuses) planted in the header the
# unit includes, not in the unit, fails it, and fails again on a second run, since only a unit that
# passed is remembered. A clone of the passed tree in another folder is not parsed again: a clang
# that refuses every parse passes it.
# cmake -DCHECK=<ClangSyntax.cmake> -DCOMPILER=<clang++> -DWORK=<scratch folder> -P ClangSyntaxPlanted.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
function(write_commands source build)
  file(MAKE_DIRECTORY "${build}")
  file(WRITE "${build}/compile_commands.json" "[
{
  \"directory\": \"${build}\",
  \"command\": \"/usr/bin/c++ -DWARM=\\\\\\\"up\\\\\\\" -Werror -Wall -std=c++20 -o Unit.o -c ${source}/Unit.cpp\",
  \"file\": \"${source}/Unit.cpp\",
  \"output\": \"Unit.o\"
}
]
")
endfunction()
set(source "${WORK}/tree")
set(build "${WORK}/tree/build")
write_commands("${source}" "${build}")
set(unit "#include \"Sum.hpp\"
static_assert(sizeof(WARM) == 3);
int total() { return sum(); }
")
set(clean "#include <utility>
inline int sum()
{
    int total = 0;
    for (const auto &[a, b] : {std::pair{1, 2}})
        total += a + b;
    return total;
}
")

function(run_check out_result out_text)
  if(NOT compiler)
    set(compiler "${COMPILER}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -DBUILD=${build} -DSOURCE=${source} -DCOMPILER=${compiler} -DJOBS=2
                          -DPASSED=${WORK}/passed -P "${CHECK}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

set(faults "")
file(WRITE "${source}/Unit.cpp" "${unit}")
file(WRITE "${source}/Sum.hpp" "${clean}")
run_check(result text)
if(NOT result EQUAL 0)
  list(APPEND faults "the clean unit fails the check:\n${text}")
endif()

# The same text in another clone: the wrapper answers as clang does but refuses to parse.
set(source "${WORK}/clone/tree")
set(build "${WORK}/clone/tree/build")
write_commands("${source}" "${build}")
file(WRITE "${source}/Unit.cpp" "${unit}")
file(WRITE "${source}/Sum.hpp" "${clean}")
file(WRITE "${WORK}/refusing-clang" "#!/bin/sh\ncase \"$*\" in *-fsyntax-only*) echo refused >&2; exit 1 ;; esac\nexec '${COMPILER}' \"$@\"\n")
file(CHMOD "${WORK}/refusing-clang" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(compiler "${WORK}/refusing-clang")
run_check(result text)
if(NOT result EQUAL 0)
  list(APPEND faults "a clone of a passed tree was parsed again:\n${text}")
endif()
unset(compiler)

string(REPLACE "total += a + b;" "total += [a, b] { return a + b; }();" planted "${clean}")
file(WRITE "${source}/Sum.hpp" "${planted}")
foreach(run first second)
  run_check(result text)
  if(result EQUAL 0)
    list(APPEND faults "the ${run} run passed with a captured structured binding planted")
  elseif(NOT text MATCHES "'b' in capture list does not name a variable")
    list(APPEND faults "the ${run} run failed without clang's error:\n${text}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")

if(faults)
  string(REPLACE ";" "\n" report "${faults}")
  message(FATAL_ERROR "${report}")
endif()
message(STATUS "A unit clang refuses fails the clang pass")
