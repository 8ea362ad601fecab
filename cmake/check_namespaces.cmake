# Holds each folder of src/ to its own namespace: the code of a folder lives in zorv::<folder>, a
# sub-folder's in its top folder's (zorv::game::download in game/files/), or in a namespace nested
# in it. A block that only names other namespaces' types ahead (`namespace zorv::net { class
# HttpClient; }`) is no code of theirs. base/ holds zorv's own names, and core/ each feature's
# state in the feature's namespace, so neither is held to a namespace of its own.
#
#   cmake -DZORV_SOURCE_DIR=<project> -P cmake/check_namespaces.cmake
cmake_minimum_required(VERSION 3.25)

set(src ${ZORV_SOURCE_DIR}/src)
file(GLOB_RECURSE files LIST_DIRECTORIES false ${src}/*)
list(FILTER files INCLUDE REGEX "\\.(c|cc|cpp|cxx|h|hh|hpp|hxx|inc|ipp)$")
list(SORT files)
set(problems "")
foreach(file IN LISTS files)
  file(RELATIVE_PATH shown ${ZORV_SOURCE_DIR} ${file})
  file(RELATIVE_PATH from_src ${src} ${file})
  if(NOT from_src MATCHES "^([a-z_]+)/")
    continue()
  endif()
  set(folder ${CMAKE_MATCH_1})
  if(folder MATCHES "^(base|core)$")
    continue()
  endif()
  file(READ ${file} text)
  # Brackets and semicolons would split CMake's lists: brackets go, a semicolon reads ",".
  string(REGEX REPLACE "[][]" " " text "\n${text}")
  string(REPLACE ";" "," text "${text}")
  # Each opening of zorv or a namespace in it, up to the next brace: `namespace zorv { namespace
  # x {` opens zorv::x as well.
  string(REGEX MATCHALL "\n[ \t]*namespace[ \t]+zorv(::[A-Za-z_:]+)?[ \t]*{[^{}]*[{}]" openings "${text}")
  foreach(opening IN LISTS openings)
    string(REGEX MATCH "namespace[ \t]+zorv(::[A-Za-z_:]+)?[ \t]*{([^{}]*)([{}])$" matched "${opening}")
    set(name "zorv${CMAKE_MATCH_1}")
    set(body "${CMAKE_MATCH_2}")
    set(brace "${CMAKE_MATCH_3}")
    if(brace STREQUAL "}" AND body MATCHES "^([ \t\n]*(struct|class)[ \t]+[A-Za-z_]+[ \t]*,)*[ \t\n]*$")
      continue()
    endif()
    if(name STREQUAL "zorv" AND body MATCHES "^[ \t\n]*namespace[ \t]+([A-Za-z_]+)[ \t]*$")
      set(name "zorv::${CMAKE_MATCH_1}")
    endif()
    if(NOT name MATCHES "^zorv::${folder}(::|$)")
      list(APPEND problems "${shown} opens namespace ${name}, but the code of ${folder}/ lives in zorv::${folder}")
    endif()
  endforeach()
endforeach()

if(problems)
  list(REMOVE_DUPLICATES problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Namespaces that are not their folder's:\n  ${text}")
endif()
