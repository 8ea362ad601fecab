# Headers nearly every file parses; precompiling them saves most of each file's build time. One
# precompiled set (zorv_pch) serves every library of src/.
set(ZORV_COMMON_HEADERS
  <algorithm> <atomic> <chrono> <cstdint> <expected> <filesystem> <functional> <map> <memory>
  <mutex> <optional> <string> <string_view> <thread> <utility> <vector> <nlohmann/json.hpp>)

function(zorv_precompile target)
  target_precompile_headers(${target} PRIVATE ${ZORV_COMMON_HEADERS} ${ARGN})
endfunction()

file(WRITE ${PROJECT_BINARY_DIR}/zorv_pch.cpp "// The precompiled headers' own translation unit.\n")
add_library(zorv_pch OBJECT ${PROJECT_BINARY_DIR}/zorv_pch.cpp)
target_link_libraries(zorv_pch PRIVATE Threads::Threads nlohmann_json::nlohmann_json)
zorv_precompile(zorv_pch)

# zorv_library(<name> FOLDER <folder under src/> LAYER <n> [PUBLIC <libraries>...] [PRIVATE <libraries>...])
#
# One static library, zorv_<name>, of the folder's own .cpp files (not those of its sub-folders).
# What it may include is what it links: its headers are reachable only through an include root
# of its own, a build folder that holds nothing but a link named after the folder, so
# `#include "game/manifest/manifest.hpp"` compiles only in a library that links zorv_game_manifest
# (or links one that passes it on PUBLIC). An include of anything else fails to compile with
# "No such file or directory". Headers are always included by their path from src/.
#
# LAYER is the folder's layer (docs/architecture.md); zorv_check_layers refuses a library that
# links one of a higher layer, a link within a layer that is not a listed edge, any cycle among
# the libraries, and an include of a library the including one does not link itself.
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
  target_precompile_headers(${target} REUSE_FROM zorv_pch)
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

function(_zorv_visit library trail)
  get_property(done GLOBAL PROPERTY ZORV_VISITED)
  if(library IN_LIST done)
    return()
  endif()
  get_property(libraries GLOBAL PROPERTY ZORV_LIBRARIES)
  list(APPEND trail ${library})
  get_target_property(uses ${library} LINK_LIBRARIES)
  foreach(used IN LISTS uses)
    if(NOT used IN_LIST libraries)
      continue()
    endif()
    if(used IN_LIST trail)
      list(JOIN trail " -> " path)
      message(FATAL_ERROR "The libraries form a cycle: ${path} -> ${used}")
    endif()
    _zorv_visit(${used} "${trail}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ZORV_VISITED ${library})
endfunction()

# zorv_check_layers(EDGES "<library> -> <library>..." ...)
#
# After every zorv_library: each library links only libraries of its own layer or below; within a
# layer only along the EDGES listed (names without "zorv_"), each of which must be a link; and the
# links form no cycle. Then the sources' includes are held to the links (cmake/check_includes.cmake),
# now and again at build time whenever a source changes. The libraries' facts are written to
# <build>/zorv_libraries.cmake, which the includes' check and the docs' test (architecture_docs) read.
function(zorv_check_layers)
  cmake_parse_arguments(ARG "" "" "EDGES" ${ARGN})
  get_property(libraries GLOBAL PROPERTY ZORV_LIBRARIES)

  set(allowed "")
  foreach(edge IN LISTS ARG_EDGES)
    if(NOT edge MATCHES "^([a-z_]+) -> ([a-z_ ]+)$")
      message(FATAL_ERROR "zorv_check_layers: \"${edge}\" is not an edge (\"<library> -> <library>...\")")
    endif()
    set(from ${CMAKE_MATCH_1})
    string(REPLACE " " ";" targets "${CMAKE_MATCH_2}")
    foreach(to IN LISTS targets)
      if(NOT to STREQUAL "")
        list(APPEND allowed "${from}>${to}")
      endif()
    endforeach()
  endforeach()

  foreach(library IN LISTS libraries)
    get_target_property(layer ${library} ZORV_LAYER)
    get_target_property(uses ${library} LINK_LIBRARIES)
    string(REGEX REPLACE "^zorv_" "" name ${library})
    foreach(used IN LISTS uses)
      if(NOT used IN_LIST libraries)
        continue()
      endif()
      get_target_property(used_layer ${used} ZORV_LAYER)
      string(REGEX REPLACE "^zorv_" "" used_name ${used})
      if(used_layer GREATER layer)
        message(FATAL_ERROR "${library} (layer ${layer}) may not use ${used} (layer ${used_layer}): "
                            "a folder uses only folders of its own layer or below")
      endif()
      if(used_layer EQUAL layer)
        if(NOT "${name}>${used_name}" IN_LIST allowed)
          message(FATAL_ERROR "${library} links ${used}, a library of its own layer (${layer}), but "
                              "\"${name} -> ${used_name}\" is not a listed edge: within a layer a library uses "
                              "another only along the edges listed in zorv_check_layers (src/CMakeLists.txt) "
                              "and docs/architecture.md")
        endif()
        list(REMOVE_ITEM allowed "${name}>${used_name}")
      endif()
    endforeach()
  endforeach()
  foreach(edge IN LISTS allowed)
    string(REPLACE ">" " -> " edge "${edge}")
    message(FATAL_ERROR "The edge \"${edge}\" is listed in zorv_check_layers but is not a link between two "
                        "libraries of one layer: drop it or link them")
  endforeach()

  set_property(GLOBAL PROPERTY ZORV_VISITED "")
  foreach(library IN LISTS libraries)
    _zorv_visit(${library} "")
  endforeach()

  set(ZORV_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(ZORV_LIBRARIES "")
  set(facts "set(ZORV_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")\n")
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
  endforeach()
  list(JOIN ARG_EDGES "\" \"" edges)
  string(APPEND facts "set(ZORV_LIBRARIES \"${ZORV_LIBRARIES}\")\nset(ZORV_EDGES \"${edges}\")\n")
  set(facts_file ${PROJECT_BINARY_DIR}/zorv_libraries.cmake)
  file(CONFIGURE OUTPUT ${facts_file} CONTENT "${facts}" @ONLY)

  include(${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake)
  zorv_check_includes()

  # The same check at build time, so an include added to a source after configuring is caught
  # before anything compiles.
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.hpp
       ${PROJECT_SOURCE_DIR}/src/*.h)
  set(stamp ${PROJECT_BINARY_DIR}/zorv_includes.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DZORV_FACTS=${facts_file} -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${facts_file} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
    COMMENT "Checking the sources' includes against the libraries' links"
    VERBATIM)
  add_custom_target(zorv_includes DEPENDS ${stamp})
  foreach(library IN LISTS libraries)
    add_dependencies(${library} zorv_includes)
  endforeach()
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
