# zorv_embed_assets(<target> <folder> [NAME <identifier>])
#
# Compresses every file under <folder> with `brotli -q 11` at build time and links the results
# into <target> through `.incbin` in a generated assembler file (fast and read-only, where a C
# array of megabytes would take the compiler minutes). A generated header
# "embedded/<identifier>.hpp" declares zorv::shell::embedded::<identifier>(), the table of
# (path, compressed bytes) that zorv::shell serves from. Paths start with "/" and use the folder's
# own relative names. The file list is read at configure time and re-read when files come or go.
find_program(ZORV_BROTLI brotli REQUIRED)

function(zorv_embed_assets target folder)
  cmake_parse_arguments(ARG "" "NAME" "" ${ARGN})
  if(NOT ARG_NAME)
    set(ARG_NAME assets)
  endif()
  get_filename_component(folder "${folder}" ABSOLUTE)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/zorv_embed_${target}_${ARG_NAME}")
  file(MAKE_DIRECTORY "${out}/br" "${out}/include/embedded")
  file(GLOB_RECURSE files LIST_DIRECTORIES false CONFIGURE_DEPENDS "${folder}/*")
  list(SORT files)

  # Index-based symbol names: file names like a-b.js and a_b.js must not collide.
  set(asm ".section .rodata\n")
  set(table "")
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
    set(symbol "zorv_embed_${ARG_NAME}_${index}")
    string(APPEND asm ".balign 16\n.globl ${symbol}_begin\n.globl ${symbol}_end\n"
      "${symbol}_begin:\n.incbin \"${br}\"\n${symbol}_end:\n")
    string(APPEND table "    {\"/${relative}\", ${symbol}_begin, static_cast<std::size_t>(${symbol}_end - ${symbol}_begin)},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND asm ".section .note.GNU-stack,\"\",@progbits\n")

  set(declarations "")
  if(index GREATER 0)
    math(EXPR last "${index} - 1")
    foreach(i RANGE ${last})
      string(APPEND declarations "extern const unsigned char zorv_embed_${ARG_NAME}_${i}_begin[];\n"
        "extern const unsigned char zorv_embed_${ARG_NAME}_${i}_end[];\n")
    endforeach()
    set(table_body "static const zorv::shell::EmbeddedAsset table[] = {\n${table}};\n    return table;")
  else()
    set(table_body "return {};")
  endif()

  file(CONFIGURE OUTPUT "${out}/assets.S" CONTENT "${asm}")
  file(CONFIGURE OUTPUT "${out}/include/embedded/${ARG_NAME}.hpp" CONTENT
"#pragma once
#include <span>
#include \"shell/assets.hpp\"
namespace zorv::shell::embedded {
std::span<const EmbeddedAsset> ${ARG_NAME}();
}
")
  file(CONFIGURE OUTPUT "${out}/assets.cpp" CONTENT
"#include \"embedded/${ARG_NAME}.hpp\"
extern \"C\" {
${declarations}}
namespace zorv::shell::embedded {
std::span<const EmbeddedAsset> ${ARG_NAME}() {
    ${table_body}
}
}
")
  # gcc's dependency scan does not see .incbin inputs.
  set_source_files_properties("${out}/assets.S" PROPERTIES OBJECT_DEPENDS "${compressed}")
  add_custom_target(${target}_${ARG_NAME}_brotli DEPENDS ${compressed})
  add_dependencies(${target} ${target}_${ARG_NAME}_brotli)
  target_sources(${target} PRIVATE "${out}/assets.S" "${out}/assets.cpp")
  target_include_directories(${target} PRIVATE "${out}/include")
endfunction()
