# Headers nearly every file parses; precompiling them saves most of each file's build time. One
# precompiled set (zorv_pch, made in src/CMakeLists.txt) serves every library of src/.
set(ZORV_COMMON_HEADERS
  <algorithm> <atomic> <chrono> <cstdint> <expected> <filesystem> <functional> <map> <memory>
  <mutex> <optional> <string> <string_view> <thread> <utility> <vector> <nlohmann/json.hpp>)

function(zorv_precompile target)
  target_precompile_headers(${target} PRIVATE ${ZORV_COMMON_HEADERS} ${ARGN})
endfunction()

# The layer checks (tests/layers) read from the debug information which file declared each weak copy
# of an inline function or template; -g1 (functions and line tables, no types or variables) is the
# least that says it. Only where they run, and only when the build type gives no debug information;
# the programs are then linked without it, as before (it would add 80 MB to each test program).
set(ZORV_LIBRARY_OPTIONS "")
set(ZORV_PROGRAM_LINK_OPTIONS "")
string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
if(ZORV_BUILD_TESTS AND NOT " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${build_type}} " MATCHES " -g(gdb)?[1-3]? ")
  set(ZORV_LIBRARY_OPTIONS $<$<COMPILE_LANGUAGE:CXX>:-g1>)
  set(ZORV_PROGRAM_LINK_OPTIONS -Wl,--strip-debug)
endif()

set(ZORV_LINKS_MAIN ${PROJECT_BINARY_DIR}/zorv_links.cpp)
file(CONFIGURE OUTPUT ${ZORV_LINKS_MAIN} CONTENT "int main() { return 0; }\n")

# zorv_library(<name> FOLDER <folder under src/> LAYER <n> [PUBLIC <libraries>...] [PRIVATE <libraries>...])
#
# One static library, zorv_<name>, of the folder's own .cpp files (not those of its sub-folders).
# What it may include is what it links: its headers are reachable only through an include root
# of its own, a build folder that holds nothing but a link named after the folder, so
# `#include "game/manifest/manifest.hpp"` compiles only in a library that links zorv_game_manifest
# (or links one that passes it on PUBLIC). An include of anything else fails to compile with
# "No such file or directory". Headers are always included by their path from src/.
#
# LAYER is the folder's layer (docs/architecture.md). The tests labelled "layers" hold what the build
# makes of it to the layers (tests/layers): the links CMake generated, what each object's compiler
# read and what each library's objects define and use.
function(zorv_library name)
  cmake_parse_arguments(ARG "" "FOLDER;LAYER" "PUBLIC;PRIVATE" ${ARGN})
  if(NOT ARG_FOLDER OR "${ARG_LAYER}" STREQUAL "")
    message(FATAL_ERROR "zorv_library(${name}) needs FOLDER and LAYER")
  endif()
  set(target zorv_${name})
  set(folder ${PROJECT_SOURCE_DIR}/src/${ARG_FOLDER})
  file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  add_library(${target} STATIC ${sources})

  set(root ${PROJECT_BINARY_DIR}/include-roots/${name})
  set(link ${root}/${ARG_FOLDER})
  get_filename_component(link_parent ${link} DIRECTORY)
  file(MAKE_DIRECTORY ${link_parent})
  if(NOT IS_SYMLINK ${link})
    file(CREATE_LINK ${folder} ${link} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${root})

  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE} Threads::Threads)
  target_compile_options(${target} PRIVATE ${ZORV_LIBRARY_OPTIONS})
  # A program that links the library alone and is never built: CMake's file API gives its link
  # line, every library the library reaches through its links however they were written, which
  # the layer checks read (a static library's own description holds no links).
  add_executable(${target}.links EXCLUDE_FROM_ALL ${ZORV_LINKS_MAIN})
  target_link_libraries(${target}.links PRIVATE ${target})
  if(TARGET zorv_pch)
    target_precompile_headers(${target} REUSE_FROM zorv_pch)
  endif()
  # The project's own libraries it names, without "zorv_", for the checks and the docs' table.
  foreach(scope PUBLIC PRIVATE)
    set(own "")
    foreach(used IN LISTS ARG_${scope})
      if(used MATCHES "^zorv_(.+)$")
        list(APPEND own ${CMAKE_MATCH_1})
      endif()
    endforeach()
    set_target_properties(${target} PROPERTIES ZORV_${scope} "${own}")
  endforeach()
  set_target_properties(${target} PROPERTIES ZORV_LAYER ${ARG_LAYER} ZORV_FOLDER ${ARG_FOLDER})
  set_property(GLOBAL APPEND PROPERTY ZORV_LIBRARIES ${target})
endfunction()

# zorv_check_layers(EDGES "<library> -> <library>..." ...)
#
# After every zorv_library: within a layer a library uses another only along the EDGES listed (names
# without "zorv_"). Writes what the layer checks and the docs' test read: <build>/zorv_layers.json
# (the libraries' folders and layers, the edges) for tests/layers, <build>/zorv_libraries.cmake for
# architecture_docs, and the query that has CMake describe every target it generates (its file API:
# sources, dependencies, link lines) in <build>/.cmake/api/v1/reply/. CMake reads queries when it
# starts, so a build folder's first configure has no reply yet; scripts/build writes the query first.
function(zorv_check_layers)
  cmake_parse_arguments(ARG "" "" "EDGES" ${ARGN})
  get_property(libraries GLOBAL PROPERTY ZORV_LIBRARIES)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/.cmake/api/v1/query/codemodel-v2 CONTENT "")

  set(edges "[]")
  foreach(edge IN LISTS ARG_EDGES)
    if(NOT edge MATCHES "^([a-z_]+) -> ([a-z_ ]+)$")
      message(FATAL_ERROR "zorv_check_layers: \"${edge}\" is not an edge (\"<library> -> <library>...\")")
    endif()
    set(from ${CMAKE_MATCH_1})
    string(REPLACE " " ";" targets "${CMAKE_MATCH_2}")
    foreach(to IN LISTS targets)
      if(to STREQUAL "")
        continue()
      endif()
      foreach(end IN ITEMS ${from} ${to})
        if(NOT zorv_${end} IN_LIST libraries)
          message(FATAL_ERROR "zorv_check_layers: the edge \"${from} -> ${to}\" names zorv_${end}, "
                              "which no zorv_library declares")
        endif()
      endforeach()
      string(JSON count LENGTH "${edges}")
      string(JSON edges SET "${edges}" ${count} "[\"${from}\", \"${to}\"]")
    endforeach()
  endforeach()

  set(facts "set(ZORV_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")\n")
  set(ZORV_LIBRARIES "")
  set(layers "[]")
  foreach(library IN LISTS libraries)
    string(REGEX REPLACE "^zorv_" "" name ${library})
    list(APPEND ZORV_LIBRARIES ${name})
    foreach(fact LAYER FOLDER PUBLIC PRIVATE)
      get_target_property(ZORV_${name}_${fact} ${library} ZORV_${fact})
      if(NOT ZORV_${name}_${fact} AND NOT fact STREQUAL "LAYER")
        set(ZORV_${name}_${fact} "")
      endif()
      string(APPEND facts "set(ZORV_${name}_${fact} \"${ZORV_${name}_${fact}}\")\n")
    endforeach()
    set(entry "{\"name\": \"${name}\", \"folder\": \"${ZORV_${name}_FOLDER}\", \"layer\": ${ZORV_${name}_LAYER}}")
    foreach(scope PUBLIC PRIVATE)
      string(TOLOWER ${scope} key)
      string(JSON entry SET "${entry}" ${key} "[]")
      foreach(used IN LISTS ZORV_${name}_${scope})
        string(JSON count LENGTH "${entry}" ${key})
        string(JSON entry SET "${entry}" ${key} ${count} "\"${used}\"")
      endforeach()
    endforeach()
    string(JSON count LENGTH "${layers}")
    string(JSON layers SET "${layers}" ${count} "${entry}")
  endforeach()
  list(JOIN ARG_EDGES "\" \"" edge_list)
  string(APPEND facts "set(ZORV_LIBRARIES \"${ZORV_LIBRARIES}\")\nset(ZORV_EDGES \"${edge_list}\")\n")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/zorv_libraries.cmake CONTENT "${facts}" @ONLY)

  set(json "{}")
  file(TO_CMAKE_PATH "${PROJECT_SOURCE_DIR}" source_dir)
  string(JSON json SET "${json}" source_dir "\"${source_dir}\"")
  string(JSON json SET "${json}" libraries "${layers}")
  string(JSON json SET "${json}" edges "${edges}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/zorv_layers.json CONTENT "${json}\n" @ONLY)
endfunction()

# zorv_test(<module>): one GoogleTest program per folder under tests/, named <module>_test,
# built from every *_test.cpp there and linked with the libraries it tests.
function(zorv_test module)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${module}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target ${module}_test)
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} zorv_testing GTest::gtest_main GTest::gmock)
  target_link_options(${target} PRIVATE ${ZORV_PROGRAM_LINK_OPTIONS})
  zorv_precompile(${target} <gtest/gtest.h> <gmock/gmock.h>)
  if(ZORV_UNITY_TESTS)
    # The cases' own code needs no optimiser; the libraries they test keep theirs.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${target} PRIVATE -Og)
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${module} ENVIRONMENT "ZORV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
