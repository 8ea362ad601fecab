# Where the checks' scripts are, for any project that includes this file (tests/cmake's fixture too).
set(ZORV_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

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

# The first library of src/ that `text` names, or "".
function(_zorv_named text libraries out)
  set(${out} "" PARENT_SCOPE)
  string(REGEX MATCHALL "zorv_[A-Za-z0-9_]+" names "${text}")
  foreach(name IN LISTS names)
    if(name IN_LIST libraries)
      set(${out} ${name} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# A link the layer check can't see past is refused: a generator expression, or a target that is no
# library of src/ but stands for one (an ALIAS) or passes one on (its interface links). `out` is
# the library of src/ that `item` reaches, or the generator expression met on the way, or "".
function(_zorv_reaches item libraries seen out)
  set(${out} "" PARENT_SCOPE)
  # CMake's own wrapping of a static library's PRIVATE link is read as the link; any other
  # expression could make a library's name (`$<1:zorv>_capes`, `$<LOWER_CASE:...>`) the check can't
  # see, so it is handed back whole to be refused.
  if(item MATCHES "^\\$<LINK_ONLY:(.+)>$")
    set(item "${CMAKE_MATCH_1}")
  endif()
  if(item MATCHES "\\$<")
    set(${out} "${item}" PARENT_SCOPE)
    return()
  endif()
  _zorv_named("${item}" "${libraries}" named)
  if(named)
    set(${out} ${named} PARENT_SCOPE)
    return()
  endif()
  if(NOT TARGET "${item}" OR item IN_LIST seen)
    return()
  endif()
  list(APPEND seen "${item}")
  get_target_property(aliased "${item}" ALIASED_TARGET)
  if(aliased)
    set(next ${aliased})
  else()
    get_target_property(next "${item}" INTERFACE_LINK_LIBRARIES)
  endif()
  foreach(used IN LISTS next)
    _zorv_reaches("${used}" "${libraries}" "${seen}" found)
    if(found)
      set(${out} ${found} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# The libraries of src/ that `library` links (PUBLIC, PRIVATE or INTERFACE), each named plainly.
function(_zorv_links library out)
  get_property(libraries GLOBAL PROPERTY ZORV_LIBRARIES)
  get_target_property(links ${library} LINK_LIBRARIES)
  get_target_property(passed ${library} INTERFACE_LINK_LIBRARIES)
  if(NOT links)
    set(links "")
  endif()
  if(NOT passed)
    set(passed "")
  endif()
  foreach(item IN LISTS passed)
    # CMake's own wrapping of a PRIVATE link is no link of its own.
    if(item MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$" AND CMAKE_MATCH_1 IN_LIST links)
      continue()
    endif()
    if(NOT item IN_LIST links)
      list(APPEND links "${item}")
    endif()
  endforeach()
  set(own "")
  foreach(item IN LISTS links)
    if(item IN_LIST libraries)
      list(APPEND own ${item})
    elseif(item MATCHES "\\$<")
      message(FATAL_ERROR "${library} links \"${item}\", a generator expression: a library names each library it "
                          "links plainly in its zorv_library line, so the layer check sees it")
    else()
      _zorv_reaches("${item}" "${libraries}" "" reached)
      if(reached MATCHES "\\$<")
        _zorv_named("${reached}" "${libraries}" named)
        if(named)
          set(named " naming ${named}")
        endif()
        message(FATAL_ERROR "${library} links \"${reached}\" through \"${item}\", a generator expression${named}: a "
                            "target a library links through may pass on a library of src/ only by its own name "
                            "(the layer check reads no expression but $<LINK_ONLY:...>), so the check sees it")
      elseif(reached)
        message(FATAL_ERROR "${library} links ${reached} through \"${item}\": a library names each library of src/ it "
                            "links by its own name (zorv_<name>, no ALIAS or other target in between), so the "
                            "layer check sees it")
      endif()
    endif()
  endforeach()
  set(${out} "${own}" PARENT_SCOPE)
endfunction()

function(_zorv_visit library trail)
  get_property(done GLOBAL PROPERTY ZORV_VISITED)
  if(library IN_LIST done)
    return()
  endif()
  list(APPEND trail ${library})
  get_property(uses TARGET ${library} PROPERTY ZORV_LINKS)
  foreach(used IN LISTS uses)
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
# links form no cycle. A library names each library of src/ it links plainly: a generator
# expression, an ALIAS or another target that passes one on is refused, since the check would not
# see through it. Then the sources' includes are held to the links (cmake/check_includes.cmake),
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
    _zorv_links(${library} uses)
    set_property(TARGET ${library} PROPERTY ZORV_LINKS "${uses}")
  endforeach()

  foreach(library IN LISTS libraries)
    get_target_property(layer ${library} ZORV_LAYER)
    get_property(uses TARGET ${library} PROPERTY ZORV_LINKS)
    string(REGEX REPLACE "^zorv_" "" name ${library})
    foreach(used IN LISTS uses)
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

  include(${ZORV_CMAKE_DIR}/check_includes.cmake)
  zorv_check_includes()

  # The same check at build time, so an include added to a source after configuring is caught
  # before anything compiles.
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/*)
  set(stamp ${PROJECT_BINARY_DIR}/zorv_includes.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DZORV_FACTS=${facts_file} -P ${ZORV_CMAKE_DIR}/check_includes.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${facts_file} ${ZORV_CMAKE_DIR}/check_includes.cmake ${ZORV_CMAKE_DIR}/source_text.cmake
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
