# Helpers that keep each module's CMakeLists to a line or two.

# A static library made of every .cpp under SOURCE_DIR; its include root is SOURCE_DIR's parent,
# so headers are included as "<Module>/<File>.hpp".
function(corvick_add_library name source_dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${source_dir}/*.cpp ${source_dir}/*.hpp)
  cmake_path(GET source_dir PARENT_PATH include_root)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|hpp)$")
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(NOT cpp)
    # A module with no code yet still links, so its dependants can be wired up front.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${include_root})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${include_root})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# One GoogleTest binary per module: every .cpp in Tests/<name>/ plus the shared test support.
# With GUI, the binary gets a QGuiApplication main (offscreen platform) for screen smoke tests.
function(corvick_add_test_module name)
  cmake_parse_arguments(ARG "GUI" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE CorvickTestSupportGui ${ARG_DEPS})
  else()
    target_link_libraries(${name} PRIVATE CorvickTestSupport ${ARG_DEPS})
  endif()
  target_compile_definitions(${name} PRIVATE
    CORVICK_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${name}/Fixtures"
    CORVICK_BIN_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  # Screen binaries carry the label "screen", which scripts/screens runs.
  set(label unit)
  if(ARG_GUI)
    set(label screen)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;LC_ALL=C.UTF-8"
               LABELS ${label}
               TIMEOUT 300)
endfunction()

# A Google Benchmark program: corvick_add_benchmark(Name source.cpp... DEPS libs...)
function(corvick_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_DEPS})
  # Shared dataset generators: #include "Support/StoreDataset.hpp", sources listed by each benchmark.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Benchmarks)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# A fuzz target exporting LLVMFuzzerTestOneInput. Under the fuzz preset it links libFuzzer;
# elsewhere it links a small driver that replays files, and its seed corpus (Fuzz/corpus/<name>)
# runs as a regression test so the target keeps compiling and stays clean.
function(corvick_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  if(CORVICK_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Fuzz/ReplayMain.cpp)
    set(corpus ${PROJECT_SOURCE_DIR}/Fuzz/corpus/${name})
    if(CORVICK_TESTS AND EXISTS ${corpus})
      add_test(NAME fuzz-replay.${name} COMMAND ${name} ${corpus})
    endif()
  endif()
endfunction()
