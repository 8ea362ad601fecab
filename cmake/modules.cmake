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
# links one of a higher layer, and any cycle among the libraries.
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

# After every zorv_library: each library links only libraries of its own layer or below, and the
# links form no cycle (a folder may use another of its layer only along such a one-way edge).
function(zorv_check_layers)
  get_property(libraries GLOBAL PROPERTY ZORV_LIBRARIES)
  foreach(library IN LISTS libraries)
    get_target_property(layer ${library} ZORV_LAYER)
    get_target_property(uses ${library} LINK_LIBRARIES)
    foreach(used IN LISTS uses)
      if(used IN_LIST libraries)
        get_target_property(used_layer ${used} ZORV_LAYER)
        if(used_layer GREATER layer)
          message(FATAL_ERROR "${library} (layer ${layer}) may not use ${used} (layer ${used_layer}): "
                              "a folder uses only folders of its own layer or below")
        endif()
      endif()
    endforeach()
  endforeach()
  set_property(GLOBAL PROPERTY ZORV_VISITED "")
  foreach(library IN LISTS libraries)
    _zorv_visit(${library} "")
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
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${module} ENVIRONMENT "ZORV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
