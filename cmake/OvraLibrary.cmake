set(_ovra_cmake_dir ${CMAKE_CURRENT_LIST_DIR})

# ovra_library(<name> [QT] LINKS <targets...>)
# Builds the static library ovra_<name> from every .cpp/.h in the calling
# folder and its subfolders, less the subfolders named by EXCLUDE.
function(ovra_library name)
  cmake_parse_arguments(ARG "" "" "LINKS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(ex ${ARG_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${ex}/")
  endforeach()
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/ovra_${name}_empty.cpp)
    file(WRITE ${stub} "// no sources yet\n")
    set(srcs ${stub})
  endif()
  add_library(ovra_${name} STATIC ${srcs})
  target_include_directories(ovra_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(ovra_${name} PUBLIC ${ARG_LINKS})
endfunction()

# ovra_test_suite(<name> LINKS <targets...>)
# One GoogleTest executable test_<name> from every .cpp in the calling
# folder, its tests labelled <name> and run in OVRA_TEST_SHARDS shards
# (ovra_add_gtests); any <file>.cmake beside them is included for extra
# targets.
function(ovra_test_suite name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_${name} PRIVATE ${ARG_LINKS} ovra_testsupport GTest::gtest GTest::gmock ovra_testmain)
  ovra_test_paths(test_${name}
      OVRA_TEST_DATA_DIR "${CMAKE_SOURCE_DIR}/tests/data"
      OVRA_BINARY_DIR "${CMAKE_BINARY_DIR}")
  ovra_add_gtests(test_${name} LABEL ${name} SHARDS ${OVRA_TEST_SHARDS})
  file(GLOB extras CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  foreach(extra ${extras})
    include(${extra})
  endforeach()
  ovra_write_test_paths(test_${name})
endfunction()

# ovra_add_gtests(<target> LABEL <label> [SHARDS <n>])
# Registers the tests of the GoogleTest program <target> with ctest,
# labelled <label> (so that a run can pick the tests of some programs,
# ctest -L), on the offscreen platform. SHARDS 0 (or none): every test in a
# process of its own, a ctest test named after it. SHARDS n: n ctest tests
# <target>.shard0 .. shard<n-1>, GoogleTest's shards of the program's tests.
# A sanitized process costs far more to start and end (runtime set-up,
# shadow memory, the leak check) than most tests take, so the sanitizer
# builds run each program's tests in OVRA_TEST_SHARDS processes.
#
# ctest shows a skip by the exit code alone: the program's main
# (tests/support/main/TestMain.cpp) ends a run in which a test skipped and
# none failed with 77, the SKIP_RETURN_CODE here, so that a shard that
# passed some tests and skipped one shows as skipped, and one that also
# failed one, or failed after its tests (a leak found at the exit), shows
# as failed. GoogleTest's discovery also marks a test skipped when its
# output merely shows "[  SKIPPED ]", whatever the exit code, and ctest
# can add to a test's expressions but not take one away: after each
# discovery GTestSkipsByExitCode.cmake takes it out of the discovered list.
function(ovra_add_gtests target)
  cmake_parse_arguments(ARG "" "LABEL;SHARDS" "" ${ARGN})
  if(ARG_SHARDS GREATER 0)
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(i RANGE ${last})
      add_test(NAME ${target}.shard${i} COMMAND ${target})
      set_tests_properties(${target}.shard${i} PROPERTIES LABELS "${ARG_LABEL}" SKIP_RETURN_CODE 77
          ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS "${ARG_LABEL}" SKIP_RETURN_CODE 77)
    # The discovery's include file, just added, includes the list it writes
    # after each link: <base>_include.cmake, <base>_tests.cmake.
    get_property(includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
    list(GET includes -1 include)
    string(REGEX REPLACE "_include\\.cmake$" "_tests.cmake" list_file "${include}")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D "TESTS_FILE=${list_file}" -P ${_ovra_cmake_dir}/GTestSkipsByExitCode.cmake
        VERBATIM)
  endif()
endfunction()

# ovra_test_paths(<target> <NAME> <path> [<NAME> <path> ...])
# Gives the test program <target> the macro <NAME> for each path (generator
# expressions allowed), a constant character array. The paths are defined in
# one generated source file of the program, not in its compiler options:
# those stay the same in every checkout, so that a clone in another folder
# reuses the compiler cache for every other file of the program. Call it
# from ovra_test_suite or a <file>.cmake it includes.
function(ovra_test_paths target)
  set_property(TARGET ${target} APPEND PROPERTY OVRA_TEST_PATHS ${ARGN})
endfunction()

# Writes the paths of ovra_test_paths: a header of declarations and macros,
# the same in every checkout and included ahead of every file of the
# program, and the source file that holds the paths themselves.
function(ovra_write_test_paths target)
  get_target_property(paths ${target} OVRA_TEST_PATHS)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths)
  set(header "// Generated by the build; do not edit.\n#pragma once\nnamespace ovra_test_paths {\n")
  set(macros "")
  set(source "// Generated by the build; do not edit.\n#include \"TestPaths.h\"\n")
  set(undefs "")
  while(paths)
    list(POP_FRONT paths name path)
    string(APPEND header "extern const char ${name}[];\n")
    string(APPEND macros "#define ${name} ::ovra_test_paths::${name}\n")
    string(APPEND undefs "#undef ${name}\n")
    string(APPEND source "const char ovra_test_paths::${name}[] = \"${path}\";\n")
  endwhile()
  string(REPLACE "TestPaths.h\"\n" "TestPaths.h\"\n${undefs}" source "${source}")
  string(APPEND header "}  // namespace ovra_test_paths\n${macros}")
  file(CONFIGURE OUTPUT ${dir}/TestPaths.h CONTENT "${header}" @ONLY)
  file(GENERATE OUTPUT ${dir}/TestPaths.cpp CONTENT "${source}")
  target_sources(${target} PRIVATE ${dir}/TestPaths.cpp)
  target_include_directories(${target} PRIVATE ${dir})
  target_compile_options(${target} PRIVATE -include TestPaths.h)
endfunction()
