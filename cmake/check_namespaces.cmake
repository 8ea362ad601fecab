# Holds each folder of src/ to its own namespace: the code of a folder lives in zorv::<folder>, a
# sub-folder's in its top folder's (zorv::game::download in game/files/), or in a namespace nested
# in it. A block that only names other namespaces' types ahead (`namespace zorv::net { class
# HttpClient; }`) is no code of theirs. base/ holds zorv's own names, and core/ each feature's
# state in the feature's namespace, so any namespace of zorv is theirs. Every file of src/ is read,
# whatever its name, as the include check reads it (cmake/source_text.cmake).
#
#   cmake -DZORV_SOURCE_DIR=<project> -P cmake/check_namespaces.cmake
#
# ZORV_SOURCE_DIR may be any tree with a src/: tests/cmake/layer_probe.cmake runs the check on its
# fixture.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/source_text.cmake)

set(src ${ZORV_SOURCE_DIR}/src)
set(comment "//[^\n]*\n|/\\*[^*]*\\*+([^/*][^*]*\\*+)*/")
set(gap "([ \t\n]|${comment})")
set(name "[A-Za-z_][A-Za-z0-9_]*")
zorv_source_files(${src} files)
set(problems "")
foreach(file IN LISTS files)
  file(RELATIVE_PATH shown ${ZORV_SOURCE_DIR} ${file})
  file(RELATIVE_PATH from_src ${src} ${file})
  if(NOT from_src MATCHES "^([^/]+)/")
    continue()
  endif()
  set(folder ${CMAKE_MATCH_1})
  set(own "zorv::${folder}")
  if(folder MATCHES "^(base|core)$")
    set(own "zorv")
  endif()
  # A semicolon reads "," (a forward declaration's end), brackets as blanks.
  zorv_read_source(${file} text)
  # `zorv::inline v2` opens zorv::v2.
  string(REGEX REPLACE "::([ \t\n]*)inline([ \t\n])" "::\\1\\2" text "${text}")
  # Each opening of zorv or a namespace in it, up to the next brace, however its words are spread
  # over lines or spaced by comments: `namespace zorv { namespace x {` opens zorv::x as well.
  string(REGEX MATCHALL "\n[ \t]*namespace${gap}+zorv(${gap}*::${gap}*${name})*${gap}*{[^{}]*[{}]" openings "${text}")
  foreach(opening IN LISTS openings)
    string(REGEX REPLACE "${comment}" " " opening "${opening}")
    string(REGEX REPLACE "[ \t\n]*::[ \t\n]*" "::" opening "${opening}")
    string(REGEX MATCH "namespace[ \t\n]+zorv(::[A-Za-z0-9_:]+)?[ \t\n]*{([^{}]*)([{}])$" matched "${opening}")
    set(opened "zorv${CMAKE_MATCH_1}")
    set(body "${CMAKE_MATCH_2}")
    set(brace "${CMAKE_MATCH_3}")
    if(brace STREQUAL "}" AND body MATCHES "^([ \t\n]*(struct|class)[ \t]+[A-Za-z_]+[ \t]*,)*[ \t\n]*$")
      continue()
    endif()
    if(opened STREQUAL "zorv" AND body MATCHES "^[ \t\n]*namespace[ \t\n]+(${name})[ \t\n]*$")
      set(opened "zorv::${CMAKE_MATCH_1}")
    endif()
    # Compared as text, as a folder's name may hold what a regular expression reads otherwise.
    string(FIND "${opened}::" "${own}::" at)
    if(NOT at EQUAL 0)
      list(APPEND problems "${shown} opens namespace ${opened}, but the code of ${folder}/ lives in zorv::${folder}")
    endif()
  endforeach()
endforeach()

if(problems)
  list(REMOVE_DUPLICATES problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Namespaces that are not their folder's:\n  ${text}")
endif()
