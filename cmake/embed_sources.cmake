# zorv_embed_write_sources(<name> <out> <entries...>): writes <out>/assets.S, which links each
# compressed file in with .incbin, and <out>/assets.cpp, the table of (path, bytes) the shell
# serves from. Entries are "<asset path>=<compressed file>" (split at the last "="). Shared by the
# configure-time and the build-time embedding.
function(zorv_embed_write_sources name out)
  # Index-based symbol names: file names like a-b.js and a_b.js must not collide.
  set(asm ".section .rodata\n")
  set(table "")
  set(declarations "")
  set(index 0)
  foreach(entry IN LISTS ARGN)
    string(FIND "${entry}" "=" split REVERSE)
    string(SUBSTRING "${entry}" 0 ${split} relative)
    math(EXPR rest "${split} + 1")
    string(SUBSTRING "${entry}" ${rest} -1 br)
    set(symbol "zorv_embed_${name}_${index}")
    string(APPEND asm ".balign 16\n.globl ${symbol}_begin\n.globl ${symbol}_end\n"
      "${symbol}_begin:\n.incbin \"${br}\"\n${symbol}_end:\n")
    string(APPEND table "    {\"/${relative}\", ${symbol}_begin, static_cast<std::size_t>(${symbol}_end - ${symbol}_begin)},\n")
    string(APPEND declarations "extern const unsigned char ${symbol}_begin[];\n"
      "extern const unsigned char ${symbol}_end[];\n")
    math(EXPR index "${index} + 1")
  endforeach()
  string(APPEND asm ".section .note.GNU-stack,\"\",@progbits\n")
  if(index GREATER 0)
    set(table_body "static const zorv::shell::EmbeddedAsset table[] = {\n${table}};\n    return table;")
  else()
    set(table_body "return {};")
  endif()
  file(CONFIGURE OUTPUT "${out}/assets.S" CONTENT "${asm}")
  file(CONFIGURE OUTPUT "${out}/assets.cpp" CONTENT
"#include \"embedded/${name}.hpp\"
extern \"C\" {
${declarations}}
namespace zorv::shell::embedded {
std::span<const EmbeddedAsset> ${name}() {
    ${table_body}
}
}
")
endfunction()
