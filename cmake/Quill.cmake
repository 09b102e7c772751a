# Helpers shared by every folder's build file.

# Warnings for the project's own targets (not for third-party code). scripts/test fails when the
# build prints one.
# clang's unused-private-field warning is left out: components keep attribute fields that only the
# reflected attribute tables (in other files) read and write. So is GCC 12's restrict warning at -O3
# (CMake's default Release flags): there it flags std::string's own assignments and concatenations
# (a literal assigned, "#" + a number) as overlapping copies inside the library's inlined replace,
# which they are not (a fault of GCC 12); -O2 and below do not show it.
set(QUILL_GCC12_O3 "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
   AND CMAKE_CXX_FLAGS_RELEASE MATCHES "-O3")
    set(QUILL_GCC12_O3 "$<$<CONFIG:Release>:-Wno-restrict>")
endif()
function(quill_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow $<$<CXX_COMPILER_ID:Clang>:-Wno-unused-private-field>
                                             ${QUILL_GCC12_O3})
endfunction()

# `scripts/test LABEL` builds the target tests_LABEL ("/" becomes "_"): every program whose
# tests carry that label, and nothing else.
function(quill_label_target label target)
    string(REPLACE "/" "_" group tests_${label})
    if(NOT TARGET ${group})
        add_custom_target(${group})
    endif()
    add_dependencies(${group} ${target})
endfunction()

# Batched compilation: with QUILL_UNITY on (the ci preset) the .cpp files of a library or test
# program are compiled QUILL_UNITY_BATCH at a time, each batch one generated source that includes
# them. The headers a folder's files share are then parsed once per batch rather than once per
# file. The generated sources include by paths relative to themselves (the build folder lies in
# the checkout), so the compiler cache serves every checkout of the same commit.
#
# The files of a batch are one translation unit: internal names (unnamed namespaces, `static`
# functions and variables) must be unique within a folder, a file's macros are #undef'd at its end,
# and no `using namespace` stands at file scope. A file that cannot join is listed after ALONE in
# quill_library or quill_tests and compiled by itself.
option(QUILL_UNITY "Compile each target's sources in batches" OFF)
set(QUILL_UNITY_BATCH 16 CACHE STRING "Source files per batch when QUILL_UNITY is on")
if(QUILL_UNITY)
    # A test fixture in an unnamed namespace is a base of the tests gtest declares beside it; GCC
    # takes any included file for a header and would warn about each.
    add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endif()

# Options that the test and benchmark programs compile with after the build type's flags. The ci
# preset gives -O0: optimising the sanitizer-instrumented test sources took most of the build's
# compile time, while the tests spend their run time in the libraries, which keep the build
# type's optimisation (the ci run's benchmarks are one brief pass each; their figures come from
# the release preset).
set(QUILL_TEST_COMPILE_OPTIONS "" CACHE STRING "Extra compile options of test and benchmark programs")

# Options that the subsystem libraries compile with after the build type's flags. The ci preset
# has AddressSanitizer check each access through a call into its run-time instead of inline: the
# same checks, about a sixth less compile time for the optimised libraries, and hardly any change
# in the tests' run time (the inline form only pays off in optimised code that is run for long).
set(QUILL_LIBRARY_COMPILE_OPTIONS "" CACHE STRING "Extra compile options of the subsystem libraries")

# Sets `out` to the sources `target` compiles: `sources` with the batched .cpp files replaced by
# the generated batches.
function(quill_unity_sources target out)
    cmake_parse_arguments(ARG "" "" "SOURCES;ALONE" ${ARGN})
    set(kept ${ARG_SOURCES})
    set(batched "")
    if(QUILL_UNITY)
        foreach(src ${ARG_SOURCES})
            get_filename_component(path ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
            get_source_file_property(generated ${src} GENERATED)
            if(src MATCHES "\\.cpp$" AND NOT src IN_LIST ARG_ALONE AND NOT generated
                    AND path MATCHES "^${PROJECT_SOURCE_DIR}/" AND NOT path MATCHES "^${CMAKE_BINARY_DIR}/")
                list(APPEND batched ${path})
                list(REMOVE_ITEM kept ${src})
            endif()
        endforeach()
    endif()
    list(LENGTH batched count)
    if(count LESS 2)
        set(${out} ${ARG_SOURCES} PARENT_SCOPE)
        return()
    endif()
    set(dir ${CMAKE_CURRENT_BINARY_DIR}/unity)
    set(index 0)
    set(content "")
    set(in_batch 0)
    foreach(path ${batched})
        file(RELATIVE_PATH rel ${dir} ${path})
        string(APPEND content "#include \"${rel}\"\n")
        math(EXPR in_batch "${in_batch} + 1")
        if(in_batch EQUAL QUILL_UNITY_BATCH)
            file(CONFIGURE OUTPUT ${dir}/${target}_${index}.cpp CONTENT "${content}" @ONLY)
            list(APPEND kept ${dir}/${target}_${index}.cpp)
            math(EXPR index "${index} + 1")
            set(content "")
            set(in_batch 0)
        endif()
    endforeach()
    if(in_batch GREATER 0)
        file(CONFIGURE OUTPUT ${dir}/${target}_${index}.cpp CONTENT "${content}" @ONLY)
        list(APPEND kept ${dir}/${target}_${index}.cpp)
    endif()
    set(${out} ${kept} PARENT_SCOPE)
endfunction()

# A subsystem library: quill_library(core Array.h Memory.h Memory.cpp ... LINKS platform)
function(quill_library name)
    cmake_parse_arguments(ARG "" "" "LINKS;ALONE" ${ARGN})
    quill_unity_sources(${name} sources SOURCES ${ARG_UNPARSED_ARGUMENTS} ${ARG_ALONE} ALONE ${ARG_ALONE})
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
    target_compile_options(${name} PRIVATE ${QUILL_LIBRARY_COMPILE_OPTIONS})
    quill_warnings(${name})
endfunction()

# Each test program runs as this many ctest tests, each a process that runs its share of the
# program's tests in turn (gtest sharding). One process per test case spent most of the test run
# starting sanitized programs; a few per program still let ctest spread them over the cores.
set(QUILL_TEST_SHARDS 4 CACHE STRING "ctest tests per test program")

# ThreadSanitizer runs the programs several times slower than the other builds. Under it every
# test's time limit stretches by this factor, and so do the waits of the tests that run the program
# (QUILL_TEST_TIME_SCALE in their sources).
if(QUILL_SANITIZERS MATCHES "thread")
    set(QUILL_TEST_TIME_SCALE 3)
else()
    set(QUILL_TEST_TIME_SCALE 1)
endif()

# Stretches the time limit of every test of the calling folder by QUILL_TEST_TIME_SCALE once the
# folder's CMakeLists.txt has run, so that limits set after the call count too. Once per folder.
function(quill_scale_timeouts_at_end)
    get_property(queued DIRECTORY PROPERTY QUILL_TIMEOUTS_QUEUED)
    if(queued OR QUILL_TEST_TIME_SCALE EQUAL 1)
        return()
    endif()
    set_property(DIRECTORY PROPERTY QUILL_TIMEOUTS_QUEUED ON)
    cmake_language(DEFER CALL quill_scale_timeouts)
endfunction()

function(quill_scale_timeouts)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        get_test_property(${test} TIMEOUT timeout)
        if(timeout)
            math(EXPR timeout "${timeout} * ${QUILL_TEST_TIME_SCALE}")
            set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})
        endif()
    endforeach()
endfunction()

# One GoogleTest executable per source folder, labelled by folder:
# quill_tests(core ArrayTest.cpp ... LINKS core)
# Its ctest tests are <target>_<shard>; run the program itself to pick single tests
# (build/ci/tests/core/core_tests --gtest_filter='Array*').
function(quill_tests folder)
    cmake_parse_arguments(ARG "" "" "LINKS;PROPERTIES;ALONE" ${ARGN})
    set(target ${folder}_tests)
    string(REPLACE "/" "_" target ${target})
    quill_unity_sources(${target} sources SOURCES ${ARG_UNPARSED_ARGUMENTS} ${ARG_ALONE} ALONE ${ARG_ALONE})
    add_executable(${target} ${sources})
    target_link_libraries(${target} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
    quill_warnings(${target})
    math(EXPR last "${QUILL_TEST_SHARDS} - 1")
    foreach(shard RANGE ${last})
        # Death tests start a fresh copy of the program, since earlier tests of the process may
        # have left threads behind that a plain fork would copy mid-operation.
        add_test(NAME ${target}_${shard} COMMAND ${target} --gtest_death_test_style=threadsafe
            WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(${target}_${shard} PROPERTIES
            LABELS ${folder}
            ENVIRONMENT "GTEST_TOTAL_SHARDS=${QUILL_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}"
            ${ARG_PROPERTIES})
    endforeach()
    quill_label_target(${folder} ${target})
    quill_scale_timeouts_at_end()
endfunction()

# A test that runs the program in process on the demo data (the program's library on the
# Direct3D 9 layer with its Flash devices, and the built demo data), one executable and one ctest
# test labelled by its folder:
# quill_program_test(e2e_level_loads world LevelLoadsE2ETest.cpp)
function(quill_program_test name folder)
    add_executable(${name}_test ${ARGN})
    target_link_libraries(${name}_test PRIVATE quill_program ui_device_d3d9 GTest::gtest GTest::gtest_main)
    quill_warnings(${name}_test)
    target_compile_definitions(${name}_test PRIVATE QUILL_DATA_DIR="${QUILL_DATA_DIR}")
    add_dependencies(${name}_test demo_data demo_data_text demo_data_levels demo_data_munged demo_data_anim)
    add_test(NAME ${name} COMMAND ${name}_test)
    # Whole-program tests are the longest: started first, they overlap the many short ones.
    set_tests_properties(${name} PROPERTIES LABELS ${folder} TIMEOUT 120 COST 20)
    quill_label_target(${folder} ${name}_test)
    quill_scale_timeouts_at_end()
endfunction()

# A fuzz target: one LLVMFuzzerTestOneInput entry in `source`, with a seed corpus folder.
# The normal presets build a replay program that runs the entry over every seed (a ctest test
# labelled "fuzz" and by its folder under tests/); the fuzz preset (clang, QUILL_FUZZ) builds a
# libFuzzer binary instead.
function(quill_fuzz_target name source corpus)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    if(QUILL_FUZZ)
        add_executable(fuzz_${name} ${source})
        target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
        # scripts/fuzz finds each target's binary and seed corpus here.
        file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_targets/${name} CONTENT "$<TARGET_FILE:fuzz_${name}>\n${corpus}\n")
    else()
        add_executable(fuzz_${name} ${source} ${PROJECT_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
        add_test(NAME fuzz_replay_${name} COMMAND fuzz_${name} ${corpus})
        file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
        set(labels fuzz)
        if(NOT folder STREQUAL "fuzz")
            list(APPEND labels ${folder})
            quill_label_target(${folder} fuzz_${name})
        endif()
        set_tests_properties(fuzz_replay_${name} PROPERTIES LABELS "${labels}" TIMEOUT 300)
        quill_label_target(fuzz fuzz_${name})
        quill_scale_timeouts_at_end()
    endif()
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LINKS})
    quill_warnings(fuzz_${name})
endfunction()

# A Google Benchmark program. Every build runs it once, briefly, as a ctest test labelled
# "bench" so it cannot rot; figures are quoted from the release preset only.
function(quill_bench name)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
    target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark)
    quill_warnings(${name})
    add_test(NAME ${name} COMMAND ${name} --benchmark_min_time=0.001)
    set_tests_properties(${name} PROPERTIES LABELS bench TIMEOUT 600 ENVIRONMENT QUILL_BENCH_BRIEF=1)
    quill_label_target(bench ${name})
endfunction()
