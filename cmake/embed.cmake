# zorv_embed_assets(<target> <folder> [NAME <identifier>] [DEPENDS <files>...])
#
# Compresses every file under <folder> with `brotli -q 11` at build time and links the results
# into <target> through `.incbin` in a generated assembler file (fast and read-only, where a C
# array of megabytes would take the compiler minutes). A generated header
# "embedded/<identifier>.hpp" declares <identifier>(), the table of (path, compressed bytes) that
# zorv::shell serves from, in the namespace of the target's code: zorv::<its top folder>::embedded
# for a library of src/ (zorv::program::embedded for zorv_program), as everything a library
# defines lies in its folder's namespace; zorv::shell::embedded for any other target. Paths start
# with "/" and use the folder's own relative names.
#
# Without DEPENDS the file list is read at configure time and re-read when files come or go. With
# DEPENDS (files the build produces, such as a stamp of the step that fills the folder) the list
# is read at build time, after those files are made: for folders a build step writes afresh, whose
# file names CMake cannot know when it configures.
find_program(ZORV_BROTLI brotli REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/embed_sources.cmake)
set(ZORV_EMBED_FOLDER_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_folder.cmake)

function(zorv_embed_assets target folder)
  cmake_parse_arguments(ARG "" "NAME" "DEPENDS" ${ARGN})
  if(NOT ARG_NAME)
    set(ARG_NAME assets)
  endif()
  get_filename_component(folder "${folder}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/zorv_embed_${target}_${ARG_NAME}")
  set(namespace zorv::shell::embedded)
  get_target_property(library_folder ${target} ZORV_FOLDER)
  if(library_folder)
    string(REGEX REPLACE "/.*$" "" top "${library_folder}")
    set(namespace zorv::${top}::embedded)
  endif()
  file(MAKE_DIRECTORY "${out}/br" "${out}/include/embedded")
  file(CONFIGURE OUTPUT "${out}/include/embedded/${ARG_NAME}.hpp" CONTENT
"#pragma once
#include <span>
#include \"shell/assets.hpp\"
namespace ${namespace} {
std::span<const zorv::shell::EmbeddedAsset> ${ARG_NAME}();
}
")

  if(ARG_DEPENDS)
    add_custom_command(OUTPUT "${out}/assets.S" "${out}/assets.cpp"
      COMMAND ${CMAKE_COMMAND} -DFOLDER=${folder} -DOUT=${out} -DNAME=${ARG_NAME} -DNAMESPACE=${namespace}
              -DBROTLI=${ZORV_BROTLI}
              -P ${ZORV_EMBED_FOLDER_SCRIPT}
      COMMAND ${CMAKE_COMMAND} -E touch "${out}/assets.cpp"
      DEPENDS ${ARG_DEPENDS} ${ZORV_EMBED_FOLDER_SCRIPT} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_sources.cmake
      COMMENT "brotli ${folder}"
      VERBATIM)
  else()
    file(GLOB_RECURSE files LIST_DIRECTORIES false CONFIGURE_DEPENDS "${folder}/*")
    list(SORT files)
    set(entries "")
    set(compressed "")
    set(index 0)
    foreach(file IN LISTS files)
      file(RELATIVE_PATH relative "${folder}" "${file}")
      set(br "${out}/br/${index}.br")
      add_custom_command(OUTPUT "${br}"
        COMMAND ${ZORV_BROTLI} -q 11 -f -o "${br}" "${file}"
        DEPENDS "${file}"
        COMMENT "brotli ${relative}"
        VERBATIM)
      list(APPEND compressed "${br}")
      list(APPEND entries "${relative}=${br}")
      math(EXPR index "${index} + 1")
    endforeach()
    zorv_embed_write_sources("${ARG_NAME}" "${namespace}" "${out}" ${entries})
    # gcc's dependency scan does not see .incbin inputs.
    set_source_files_properties("${out}/assets.S" PROPERTIES OBJECT_DEPENDS "${compressed}")
    add_custom_target(${target}_${ARG_NAME}_brotli DEPENDS ${compressed})
    add_dependencies(${target} ${target}_${ARG_NAME}_brotli)
  endif()
  target_sources(${target} PRIVATE "${out}/assets.S" "${out}/assets.cpp")
  target_include_directories(${target} PRIVATE "${out}/include")
endfunction()
