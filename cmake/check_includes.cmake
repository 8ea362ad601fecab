# The include rule, checked on the sources' text: every include of a project header, quoted or in
# <>, names it by its path from src/ (never an absolute path, "../", "./" or a path that resolves
# beside the including file, which would bypass the include roots), and names a header of the
# including library itself or of a library it links directly (PUBLIC or PRIVATE); a header includes
# only the library's own and its PUBLIC links' headers. Every file under a library's folder is read,
# whatever its name: any file but a .c/.cc/.cpp/.cxx source counts as a header, since the include
# root hands the whole folder to the library's users. A directive is read as the compiler reads it
# (the text as cmake/source_text.cmake gives it, the namespace check's too): comments may stand
# before the "#" and between its words, "%:" stands for "#", and #include_next and #import include
# too; an include by a macro (`#include SKINS_HEADER`) is refused, as the check can't tell what it
# names. What the libraries link comes from the facts zorv_check_layers writes.
#
# Included by cmake/modules.cmake (configure time), and run as a script at build time whenever a
# file under src/ changes:  cmake -DZORV_FACTS=<build>/zorv_libraries.cmake -P cmake/check_includes.cmake

cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/source_text.cmake)

# The library (without "zorv_") whose folder holds `path` (a path from src/), or "" for a header
# of no library of src/ (a generated one).
function(_zorv_owner path out)
  get_filename_component(folder "${path}" DIRECTORY)
  set(above "")
  # "/" is its own parent: stop when a step changes nothing.
  while(NOT folder STREQUAL "" AND NOT folder STREQUAL above)
    if(DEFINED ZORV_FOLDER_${folder})
      set(${out} ${ZORV_FOLDER_${folder}} PARENT_SCOPE)
      return()
    endif()
    set(above "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

function(zorv_check_includes)
  set(src ${ZORV_SOURCE_DIR}/src)
  # Blanks and comments, which a directive may have before and between its words.
  set(gap "([ \t]|/\\*[^*]*\\*+([^/*][^*]*\\*+)*/)*")
  foreach(library IN LISTS ZORV_LIBRARIES)
    set(ZORV_FOLDER_${ZORV_${library}_FOLDER} ${library})
  endforeach()

  set(problems "")
  zorv_source_files(${src} files)
  foreach(file IN LISTS files)
    file(RELATIVE_PATH from_src ${src} ${file})
    _zorv_owner("${from_src}" library)
    if(library STREQUAL "")
      continue()
    endif()
    file(RELATIVE_PATH shown ${ZORV_SOURCE_DIR} ${file})
    get_filename_component(beside ${file} DIRECTORY)
    set(is_header TRUE)
    if(file MATCHES "\\.(c|cc|cpp|cxx)$")
      set(is_header FALSE)
    endif()
    # The whole text, as a comment in front may span lines. A backslash ending a line reads as a
    # blank, which leaves the directive without its header: refused.
    zorv_read_source(${file} text)
    string(REGEX MATCHALL "\n${gap}(#|%:)${gap}(include_next|include|import)${gap}[^\n]*" directives "${text}")
    foreach(directive IN LISTS directives)
      # Nearly every one is plain, and cheaper to read so.
      if(directive MATCHES "^\n#include [\"<]")
        set(word include)
        string(SUBSTRING "${directive}" 10 -1 rest)
      else()
        string(REGEX MATCH "^\n${gap}(#|%:)${gap}(include_next|include|import)${gap}(.*)$" words "${directive}")
        set(word "${CMAKE_MATCH_6}")
        set(spaced "${CMAKE_MATCH_7}")
        set(rest "${CMAKE_MATCH_9}")
      endif()
      if(NOT rest MATCHES "^([\"<])([^\">]*)[\">]")
        # #includes or #imported is no include; anything else names its header some other way.
        if(spaced STREQUAL "" AND rest MATCHES "^[A-Za-z0-9_]")
          continue()
        endif()
        string(REGEX REPLACE "[ \t].*$" "" rest "${rest}")
        list(APPEND problems "${shown} has an include the check cannot read: #${word} ${rest} (name the header itself, by its path from src/)")
        continue()
      endif()
      set(quoted ${CMAKE_MATCH_1})
      set(path ${CMAKE_MATCH_2})
      if(quoted STREQUAL "<")
        set(named "<${path}>")
      else()
        set(named "\"${path}\"")
      endif()
      if(path MATCHES "^/")
        list(APPEND problems "${shown} includes ${named} by an absolute path, which bypasses the include roots (include a project header by its path from src/, a system header in <> by its name)")
        continue()
      endif()
      if(path MATCHES "(^|/)\\.\\.?(/|$)")
        list(APPEND problems "${shown} includes ${named}: a relative path bypasses the include roots (include a header by its path from src/)")
        continue()
      endif()
      if(quoted STREQUAL "\"" AND EXISTS ${beside}/${path})
        list(APPEND problems "${shown} includes ${named}, which resolves beside the including file (include a header by its path from src/)")
        continue()
      endif()
      _zorv_owner("${path}" owner)
      if(owner STREQUAL "" OR owner STREQUAL library)
        continue()
      endif()
      # In <> only a header that is there is the project's; <net/if.h> is the system's.
      if(quoted STREQUAL "<" AND NOT EXISTS ${src}/${path})
        continue()
      endif()
      if(is_header)
        if(NOT owner IN_LIST ZORV_${library}_PUBLIC)
          if(owner IN_LIST ZORV_${library}_PRIVATE)
            set(why "links it PRIVATE, but a header's includes are PUBLIC links")
          else()
            set(why "does not link it")
          endif()
          list(APPEND problems "${shown} includes ${named} of zorv_${owner}: zorv_${library} ${why}")
        endif()
      elseif(NOT owner IN_LIST ZORV_${library}_PUBLIC AND NOT owner IN_LIST ZORV_${library}_PRIVATE)
        string(CONCAT problem "${shown} includes ${named} of zorv_${owner}, which zorv_${library} does not link "
                              "itself (links passed on by another library do not count)")
        list(APPEND problems "${problem}")
      endif()
    endforeach()
  endforeach()

  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "Includes that break the layer rules (a library's links are declared in its "
                        "zorv_library line in src/CMakeLists.txt):\n  ${text}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  include(${ZORV_FACTS})
  zorv_check_includes()
endif()
