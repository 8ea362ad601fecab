# One probe of the layer checks (tests/layers): a copy of the project in fixture/ with one breach
# added is configured and built, and the probe passes when the checks then refuse it with every
# message expected, each naming what the breach reached. Every breach compiles and links: the
# checks read what the build made, never the sources' text. "clean" adds nothing and must pass.
#
#   cmake -DPROBE=<name> -DZORV_SOURCE_DIR=<project> -DWORK=<folder> -DCHECKER=<zorv-layer-check>
#         [-DFILE_CHECKER=<zorv-file-writers-check>] [-DCXX=<compiler>] -P layer_probe.cmake
#
# In the fixture capes/ (layer 2) may use low/, skins/, accounts/ and core/, but not packs/ (its
# own layer, no edge) or app/ (layer 3). A probe writes files into the copy, and CMake into its
# probe.cmake (read after zorv_check_layers) or tests/CMakeLists.txt.
cmake_minimum_required(VERSION 3.25)

set(source ${WORK}/source)
file(REMOVE_RECURSE ${WORK})
file(COPY ${CMAKE_CURRENT_LIST_DIR}/fixture/ DESTINATION ${source})
# probe_file(<path> <text>...): the texts, joined, as the copy's file (C++ keeps its semicolons).
function(probe_file path)
  set(text "")
  math(EXPR last "${ARGC} - 1")
  foreach(index RANGE 1 ${last})
    string(APPEND text "${ARGV${index}}")
  endforeach()
  file(WRITE ${source}/${path} "${text}")
endfunction()

# Bytes the compiler reads as blanks or line ends.
string(ASCII 239 187 191 byte_order_mark)
string(ASCII 12 form_feed)
string(ASCII 11 vertical_tab)
string(JSON nul GET [=[["\u0000"]]=] 0)
# What capes/ may not use, and what the checks say of it.
set(packs_header "src/packs/packs\\.hpp, a header of zorv_packs, which zorv_capes does not link: zorv_packs is of zorv_capes's own layer \\(2\\) and no listed edge leads from \"capes\" to \"packs\"")
set(app_header "src/app/app\\.hpp, a header of zorv_app, which zorv_capes does not link: zorv_app is of layer 3, above zorv_capes's 2")
set(uses_packs "zorv_capes: src/capes/use_packs\\.cpp uses zorv::packs::packs\\(\\) of zorv_packs, which zorv_capes does not link")
set(links_packs "zorv_capes links zorv_packs.*: zorv_packs is of zorv_capes's own layer \\(2\\) and no listed edge leads from \"capes\" to \"packs\"")
set(in_packs_namespace "which is not in zorv::capes: a folder's code lives in its own namespace")
# capes/ calling packs/ with no include to see: the symbol tables show it.
string(CONCAT use_packs "/* declared here, so no include shows the use */ namespace zorv::packs { int packs(); }\n"
                        "namespace zorv::capes { int use_packs() { return zorv::packs::packs(); } }\n")

set(expected "")
set(unexpected "")
set(checker ${CHECKER})
if(PROBE STREQUAL "clean")
elseif(PROBE STREQUAL "absolute_include")
  probe_file(src/capes/absolute.cpp "#include \"${source}/src/packs/packs.hpp\"\n")
  set(expected "src/capes/absolute\\.cpp read ${packs_header}")
elseif(PROBE STREQUAL "bracket_include")
  # Through the link in capes' own include root: capes/.. is src/.
  probe_file(src/capes/bracket.cpp "#include <capes/../app/app.hpp>\n")
  set(expected "src/capes/bracket\\.cpp read ${app_header}")
elseif(PROBE STREQUAL "bracket_include_in_header")
  probe_file(src/capes/bracket.hpp "#pragma once\n#include <capes/../packs/packs.hpp>\n")
  probe_file(src/capes/bracket.cpp "#include \"capes/bracket.hpp\"\n")
  set(expected "src/capes/bracket\\.cpp read ${packs_header}")
elseif(PROBE STREQUAL "inc_include")
  probe_file(src/capes/parts.inc "#include \"../packs/packs.hpp\"\n")
  probe_file(src/capes/parts.cpp "#include \"capes/parts.inc\"\n")
  set(expected "src/capes/parts\\.cpp read ${packs_header}")
elseif(PROBE STREQUAL "include_after_comment")
  # Comments before and between a directive's words: one starts on a line above, one holds a byte
  # that is no printable text.
  string(ASCII 1 control)
  probe_file(src/capes/commented.cpp "/* x */ #include \"../packs/packs.hpp\"\n#include /* x */ <capes/../app/app.hpp>\n"
             "/* a\n   b */ # /* ${control} */ include \"../app/app.hpp\"\n")
  set(expected "src/capes/commented\\.cpp read ${packs_header}" "src/capes/commented\\.cpp read ${app_header}")
elseif(PROBE STREQUAL "include_by_macro")
  probe_file(src/capes/macro.cpp "#define PACKS_HEADER <capes/../packs/packs.hpp>\n#include PACKS_HEADER\n")
  set(expected "src/capes/macro\\.cpp read ${packs_header}")
elseif(PROBE STREQUAL "include_other_spelling")
  # The "%:" digraph stands for "#"; #include_next and #import include as well.
  probe_file(src/capes/spelled.cpp "%:include <capes/../packs/packs.hpp>\n")
  probe_file(src/capes/spelled_next.cpp "#include_next <capes/../app/app.hpp>\n")
  probe_file(src/capes/spelled_import.cpp "#import \"../packs/packs.hpp\"\n")
  set(expected "src/capes/spelled\\.cpp read ${packs_header}" "src/capes/spelled_next\\.cpp read ${app_header}"
               "src/capes/spelled_import\\.cpp read ${packs_header}")
elseif(PROBE STREQUAL "include_blank_bytes")
  # A byte-order mark starts a file; a NUL in a comment hides nothing after it; a form feed and a
  # vertical tab are blanks; a lone carriage return ends a // comment's line.
  probe_file(src/capes/after_mark.cpp "${byte_order_mark}#include \"../packs/packs.hpp\"\n")
  probe_file(src/capes/after_nul.cpp "/* ${nul} */\n#include \"../app/app.hpp\"\n")
  probe_file(src/capes/after_form_feed.cpp "${form_feed}#${vertical_tab}include${vertical_tab}\"../packs/packs.hpp\"\n")
  probe_file(src/capes/after_carriage_return.cpp "// x\r#include \"../app/app.hpp\"\n")
  set(expected "src/capes/after_mark\\.cpp read ${packs_header}" "src/capes/after_nul\\.cpp read ${app_header}"
               "src/capes/after_form_feed\\.cpp read ${packs_header}"
               "src/capes/after_carriage_return\\.cpp read ${app_header}")
elseif(PROBE STREQUAL "include_directory")
  probe_file(probe.cmake "target_include_directories(zorv_capes PRIVATE \${CMAKE_SOURCE_DIR}/src/packs)\n")
  probe_file(src/capes/plain.cpp "#include \"packs.hpp\"\n")
  set(expected "src/capes/plain\\.cpp read ${packs_header}")
elseif(PROBE STREQUAL "forced_include")
  probe_file(probe.cmake "target_compile_options(zorv_capes PRIVATE -include \${CMAKE_SOURCE_DIR}/src/packs/packs.hpp)\n")
  set(expected "src/capes/capes\\.cpp read ${packs_header}")
elseif(PROBE STREQUAL "generated_header")
  probe_file(probe.cmake "file(WRITE \${CMAKE_BINARY_DIR}/generated/probe.hpp \"#include \\\"\${CMAKE_SOURCE_DIR}/src/app/app.hpp\\\"\\n\")\n"
             "target_include_directories(zorv_capes PRIVATE \${CMAKE_BINARY_DIR}/generated)\n")
  probe_file(src/capes/generated.cpp "#include \"probe.hpp\"\n")
  set(expected "src/capes/generated\\.cpp read ${app_header}")
elseif(PROBE STREQUAL "source_outside_folder")
  probe_file(src/extra/probe.cpp "#include \"../app/app.hpp\"\n")
  probe_file(probe.cmake "target_sources(zorv_low PRIVATE \${CMAKE_SOURCE_DIR}/src/extra/probe.cpp)\n")
  set(expected "zorv_low compiles src/extra/probe\\.cpp, a file of src/ no library holds: a library compiles only the sources in its own folder \\(src/low/\\)"
               "zorv_low: src/extra/probe\\.cpp read src/app/app\\.hpp, a header of zorv_app, which zorv_low does not link: zorv_app is of layer 3, above zorv_low's 0")
elseif(PROBE STREQUAL "source_in_src_top")
  probe_file(src/probe.cpp "#include \"app/app.hpp\"\n")
  probe_file(probe.cmake "target_sources(zorv_low PRIVATE \${CMAKE_SOURCE_DIR}/src/probe.cpp)\n")
  set(expected "zorv_low compiles src/probe\\.cpp, a file of src/ no library holds"
               "zorv_low: src/probe\\.cpp read src/app/app\\.hpp, a header of zorv_app, which zorv_low does not link")
elseif(PROBE STREQUAL "source_through_folder_link")
  # A folder of low/ that is a link to one outside src/. Ninja logs a path through a link and up
  # again ("../") folded as text, so such a path names no file: it is refused too.
  probe_file(elsewhere/probe.cpp "#include \"${source}/src/app/app.hpp\"\nnamespace zorv::low { int elsewhere() { return 4; } }\n")
  probe_file(elsewhere/up.cpp "#include \"../src/app/app.hpp\"\n")
  file(CREATE_LINK ../../elsewhere ${source}/src/low/linked SYMBOLIC)
  probe_file(probe.cmake "target_sources(zorv_low PRIVATE \${CMAKE_SOURCE_DIR}/src/low/linked/probe.cpp\n"
             "  \${CMAKE_SOURCE_DIR}/src/low/linked/up.cpp)\n")
  set(expected "zorv_low compiles src/low/linked/probe\\.cpp, which lies outside src/low/"
               "zorv_low: elsewhere/probe\\.cpp read src/app/app\\.hpp, a header of zorv_app, which zorv_low does not link"
               "zorv_low: elsewhere/up\\.cpp read src/low/src/app/app\\.hpp, a path the build's log no longer finds")
elseif(PROBE STREQUAL "main_in_library")
  probe_file(probe.cmake "target_sources(zorv_low PRIVATE \${CMAKE_SOURCE_DIR}/src/main.cpp)\n")
  set(expected "zorv_low compiles src/main\\.cpp, a file of src/ no library holds"
               "zorv_low: src/main\\.cpp read src/app/app\\.hpp, a header of zorv_app, which zorv_low does not link"
               "zorv_low: src/main\\.cpp defines main, a name in no namespace")
elseif(PROBE STREQUAL "archive_member_added")
  # An object put into capes' archive after CMake made it.
  probe_file(elsewhere/extra.cpp "namespace zorv::capes { int extra() { return 5; } }\n")
  probe_file(probe.cmake "add_library(extra OBJECT \${CMAKE_SOURCE_DIR}/elsewhere/extra.cpp)\n"
             "add_dependencies(zorv_capes extra)\n"
             "add_custom_command(TARGET zorv_capes POST_BUILD COMMAND \${CMAKE_AR} r $<TARGET_FILE:zorv_capes> $<TARGET_OBJECTS:extra>)\n")
  set(expected "zorv_capes: its archive <build>/libzorv_capes\\.a holds extra\\.cpp\\.o, which the library neither compiles nor takes")
elseif(PROBE STREQUAL "alias_link")
  probe_file(probe.cmake "add_library(capes_alias ALIAS zorv_capes)\ntarget_link_libraries(zorv_low PRIVATE capes_alias)\n")
  set(expected "zorv_low links zorv_capes[ :].*zorv_capes is of layer 2, above zorv_low's 0")
elseif(PROBE STREQUAL "generator_expression_link")
  probe_file(probe.cmake "target_link_libraries(zorv_low PRIVATE \"$<1:zorv_capes>\")\n")
  set(expected "zorv_low links zorv_capes[ :].*zorv_capes is of layer 2, above zorv_low's 0")
elseif(PROBE STREQUAL "wrapper_link")
  probe_file(probe.cmake "add_library(capes_wrapper INTERFACE)\ntarget_link_libraries(capes_wrapper INTERFACE zorv_capes)\n"
             "target_link_libraries(zorv_low PRIVATE capes_wrapper)\n")
  set(expected "zorv_low links zorv_capes[ :].*zorv_capes is of layer 2, above zorv_low's 0")
elseif(PROBE STREQUAL "wrapper_generator_expression_link")
  # A static library passes its PRIVATE links on as $<LINK_ONLY:...>.
  probe_file(wrapper.cpp "int wrapper() { return 0; }\n")
  probe_file(probe.cmake "add_library(capes_inner INTERFACE)\ntarget_link_libraries(capes_inner INTERFACE \"$<1:zorv>_capes\")\n"
             "add_library(capes_wrapper STATIC \${CMAKE_SOURCE_DIR}/wrapper.cpp)\n"
             "target_link_libraries(capes_wrapper PRIVATE capes_inner)\ntarget_link_libraries(zorv_low PRIVATE capes_wrapper)\n")
  set(expected "zorv_low links zorv_capes[ :].*zorv_capes is of layer 2, above zorv_low's 0")
elseif(PROBE STREQUAL "link_option_target_file")
  probe_file(src/capes/use_packs.cpp "${use_packs}")
  probe_file(probe.cmake "target_link_options(zorv_capes INTERFACE $<TARGET_FILE:zorv_packs>)\n")
  set(expected "${uses_packs}" "The link of whatever links zorv_capes names libzorv_packs\\.a of zorv_packs in its flags")
elseif(PROBE STREQUAL "interface_link_option")
  probe_file(src/capes/use_packs.cpp "${use_packs}")
  probe_file(probe.cmake "set_property(TARGET zorv_capes APPEND PROPERTY INTERFACE_LINK_OPTIONS $<TARGET_FILE:zorv_packs>)\n")
  set(expected "${uses_packs}" "The link of whatever links zorv_capes names libzorv_packs\\.a of zorv_packs in its flags")
elseif(PROBE STREQUAL "object_library")
  # packs' sources compiled into low, which may define anything of its own namespace.
  probe_file(probe.cmake "add_library(packs_objects OBJECT \${CMAKE_SOURCE_DIR}/src/packs/packs.cpp)\n"
             "target_include_directories(packs_objects PRIVATE \${CMAKE_BINARY_DIR}/include-roots/packs\n"
             "  \${CMAKE_BINARY_DIR}/include-roots/low)\n"
             "target_link_libraries(zorv_low PRIVATE packs_objects)\n")
  set(expected "packs_objects compiles src/packs/packs\\.cpp, a source of zorv_packs: only zorv_packs compiles the sources in its folder"
               "zorv_low takes the object <build>/CMakeFiles/packs_objects\\.dir/src/packs/packs\\.cpp\\.o of packs_objects"
               "zorv_low: src/packs/packs\\.cpp read src/packs/packs\\.hpp, a header of zorv_packs, which zorv_low does not link"
               "zorv_low: src/packs/packs\\.cpp defines zorv::packs::packs\\(\\), which is not in zorv::low")
elseif(PROBE STREQUAL "target_objects")
  probe_file(src/capes/use_packs.cpp "${use_packs}")
  probe_file(probe.cmake "target_sources(zorv_capes PRIVATE $<TARGET_OBJECTS:zorv_packs>)\n")
  set(expected "zorv_capes takes the object <build>/CMakeFiles/zorv_packs\\.dir/src/packs/packs\\.cpp\\.o of zorv_packs"
               "${links_packs}" "zorv_capes: src/packs/packs\\.cpp defines zorv::packs::packs\\(\\), ${in_packs_namespace}")
elseif(PROBE STREQUAL "link_after_check")
  probe_file(src/capes/use_packs.cpp "${use_packs}")
  probe_file(probe.cmake "target_link_libraries(zorv_capes PRIVATE zorv_packs)\n")
  set(expected "zorv_capes links zorv_packs \\(probe\\.cmake:1 \\(target_link_libraries\\)\\): zorv_packs is of zorv_capes's own layer")
elseif(PROBE STREQUAL "link_in_tests")
  probe_file(src/capes/use_packs.cpp "${use_packs}")
  probe_file(tests/CMakeLists.txt "target_link_libraries(zorv_capes PRIVATE zorv_packs)\n")
  set(expected "zorv_capes links zorv_packs \\(tests/CMakeLists\\.txt:1 \\(target_link_libraries\\)\\): zorv_packs is of zorv_capes's own layer")
elseif(PROBE STREQUAL "deferred_link")
  probe_file(src/capes/use_packs.cpp "${use_packs}")
  probe_file(probe.cmake "cmake_language(DEFER CALL target_link_libraries zorv_capes PRIVATE zorv_packs)\n")
  set(expected "${links_packs}")
elseif(PROBE STREQUAL "namespace_spread")
  probe_file(src/capes/spread.cpp "namespace zorv ::\n  wrong {\nint a() { return 1; }\n}\n"
             "namespace zorv:: /* x */ other::inner { int b() { return 2; } }\n"
             "namespace zorv::inline v2 { int c() { return 3; } }\n")
  set(expected "src/capes/spread\\.cpp defines zorv::wrong::a\\(\\), ${in_packs_namespace}"
               "src/capes/spread\\.cpp defines zorv::other::inner::b\\(\\), ${in_packs_namespace}"
               "src/capes/spread\\.cpp defines zorv::v2::c\\(\\), ${in_packs_namespace}")
elseif(PROBE STREQUAL "namespace_blank_bytes")
  probe_file(src/capes/blanks.cpp "${byte_order_mark}namespace zorv::after_mark { int a() { return 1; } }\n/* ${nul} */\n"
             "${form_feed}namespace zorv::after_form_feed { int b() { return 2; } }\n"
             "namespace${vertical_tab}zorv::vertical_tab { int c() { return 3; } }\n"
             "// x\rnamespace zorv::after_carriage_return { int d() { return 4; } }\n")
  set(expected "defines zorv::after_mark::a\\(\\), ${in_packs_namespace}" "defines zorv::after_form_feed::b\\(\\),"
               "defines zorv::vertical_tab::c\\(\\)," "defines zorv::after_carriage_return::d\\(\\),")
elseif(PROBE STREQUAL "namespace_every_file")
  # Whatever a file's name, and in the namespace of a library capes may use: a definition, and an
  # inline function only the debug information tells from a copy of skins' own.
  probe_file(src/capes/parts.tcc "namespace zorv::skins { int a() { return 1; } }\n")
  probe_file(src/capes/parts.ipp "#include \"low/low.hpp\"\nnamespace zorv::skins { inline int b() { return low::low() + 1; } }\n")
  probe_file(src/capes/parts.cpp "#include \"capes/parts.tcc\"\n#include \"capes/parts.ipp\"\n"
             "namespace zorv::capes { int parts() { return skins::a() + skins::b(); } }\n")
  set(expected "src/capes/parts\\.cpp defines zorv::skins::a\\(\\), ${in_packs_namespace}"
               "src/capes/parts\\.cpp defines zorv::skins::b\\(\\), declared in src/capes/parts\\.ipp of zorv_capes, which is not in zorv::capes")
elseif(PROBE STREQUAL "namespace_without_debug_info")
  # The same inline function, in an object built without the debug information that would say it
  # is capes' own.
  probe_file(src/capes/parts.ipp "#include \"low/low.hpp\"\nnamespace zorv::skins { inline int b() { return low::low() + 1; } }\n")
  probe_file(src/capes/parts.cpp "#include \"capes/parts.ipp\"\nnamespace zorv::capes { int parts() { return skins::b(); } }\n")
  probe_file(probe.cmake "set_source_files_properties(\${CMAKE_SOURCE_DIR}/src/capes/parts.cpp PROPERTIES COMPILE_OPTIONS -g0)\n")
  set(expected "zorv_capes: src/capes/parts\\.cpp has no debug information, which names the file that declared each weak copy")
elseif(PROBE STREQUAL "namespace_macro_name")
  probe_file(src/capes/macro_name.cpp "#define NS zorv::packs\nnamespace NS { int probe() { return 1; } }\n")
  set(expected "src/capes/macro_name\\.cpp defines zorv::packs::probe\\(\\), ${in_packs_namespace}")
elseif(PROBE STREQUAL "namespace_macro")
  probe_file(src/capes/macro_open.cpp "#define OPEN(name) namespace zorv::name {\n#define CLOSE }\nOPEN(packs) int probe() { return 1; } CLOSE\n")
  set(expected "src/capes/macro_open\\.cpp defines zorv::packs::probe\\(\\), ${in_packs_namespace}")
elseif(PROBE STREQUAL "namespace_after_brace")
  probe_file(src/capes/after_brace.cpp "namespace zorv::capes { int fine() { return 0; } } namespace zorv::packs { int probe() { return 1; } }\n")
  set(expected "src/capes/after_brace\\.cpp defines zorv::packs::probe\\(\\), ${in_packs_namespace}")
elseif(PROBE STREQUAL "namespace_after_comment")
  probe_file(src/capes/after_comment.cpp "/* x */ namespace zorv::packs { int probe() { return 1; } }\n")
  set(expected "src/capes/after_comment\\.cpp defines zorv::packs::probe\\(\\), ${in_packs_namespace}")
elseif(PROBE STREQUAL "namespace_attribute")
  probe_file(src/capes/attribute.cpp "namespace [[gnu::visibility(\"default\")]] zorv { namespace packs { int before() { return 1; } } }\n"
             "namespace zorv __attribute__((visibility(\"default\"))) { namespace packs { int after() { return 2; } } }\n")
  set(expected "src/capes/attribute\\.cpp defines zorv::packs::before\\(\\), ${in_packs_namespace}"
               "src/capes/attribute\\.cpp defines zorv::packs::after\\(\\), ${in_packs_namespace}")
elseif(PROBE STREQUAL "namespace_extern_block")
  probe_file(src/capes/extern_block.cpp "extern \"C++\" { namespace zorv::packs { int probe() { return 1; } } }\n")
  set(expected "src/capes/extern_block\\.cpp defines zorv::packs::probe\\(\\), ${in_packs_namespace}")
elseif(PROBE STREQUAL "qualified_definition")
  # Declared ahead in packs' namespace, defined by its qualified name: no namespace opens around it.
  probe_file(src/capes/qualified.cpp "namespace zorv::packs { struct Probe; }\n"
             "struct zorv::packs::Probe { static int count(); virtual int size() const { return 1; } };\n"
             "int zorv::packs::Probe::count() { return Probe().size(); }\n")
  set(expected "src/capes/qualified\\.cpp defines zorv::packs::Probe::count\\(\\), ${in_packs_namespace}"
               "src/capes/qualified\\.cpp defines zorv::packs::Probe::size\\(\\) const, declared in src/capes/qualified\\.cpp of zorv_capes, which is not in zorv::capes")
elseif(PROBE STREQUAL "file_writer_spellings")
  # Each way to create, truncate, rename or remove a file outside the places docs/architecture.md
  # names, however spelled: a C call, a name given in assembler, a pointer taken, a function looked
  # up by name, std::filesystem, a file stream. The same calls in packs/, a named place, are not
  # refused.
  string(CONCAT writes "#include <dlfcn.h>\n#include <fcntl.h>\n#include <stdio.h>\n#include <unistd.h>\n"
                       "#include <filesystem>\n#include <fstream>\n"
                       "extern \"C\" int quiet_removal(const char*) __asm__(\"unlink\");\n"
                       "namespace zorv::capes {\n"
                       "int writes(const char* name) {\n"
                       "  std::error_code error;\n  std::filesystem::remove(name, error);\n"
                       "  std::ofstream out(name);\n"
                       "  int (*move)(const char*, const char*) = &::rename;\n"
                       "  return quiet_removal(name) + move(name, name) + reinterpret_cast<int (*)(const char*)>(dlsym(RTLD_DEFAULT, \"unlink\"))(name)\n"
                       "    + ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);\n}\n}\n")
  probe_file(src/capes/writes.cpp "${writes}")
  string(REPLACE "zorv::capes" "zorv::packs" packs_writes "${writes}")
  probe_file(src/packs/writes.cpp "${packs_writes}")
  set(checker ${FILE_CHECKER})
  set(written "zorv_capes: src/capes/writes\\.cpp calls")
  set(expected "${written} unlink, which removes a file: only src/fs/ and the places docs/architecture\\.md names"
               "${written} rename, which renames a file" "${written} dlsym, which looks a function up by its name"
               "${written} (__)?open(64)?(_2)?, which opens a file, which may create or truncate it"
               "${written} std::filesystem::remove\\(" "${written} std::basic_(ofstream|filebuf)<")
  set(unexpected "src/packs/writes")
else()
  message(FATAL_ERROR "no probe \"${PROBE}\"")
endif()

# The file API describes a build only when asked before CMake starts.
file(WRITE ${WORK}/build/.cmake/api/v1/query/codemodel-v2 "")
set(compiler "")
if(CXX)
  set(compiler -DCMAKE_CXX_COMPILER=${CXX})
endif()
# The time limits only stop a step that never ends; each takes a few seconds.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${source} -B ${WORK}/build -G Ninja ${compiler}
          -DZORV_MODULES=${ZORV_SOURCE_DIR}/cmake/modules.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 120)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "probe ${PROBE}: the fixture did not configure (${result}):\n${out}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK}/build -j 2
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 300)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "probe ${PROBE}: the fixture did not build (${result}), so the probe shows nothing:\n${out}")
endif()
execute_process(COMMAND ${checker} ${WORK}/build
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 120)
string(REPLACE "\n" " " flat "${out}")

if(expected STREQUAL "")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "probe ${PROBE}: the checks refused the clean fixture (${result}):\n${out}")
  endif()
  if(FILE_CHECKER)
    execute_process(COMMAND ${FILE_CHECKER} ${WORK}/build
      RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 120)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "probe ${PROBE}: the file rule's check refused the clean fixture (${result}):\n${out}")
    endif()
  endif()
  return()
endif()
foreach(message IN LISTS unexpected)
  if(flat MATCHES "${message}")
    message(FATAL_ERROR "probe ${PROBE}: expected the checks not to name \"${message}\", got:\n${out}")
  endif()
endforeach()
if(NOT result EQUAL 1)
  message(FATAL_ERROR "probe ${PROBE}: expected the checks to refuse it, but they ended with ${result}:\n${out}")
endif()
foreach(message IN LISTS expected)
  if(NOT flat MATCHES "${message}")
    message(FATAL_ERROR "probe ${PROBE}: expected the checks to say \"${message}\", got:\n${out}")
  endif()
endforeach()
