include(GoogleTest)

# orv_add_gtest(<name> SOURCES <files...> LIBS <targets...>)
# One test executable per module, named after it; every test case is its own
# CTest test. Tests see the program folder through ORV_PROGRAM_DIR (the only variable
# set: gtest_discover_tests cannot carry a list of them); helper programs are found
# beside the test executable, in ORV_TEST_DIR.
#
# Test programs are compiled with less debug information than the product (-g1 keeps
# functions and lines for a backtrace; full variable info doubled their compile time), and
# share one precompiled header of gtest, gmock and the standard headers (ORV_PCH).
option(ORV_PCH "Share one precompiled header among the test programs" ON)
set(ORV_TEST_DEBUG_OPTIONS $<$<CONFIG:RelWithDebInfo>:-g1>)
if(ORV_PCH)
  add_executable(orv_test_pch EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/testing/pch/test_pch_main.cpp)
  target_link_libraries(orv_test_pch PRIVATE GTest::gmock GTest::gtest Threads::Threads)
  target_compile_options(orv_test_pch PRIVATE ${ORV_TEST_DEBUG_OPTIONS} -Winvalid-pch)
  # The media fixtures need the first for libavutil, SDL's flags bring the second; both are
  # defined for every test program, so the one header serves them all (a header is only used
  # where the macros match). Neither changes what the C++ library declares.
  set(ORV_TEST_PCH_DEFINITIONS __STDC_CONSTANT_MACROS _REENTRANT)
  target_compile_definitions(orv_test_pch PRIVATE ${ORV_TEST_PCH_DEFINITIONS})
  target_precompile_headers(orv_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/testing/pch/test_pch.h)
endif()

function(orv_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # A Debug build under the sanitizers runs the heaviest tests several times slower.
  if(ORV_SANITIZE)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_options(${name} PRIVATE ${ORV_TEST_DEBUG_OPTIONS})
  if(ORV_PCH)
    target_compile_options(${name} PRIVATE -Winvalid-pch)
    target_compile_definitions(${name} PRIVATE ${ORV_TEST_PCH_DEFINITIONS})
    target_precompile_headers(${name} REUSE_FROM orv_test_pch)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ORV_TEST_DIR}
    BUILD_RPATH "${ORV_PROGRAM_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${ARG_TIMEOUT}
               ENVIRONMENT "ORV_PROGRAM_DIR=${ORV_PROGRAM_DIR}")
endfunction()

# orv_add_test_program(<name> SOURCES <files...> LIBS <targets...>)
# A helper executable that tests start as a second process; lives beside the tests.
function(orv_add_test_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ORV_TEST_DIR}
    BUILD_RPATH "${ORV_PROGRAM_DIR}")
endfunction()

# orv_add_subfolders(): adds every direct subfolder that has a CMakeLists.txt,
# for umbrella folders (testing/, ui/, app/) whose parts are libraries of their own.
function(orv_add_subfolders)
  file(GLOB parts LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT parts)
  foreach(part IN LISTS parts)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${part}/CMakeLists.txt)
      add_subdirectory(${part})
    endif()
  endforeach()
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/orv_shared_libraries.cmake)
