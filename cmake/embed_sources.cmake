# zorv_embed_write_sources(<name> <namespace> <out> <entries...>): writes <out>/assets.S, which
# links each compressed file in with .incbin, and <out>/assets.cpp, the table of (path, bytes) the
# shell serves from, <namespace>::<name>(). Entries are "<asset path>=<compressed file>" (split at
# the last "="). Shared by the configure-time and the build-time embedding.
function(zorv_embed_write_sources name namespace out)
  # The bytes' bounds are variables of <namespace>, which the assembler names as C++ does
  # (_ZN <length><name>... E), so the target defines nothing outside its namespace.
  string(REPLACE "::" ";" parts "${namespace}")
  set(mangled "_ZN")
  foreach(part IN LISTS parts)
    string(LENGTH "${part}" length)
    string(APPEND mangled "${length}${part}")
  endforeach()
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
    set(symbol "${name}_${index}")
    foreach(bound begin end)
      string(LENGTH "${symbol}_${bound}" length)
      set(${bound} "${mangled}${length}${symbol}_${bound}E")
    endforeach()
    string(APPEND asm ".balign 16\n.globl ${begin}\n.globl ${end}\n${begin}:\n.incbin \"${br}\"\n${end}:\n")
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
namespace ${namespace} {
${declarations}
std::span<const zorv::shell::EmbeddedAsset> ${name}() {
    ${table_body}
}
}
")
endfunction()
