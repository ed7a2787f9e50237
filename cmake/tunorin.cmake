# How every target of the tree is compiled, and the functions that make libraries, test binaries
# and benchmarks.
#
# Unity build: a target's sources are compiled TN_UNITY_BATCH_SIZE at a time (test binaries
# TN_UNITY_TEST_BATCH_SIZE), joined into one translation unit, so that the headers they share are
# parsed, and their inline functions and templates compiled, once per batch rather than once per
# file. Batches stay small so that a one-file edit recompiles a few files, not a library: 8
# sources, for the libraries as for the test files. A batch of 8 costs 13-28% less than two of 4
# for test files (gtest's assertions instantiated for the same types, the same fixtures), and for
# the libraries' sources 9% less under GCC at -Og and 14% under clang at -O0 (the test build: 199
# against 170 CPU-seconds for all of them). The rule for new code, which every library and test
# binary keeps: file-local names (static functions and variables, anonymous-namespace types and
# functions, namespace-scope constants, file-scope type aliases and macros) are unique within a
# target, or they live in a namespace named after their file; a macro a source defines for itself
# is #undef'd at its end. A clash is a compile error in the unity build; a static overload of the
# same name in another file would be picked silently, so a name that exists in one file is not
# reused in another.
#
# Precompiled headers: the standard library headers most sources include (and gtest for the test
# binaries) are precompiled once for all libraries and once for all test binaries, so they hold
# nothing of our own and never go stale. Every user is compiled with the host's flags or the
# compiler refuses the header (-Winvalid-pch, an error under -Werror).
#
# TN_UNITY=OFF and TN_PCH=OFF build file by file, which shows a source that leans on an include
# made by its neighbour or by the precompiled header.

option(TN_UNITY "Compile each target's sources in bounded batches" ON)
option(TN_PCH "Precompile the standard and test framework headers" ON)
set(TN_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
set(TN_UNITY_TEST_BATCH_SIZE 8 CACHE STRING "Sources per unity batch of a test binary")

# ccache keeps working with precompiled headers only when it may ignore the header's macro
# definitions and time macros; the build sets that for itself, whatever the user's configuration.
# A launcher given on the command line is used as it is.
find_program(TN_CCACHE ccache)
if(TN_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(tn_launcher env CCACHE_SLOPPINESS=pch_defines,time_macros ${TN_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${tn_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${tn_launcher})
endif()

# The scripts build with clang (scripts/compiler.sh); a folder configured by hand may use GCC.
# GCC collects its own garbage from a few tens of megabytes of heap on, again and again in a large
# translation unit: a sixth of a test batch's compile time went to it. Collecting from 1 GB on
# costs about 200 MB more at the peak of the largest batch (under 1 GB in all) and saves 10-17%
# of every compile.
add_compile_options("$<$<COMPILE_LANG_AND_ID:CXX,GNU>:--param=ggc-min-expand=100;--param=ggc-min-heapsize=1048576>")

# lld links the tree several times faster than the default linker.
find_program(TN_LLD ld.lld)
if(TN_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Test binaries are compiled without optimisation. gtest's macros expand into large functions, and
# optimising them under the sanitizers is most of what a test binary costs to compile (about half,
# measured); the code under test lives in the libraries and keeps the build's level. The
# sanitizers check unoptimised code as well as any: nothing is optimised away before they see it.
set(TN_TEST_CODE_OPTIONS -O0)

set(TN_PCH_STD_HEADERS
  <algorithm> <atomic> <cmath> <cstdint> <cstdio> <cstring> <filesystem> <functional> <map>
  <memory> <mutex> <optional> <string> <string_view> <thread> <vector>)

# The hosts of the precompiled headers, made at the top level so that they have no folder's
# settings: a position-independent object library like every library of the tree, and (with the
# tests) an executable with gtest's definitions like every test binary.
function(tn_precompiled_header_hosts)
  if(NOT TN_PCH)
    return()
  endif()
  add_library(tn_pch_lib OBJECT ${PROJECT_SOURCE_DIR}/cmake/PchHost.cpp)
  target_precompile_headers(tn_pch_lib PRIVATE ${TN_PCH_STD_HEADERS})
  set_target_properties(tn_pch_lib PROPERTIES TN_TREATED ON)
  if(TARGET GTest::gtest)
    add_executable(tn_pch_test ${PROJECT_SOURCE_DIR}/cmake/PchHost.cpp)
    target_link_libraries(tn_pch_test PRIVATE GTest::gtest GTest::gmock)
    target_precompile_headers(tn_pch_test PRIVATE ${TN_PCH_STD_HEADERS} <gtest/gtest.h>)
    target_compile_options(tn_pch_test PRIVATE ${TN_TEST_CODE_OPTIONS})
    set_target_properties(tn_pch_test PROPERTIES TN_TREATED ON)
  endif()
endfunction()

# tn_compile_treatment(target KIND lib|test|plain): the unity batches, and the precompiled
# headers of the target's kind. Applied by the functions below and, at the end of the top-level
# CMakeLists, to every target made with add_library or add_executable directly.
function(tn_compile_treatment target)
  cmake_parse_arguments(A "" "KIND" "" ${ARGN})
  get_target_property(treated ${target} TN_TREATED)
  if(treated)
    return()
  endif()
  set_target_properties(${target} PROPERTIES TN_TREATED ON)
  if(TN_UNITY)
    set(batch ${TN_UNITY_BATCH_SIZE})
    if(A_KIND STREQUAL "test")
      set(batch ${TN_UNITY_TEST_BATCH_SIZE})
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # Joined sources look like headers to GCC, which then takes a test fixture or a member of a
    # file-local type for a type shared between files.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  if(A_KIND STREQUAL "test")
    target_compile_options(${target} PRIVATE ${TN_TEST_CODE_OPTIONS})
  endif()
  if(A_KIND MATCHES "^(lib|test)$" AND TARGET tn_pch_${A_KIND})
    target_precompile_headers(${target} REUSE_FROM tn_pch_${A_KIND})
  endif()
endfunction()

# Gives every target of the tree not yet treated the treatment of its kind: libraries share the
# library header, executables linked with gtest the test header, other programs batches only.
function(tn_treat_remaining_targets)
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(SHARED|STATIC|MODULE|OBJECT)_LIBRARY$")
        tn_compile_treatment(${target} KIND lib)
      elseif(type STREQUAL "EXECUTABLE")
        get_target_property(links ${target} LINK_LIBRARIES)
        if("GTest::gtest" IN_LIST links)
          tn_compile_treatment(${target} KIND test)
        else()
          tn_compile_treatment(${target} KIND plain)
        endif()
      endif()
    endforeach()
  endwhile()
endfunction()

# tn_library(name SOURCES... DEPS... PRIVATE_DEPS...): one library per area of the source tree.
# Folders of an area may add their sources later with target_sources.
function(tn_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  tn_compile_treatment(${name} KIND lib)
endfunction()

# What every test process runs with: the null audio sink, and the sanitizers' options with the
# suppressions of tests/.
set(TN_TEST_ENVIRONMENT
  "TN_AUDIO_SINK=null"
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
  "UBSAN_OPTIONS=print_stacktrace=1:suppressions=${PROJECT_SOURCE_DIR}/tests/ubsan.supp"
  "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0")
# For the test programs that host GTK and WebKit: the quarantine of freed blocks is bounded, so
# that the resident size the web tests watch does not carry a large one. The sanitizer keeps its
# frame-pointer unwinder: the full unwinder at every allocation doubled these programs' run time
# (GTK's and WebKit's libraries keep no frame pointers), and tests/lsan.supp names WebKit's
# blocks by the library that allocates them, the one frame such a stack keeps. GTK's
# accessibility bridge stays out: nothing reads the display's accessibility bus under Xvfb, its
# start launches a bus per process, and the strings it keeps for the process show as leaks.
set(TN_GTK_TEST_ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:quarantine_size_mb=32" "NO_AT_BRIDGE=1")

# tn_test(name LABEL label SOURCES... DEPS... [LAUNCHER command...] [TIMEOUT seconds]
#         [ENVIRONMENT var=value...] [SHARDS n] [DISPLAY_INPUT_SUITES suite...]): one gtest
# executable registered with CTest, run through the launcher when one is given (a private D-Bus
# session for the tests that use the session bus), with TN_TEST_ENVIRONMENT and the given
# variables (which replace the defaults of the same name). Every test binary shares the test main
# in tests/support, which bootstraps the runtime.
# A long-running binary is registered as SHARDS entries, name_1of3 and so on, among which gtest
# deals its cases, so that ctest spreads them over the cores; a new case lands in a shard by
# itself. The suites named in DISPLAY_INPUT_SUITES (those that show toplevel windows or drive the
# pointer and the focus of the one display) run apart as name_display, holding the display lock
# that the window tests hold, so that only they wait for one another.
function(tn_test name)
  cmake_parse_arguments(A "" "LABEL;TIMEOUT;SHARDS" "SOURCES;DEPS;LAUNCHER;ENVIRONMENT;DISPLAY_INPUT_SUITES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE tn_test_support ${A_DEPS} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  tn_compile_treatment(${name} KIND test)
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  if(NOT A_SHARDS)
    set(A_SHARDS 1)
  endif()
  set(environment ${TN_TEST_ENVIRONMENT})
  foreach(entry ${A_ENVIRONMENT})
    string(REGEX REPLACE "=.*" "" variable "${entry}")
    list(FILTER environment EXCLUDE REGEX "^${variable}=")
  endforeach()
  list(APPEND environment ${A_ENVIRONMENT})
  set(command ${A_LAUNCHER} $<TARGET_FILE:${name}>)
  # A program that hosts GTK and WebKit (it takes TN_GTK_TEST_ENVIRONMENT) runs WebKit's web and
  # network processes beside its own and counts as two of ctest's slots: the test command runs
  # two tests per core, which leaves WebKit's processes a core each (see scripts/test).
  set(slots 1)
  if("NO_AT_BRIDGE=1" IN_LIST environment)
    set(slots 2)
  endif()
  set(rest)
  if(A_DISPLAY_INPUT_SUITES)
    list(TRANSFORM A_DISPLAY_INPUT_SUITES APPEND ".*" OUTPUT_VARIABLE suites)
    list(JOIN suites ":" filter)
    add_test(NAME ${name}_display COMMAND ${command} --gtest_filter=${filter})
    set_tests_properties(${name}_display PROPERTIES LABELS "${A_LABEL}" TIMEOUT ${A_TIMEOUT}
      ENVIRONMENT "${environment}" RESOURCE_LOCK tn_display_input COST 100 PROCESSORS ${slots})
    set(rest --gtest_filter=-${filter})
  endif()
  if(A_SHARDS GREATER 1)
    math(EXPR last "${A_SHARDS} - 1")
    foreach(index RANGE ${last})
      math(EXPR number "${index} + 1")
      set(shard ${name}_${number}of${A_SHARDS})
      add_test(NAME ${shard} COMMAND ${command} ${rest})
      # The long entries start first, before ctest has timings of its own.
      set_tests_properties(${shard} PROPERTIES LABELS "${A_LABEL}" TIMEOUT ${A_TIMEOUT} COST 100 PROCESSORS ${slots}
        ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${A_SHARDS};GTEST_SHARD_INDEX=${index}")
    endforeach()
  else()
    add_test(NAME ${name} COMMAND ${command} ${rest})
    set_tests_properties(${name} PROPERTIES LABELS "${A_LABEL}" TIMEOUT ${A_TIMEOUT} ENVIRONMENT "${environment}"
      PROCESSORS ${slots})
  endif()
endfunction()

# tn_bench(name SOURCES... DEPS...): a benchmark executable, never part of the test run.
function(tn_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark)
  tn_compile_treatment(${name} KIND plain)
endfunction()

# tn_fuzz_sources(var SOURCES...): the sources a fuzz/<area>/CMakeLists.txt names, as normalized
# absolute paths, for the fuzz build and for the test build's corpus replay alike.
function(tn_fuzz_sources var)
  set(sources)
  foreach(source ${ARGN})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_LIST_DIR} NORMALIZE)
    list(APPEND sources ${source})
  endforeach()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()
