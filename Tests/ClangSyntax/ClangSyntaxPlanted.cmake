# The clang pass seen failing: a small tree whose one unit GCC accepts passes it, the same unit with
# a lambda that captures a structured binding (which clang 14 refuses) fails it, and fails again on
# a second run, since only a unit that passed is remembered.
# cmake -DCHECK=<ClangSyntax.cmake> -DCOMPILER=<clang++> -DWORK=<scratch folder> -P ClangSyntaxPlanted.cmake

cmake_minimum_required(VERSION 3.25)

set(source "${WORK}/tree")
set(build "${WORK}/build")
file(REMOVE_RECURSE "${WORK}")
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
set(clean "#include <utility>
static_assert(sizeof(WARM) == 3);
int sum()
{
    int total = 0;
    for (const auto &[a, b] : {std::pair{1, 2}})
        total += a + b;
    return total;
}
")

function(run_check out_result out_text)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DBUILD=${build} -DSOURCE=${source} -DCOMPILER=${COMPILER} -DJOBS=2 -P "${CHECK}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

set(faults "")
file(WRITE "${source}/Unit.cpp" "${clean}")
run_check(result text)
if(NOT result EQUAL 0)
  list(APPEND faults "the clean unit fails the check:\n${text}")
endif()

string(REPLACE "total += a + b;" "total += [a, b] { return a + b; }();" planted "${clean}")
file(WRITE "${source}/Unit.cpp" "${planted}")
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
