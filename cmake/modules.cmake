# zorv_test(<module>): one GoogleTest program per folder under tests/, named <module>_test,
# built from every *_test.cpp there and linked with the given libraries.
function(zorv_test module)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${module}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target ${module}_test)
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} zorv_testing GTest::gtest_main GTest::gmock)
  zorv_precompile(${target} <gtest/gtest.h> <gmock/gmock.h>)
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${module} ENVIRONMENT "ZORV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# Headers nearly every file parses; precompiling them saves most of each file's build time.
set(ZORV_COMMON_HEADERS
  <algorithm> <atomic> <chrono> <cstdint> <expected> <filesystem> <functional> <map> <memory>
  <mutex> <optional> <string> <string_view> <thread> <utility> <vector> <nlohmann/json.hpp>)

function(zorv_precompile target)
  target_precompile_headers(${target} PRIVATE ${ZORV_COMMON_HEADERS} ${ARGN})
endfunction()
