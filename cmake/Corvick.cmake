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
  # Batches of sources share the work of parsing the headers and emitting the inline code they
  # all use, which the sanitized build pays once per object: about a third of the compile time.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${CORVICK_UNITY} UNITY_BUILD_BATCH_SIZE ${CORVICK_UNITY_BATCH})
  target_include_directories(${name} PUBLIC ${include_root})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# One GoogleTest binary per module: every .cpp in Tests/<name>/ plus the shared test support.
# With GUI, the binary gets a QGuiApplication main (offscreen platform) for screen smoke tests.
# ISOLATE names suites whose tests each need a process of their own.
function(corvick_add_test_module name)
  cmake_parse_arguments(ARG "GUI" "" "DEPS;ISOLATE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  # Test sources are batched like the libraries' (see corvick_write_unity_batches): each file keeps
  # its own names in a namespace named after it, so files of one batch do not collide.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${CORVICK_UNITY} UNITY_BUILD_BATCH_SIZE ${CORVICK_UNITY_BATCH})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE CorvickTestSupportGui ${ARG_DEPS})
  else()
    target_link_libraries(${name} PRIVATE CorvickTestSupport ${ARG_DEPS})
  endif()
  # The binary's paths live in one generated source (TestSupport/TestPaths.hpp), relative to the
  # binary's folder: the source reads the same in every clone, and the cache serves it.
  set(fixtures ${CMAKE_CURRENT_SOURCE_DIR}/${name}/Fixtures)
  cmake_path(RELATIVE_PATH fixtures BASE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} OUTPUT_VARIABLE data_from_bin)
  cmake_path(RELATIVE_PATH CMAKE_BINARY_DIR BASE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} OUTPUT_VARIABLE build_from_bin)
  set(paths ${CMAKE_CURRENT_BINARY_DIR}/${name}_paths.cpp)
  file(CONFIGURE OUTPUT ${paths} CONTENT [==[
#include "TestSupport/TestPaths.hpp"
const char TestPaths::FromBinary::dataDir[] = "@data_from_bin@";
const char TestPaths::FromBinary::buildDir[] = "@build_from_bin@";
]==] @ONLY)
  target_sources(${name} PRIVATE ${paths})
  # Screen binaries carry the label "screen", which scripts/screens runs.
  set(label unit)
  if(ARG_GUI)
    set(label screen)
  endif()
  corvick_add_suite_tests(${name} "${ARG_ISOLATE}"
    "ENVIRONMENT [==[QT_QPA_PLATFORM=offscreen;QT_QUICK_BACKEND=software;LC_ALL=C.UTF-8]==] LABELS ${label} TIMEOUT 1200")
endfunction()

# Declares one ctest entry per shard of whole test suites of the binary TARGET (one per test for
# the suites in ISOLATE), listed when ctest starts (see SuiteTests.cmake); PROPS are the set_tests_properties
# arguments every entry gets.
function(corvick_add_suite_tests target isolate props)
  set(dir ${CMAKE_CURRENT_BINARY_DIR})
  file(WRITE ${dir}/${target}_props.txt "${props}")
  file(GENERATE OUTPUT ${dir}/${target}_include.cmake CONTENT
"set(BINARY [==[$<TARGET_FILE:${target}>]==])
set(TARGET [==[${target}]==])
set(OUT [==[${dir}/${target}_suites.cmake]==])
set(PROPS_FILE [==[${dir}/${target}_props.txt]==])
set(ISOLATE [==[${isolate}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/SuiteTests.cmake]==])
include([==[${dir}/${target}_suites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${dir}/${target}_include.cmake)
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
    # The replay driver is compiled once, for every target.
    if(NOT TARGET CorvickFuzzReplay)
      add_library(CorvickFuzzReplay OBJECT ${PROJECT_SOURCE_DIR}/Fuzz/ReplayMain.cpp)
    endif()
    target_link_libraries(${name} PRIVATE CorvickFuzzReplay)
    set(corpus ${PROJECT_SOURCE_DIR}/Fuzz/corpus/${name})
    if(CORVICK_TESTS AND EXISTS ${corpus})
      add_test(NAME fuzz-replay.${name} COMMAND ${name} ${corpus})
    endif()
  endif()
endfunction()

# Every target the project declares that compiles sources: no interface libraries or utility
# targets (call after they are all declared).
function(corvick_all_targets out)
  set(all "")
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
        list(APPEND all ${target})
      endif()
    endforeach()
  endwhile()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# The unity build: each library marked UNITY_BUILD is compiled in batches of UNITY_BUILD_BATCH_SIZE
# sources, written here rather than by CMake so that a batch includes its sources by paths relative
# to itself: the batch then reads the same in every clone of the project, and the compiler cache
# serves a clone in another folder.
# GCC warns about each coroutine frame that holds a value of a type local to its file when that
# file is included (-Wsubobject-linkage; the warning is meant for headers). A coroutine's frame
# holds every local of its body and every temporary alive across a co_await, so in a coroutine
# (other than a lambda, whose frame never warns) keep out of variables: values of types of the
# anonymous namespace (a type the frame holds goes in a namespace named after the file), lambdas
# and local structs (a function of the file, a std::function, or the lambda passed straight to its
# user, as to offMain, in a statement without co_await), and qCWarning and its kin, which keep
# their check in a variable of a type of Qt's anonymous namespace (qWarning(category) writes the
# same line). Sources that include their own moc output are compiled on their own, and so are the
# sources a target lists in CORVICK_UNITY_SINGLE_SOURCES (paths relative to the target's folder);
# everything else goes in batches, and the warning keeps its meaning everywhere.
# Call once, after every target is declared; sources are read when the project is configured.
function(corvick_write_unity_batches)
  if(NOT CORVICK_UNITY)
    return()
  endif()
  corvick_all_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(unity ${target} UNITY_BUILD)
    if(NOT unity)
      continue()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    get_target_property(size ${target} UNITY_BUILD_BATCH_SIZE)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    # What keeps a source out of the batches: CORVICK_UNITY_SINGLE, a regular expression over its
    # lines (by default a source's own .moc), and CORVICK_UNITY_SINGLE_SOURCES.
    get_target_property(single ${target} CORVICK_UNITY_SINGLE)
    if(NOT single)
      set(single "#include \"[A-Za-z]+\\.moc\"")
    endif()
    get_target_property(single_sources ${target} CORVICK_UNITY_SINGLE_SOURCES)
    if(NOT single_sources)
      set(single_sources "")
    endif()
    list(TRANSFORM single_sources PREPEND ${source_dir}/)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(batchable "")
    foreach(source IN LISTS sources)
      if(NOT source MATCHES "\\.cpp$")
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
      # A source with flags of its own (a definition of the build's settings) stays single.
      get_source_file_property(definitions ${source} TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
      get_source_file_property(options ${source} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
      if(definitions OR options OR source IN_LIST single_sources)
        continue()
      endif()
      if(EXISTS ${source})
        file(STRINGS ${source} coroutine REGEX "${single}" LIMIT_COUNT 1)
        if(NOT coroutine)
          list(APPEND batchable ${source})
        endif()
      elseif(source MATCHES "_qmltyperegistrations\\.cpp$" OR
             (CORVICK_QML_BYTECODE AND source MATCHES "/\\.rcc/qmlcache/[^/]+_qml\\.cpp$"))
        # Generated when the module builds (the batch includes it once it is there): a QML module's
        # type registration, and a QML file compiled to bytecode only (one array in a namespace of
        # its own).
        list(APPEND batchable ${source})
      endif()
    endforeach()
    set(dir ${binary_dir}/${target}_unity)
    set(index 0)
    while(batchable)
      list(LENGTH batchable left)
      if(left LESS 2)
        break()
      endif()
      set(batch "")
      set(content "// Generated when the project is configured: one batch of the unity build.\n")
      foreach(n RANGE 1 ${size})
        if(NOT batchable)
          break()
        endif()
        list(POP_FRONT batchable source)
        list(APPEND batch ${source})
        cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${dir} OUTPUT_VARIABLE relative)
        string(APPEND content "#include \"${relative}\"\n")
      endforeach()
      file(CONFIGURE OUTPUT ${dir}/unity_${index}.cpp CONTENT "${content}")
      target_sources(${target} PRIVATE ${dir}/unity_${index}.cpp)
      set_source_files_properties(${batch} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
      math(EXPR index "${index} + 1")
    endwhile()
  endforeach()
endfunction()

# With CORVICK_QML_BYTECODE the QML modules are compiled to bytecode only: the QML compiler's
# generated C++ is a tenth of a sanitized build's compile time and only makes the screens quicker,
# which the sanitized build does not measure. Call once, after every target is declared.
function(corvick_qml_bytecode_only)
  if(NOT CORVICK_QML_BYTECODE)
    return()
  endif()
  corvick_all_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(uri ${target} QT_QML_MODULE_URI)
    if(uri)
      set_property(TARGET ${target} APPEND PROPERTY QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
    endif()
  endforeach()
endfunction()

# Automoc's step costs every target a second or two of each build, cold or warm (it runs the
# compiler to list the predefined macros, scans the sources and is never cached), and a compile of
# its output. Targets with nothing for moc, such as the QML modules' resource, cache and
# plugin-import libraries, the fuzz targets and most tests, go without it: automoc and autouic stay
# on where a source, or the header beside it, declares a meta-object or a plugin. A generated source
# counts as declaring one unless it is one of Qt's resource, QML cache, type registration or plugin
# import sources; a QML module keeps automoc whatever it holds. Call once, after every target is
# declared.
function(corvick_moc_only_where_needed)
  corvick_all_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(automoc ${target} AUTOMOC)
    # A QML module's type registration reads automoc's description of its types.
    get_target_property(uri ${target} QT_QML_MODULE_URI)
    if(NOT automoc OR uri)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(needed OFF)
    foreach(source IN LISTS sources)
      if(source MATCHES "^\\$<")
        # Objects of another target (an object library's): its own moc step covers them.
        continue()
      endif()
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir})
      set(files ${source})
      if(NOT EXISTS ${source})
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${binary_dir})
        set(files ${source})
      endif()
      if(NOT EXISTS ${source})
        if(source MATCHES "/qrc_[^/]*\\.cpp$|/\\.rcc/qmlcache/[^/]*\\.cpp$|_qmltyperegistrations\\.cpp$|_init\\.cpp$")
          continue()
        endif()
        set(needed ON)
        break()
      endif()
      if(source MATCHES "\\.(cpp|cc|cxx)$")
        string(REGEX REPLACE "\\.[a-z]+$" "" stem ${source})
        list(APPEND files ${stem}.h ${stem}.hpp ${stem}_p.h)
      endif()
      foreach(file IN LISTS files)
        if(EXISTS ${file})
          file(STRINGS ${file} declares REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|K_PLUGIN" LIMIT_COUNT 1)
          if(declares)
            set(needed ON)
            break()
          endif()
        endif()
      endforeach()
      if(needed)
        break()
      endif()
    endforeach()
    if(NOT needed)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
    endif()
  endforeach()
endfunction()
