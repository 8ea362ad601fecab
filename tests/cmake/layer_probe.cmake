# One probe of the layer checks (cmake/modules.cmake, cmake/check_includes.cmake) or the namespace
# check (cmake/check_namespaces.cmake): a copy of the project in fixture/ with one breach added is
# configured, or run through the namespace check, and the probe passes when that stops with every
# message expected, each naming a way the breach is written; "clean" adds nothing and must pass
# both. The fixture is never built, so what the generate step says of it is not looked at. A probe
# writes `text` to `file` (and `text2` to `file2`).
#
#   cmake -DPROBE=<name> -DZORV_SOURCE_DIR=<project> -DWORK=<folder> [-DGENERATOR=<generator>] -P layer_probe.cmake
cmake_minimum_required(VERSION 3.25)

set(file "")
set(file2 "")
set(checks configure)
# Bytes the compiler reads as blanks or line ends, which the checks must read so too.
string(ASCII 239 187 191 byte_order_mark)
string(ASCII 12 form_feed)
string(ASCII 11 vertical_tab)
string(JSON nul GET [=[["\u0000"]]=] 0)
if(PROBE STREQUAL "clean")
  set(checks configure namespaces)
  set(expected "")
elseif(PROBE STREQUAL "absolute_include")
  set(file src/capes/absolute.cpp)
  set(text "#include \"/usr/include/stdio.h\"\n")
  set(expected "src/capes/absolute\\.cpp includes \"/usr/include/stdio\\.h\" by an absolute path")
elseif(PROBE STREQUAL "bracket_include")
  # zorv_capes reaches zorv_skins only through zorv_accounts' PUBLIC link.
  set(file src/capes/bracket.cpp)
  set(text "#include <skins/skins.hpp>\n")
  set(expected "src/capes/bracket\\.cpp includes <skins/skins\\.hpp> of zorv_skins, which zorv_capes does not link itself")
elseif(PROBE STREQUAL "bracket_include_in_header")
  set(file src/capes/capes.hpp)
  set(text "#pragma once\n#include <accounts/accounts.hpp>\n")
  set(expected "src/capes/capes\\.hpp includes <accounts/accounts\\.hpp> of zorv_accounts: zorv_capes links it PRIVATE")
elseif(PROBE STREQUAL "inc_include")
  set(file src/capes/parts.inc)
  set(text "#include \"../skins/skins.hpp\"\n")
  set(expected "src/capes/parts\\.inc includes \"\\.\\./skins/skins\\.hpp\": a relative path bypasses the include roots")
elseif(PROBE STREQUAL "include_after_comment")
  # Comments before and between a directive's words: one starts on a line above, one holds a byte
  # that is no printable text.
  set(file src/capes/commented.cpp)
  string(ASCII 1 control)
  string(CONCAT text "/* x */ #include \"../skins/skins.hpp\"\n#include /* x */ <skins/skins.hpp>\n"
           "/* a\n   b */ # /* ${control} */ include \"/usr/include/stdio.h\"\n")
  set(expected "src/capes/commented\\.cpp includes \"\\.\\./skins/skins\\.hpp\": a relative path"
               "src/capes/commented\\.cpp includes <skins/skins\\.hpp> of zorv_skins, which zorv_capes does not link itself"
               "src/capes/commented\\.cpp includes \"/usr/include/stdio\\.h\" by an absolute path")
elseif(PROBE STREQUAL "include_by_macro")
  set(file src/capes/macro.cpp)
  set(text "#define SKINS_HEADER <skins/skins.hpp>\n#include SKINS_HEADER\n")
  set(expected "src/capes/macro\\.cpp has an include the check cannot read: #include SKINS_HEADER")
elseif(PROBE STREQUAL "include_other_spelling")
  # The "%:" digraph stands for "#"; #include_next and #import include as well.
  set(file src/capes/spelled.hpp)
  set(text "%:include <skins/skins.hpp>\n#include_next \"skins/skins.hpp\"\n#import \"../skins/skins.hpp\"\n")
  set(expected "src/capes/spelled\\.hpp includes <skins/skins\\.hpp> of zorv_skins: zorv_capes does not link it"
               "src/capes/spelled\\.hpp includes \"skins/skins\\.hpp\" of zorv_skins: zorv_capes does not link it"
               "src/capes/spelled\\.hpp includes \"\\.\\./skins/skins\\.hpp\": a relative path")
elseif(PROBE STREQUAL "include_blank_bytes")
  # A byte-order mark starts the file; a NUL in a comment hides nothing after it; a lone carriage
  # return ends a line, a // comment's too.
  set(file src/capes/blanks.cpp)
  string(CONCAT text "${byte_order_mark}#include \"/after_mark.hpp\"\n/* ${nul} */\n"
           "${form_feed}#include \"/after_form_feed.hpp\"\n#${vertical_tab}include${vertical_tab}\"/vertical_tab.hpp\"\n"
           "// x\r#include \"/after_carriage_return.hpp\"\n${nul}#include \"/after_nul.hpp\"\n")
  set(expected "src/capes/blanks\\.cpp includes \"/after_mark\\.hpp\" by an absolute path"
               "src/capes/blanks\\.cpp includes \"/after_form_feed\\.hpp\" by an absolute path"
               "src/capes/blanks\\.cpp includes \"/vertical_tab\\.hpp\" by an absolute path"
               "src/capes/blanks\\.cpp includes \"/after_carriage_return\\.hpp\" by an absolute path"
               "src/capes/blanks\\.cpp includes \"/after_nul\\.hpp\" by an absolute path")
elseif(PROBE STREQUAL "alias_link")
  set(expected "zorv_low links zorv_capes through \"capes_alias\"")
elseif(PROBE STREQUAL "generator_expression_link")
  set(expected "zorv_low links \"\\$<1:zorv_capes>\", a generator expression")
elseif(PROBE STREQUAL "wrapper_link")
  set(expected "zorv_low links zorv_capes through \"capes_wrapper\"")
elseif(PROBE STREQUAL "wrapper_generator_expression_link")
  set(expected "zorv_low links \"\\$<1:zorv>_capes\" through \"capes_wrapper\", a generator expression")
elseif(PROBE STREQUAL "namespace_spread")
  set(checks namespaces)
  set(file src/capes/spread.hpp)
  string(CONCAT text "namespace zorv ::\n  wrong {\nint a();\n}\nnamespace zorv:: /* x */ other::inner { int b(); }\n"
           "namespace zorv::inline v2 { int c(); }\n")
  set(expected "src/capes/spread\\.hpp opens namespace zorv::wrong, but the code of capes/ lives in zorv::capes"
               "src/capes/spread\\.hpp opens namespace zorv::other::inner,"
               "src/capes/spread\\.hpp opens namespace zorv::v2,")
elseif(PROBE STREQUAL "namespace_blank_bytes")
  set(checks namespaces)
  set(file src/capes/blanks.hpp)
  string(CONCAT text "${byte_order_mark}namespace zorv::after_mark { int a(); }\n/* ${nul} */\n"
           "${form_feed}namespace zorv::after_form_feed { int b(); }\n"
           "namespace${vertical_tab}zorv::vertical_tab { int c(); }\n"
           "// x\rnamespace zorv::after_carriage_return { int d(); }\n${nul}namespace zorv::after_nul { int e(); }\n")
  set(expected "src/capes/blanks\\.hpp opens namespace zorv::after_mark,"
               "src/capes/blanks\\.hpp opens namespace zorv::after_form_feed,"
               "src/capes/blanks\\.hpp opens namespace zorv::vertical_tab,"
               "src/capes/blanks\\.hpp opens namespace zorv::after_carriage_return,"
               "src/capes/blanks\\.hpp opens namespace zorv::after_nul,")
elseif(PROBE STREQUAL "namespace_every_file")
  # The include check reads every file whatever its name, and so must this one.
  set(checks namespaces)
  set(file src/capes/parts.tcc)
  set(text "namespace zorv::skins { int a(); }\n")
  set(file2 src/net2/net.hpp)
  set(text2 "namespace zorv::net { int b(); }\n")
  set(expected "src/capes/parts\\.tcc opens namespace zorv::skins, but the code of capes/ lives in zorv::capes"
               "src/net2/net\\.hpp opens namespace zorv::net, but the code of net2/ lives in zorv::net2")
else()
  message(FATAL_ERROR "no probe \"${PROBE}\"")
endif()
if(NOT GENERATOR)
  set(GENERATOR "Unix Makefiles")
endif()

file(REMOVE_RECURSE ${WORK})
file(COPY ${CMAKE_CURRENT_LIST_DIR}/fixture/ DESTINATION ${WORK}/source)
if(file)
  file(WRITE ${WORK}/source/${file} "${text}")
endif()
if(file2)
  file(WRITE ${WORK}/source/${file2} "${text2}")
endif()
foreach(check IN LISTS checks)
  # The time limit only stops a check that never ends; each takes well under a second.
  if(check STREQUAL "configure")
    execute_process(
      COMMAND ${CMAKE_COMMAND} -S ${WORK}/source -B ${WORK}/build -G ${GENERATOR} -DPROBE=${PROBE}
              -DZORV_MODULES=${ZORV_SOURCE_DIR}/cmake/modules.cmake
      RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 60)
    # What follows is the generate step's, which the fixture does not pass.
    string(FIND "${out}" "-- Configuring done" configured)
    set(stopped TRUE)
    if(configured GREATER -1)
      set(stopped FALSE)
      math(EXPR configured "${configured} + 19")
      string(SUBSTRING "${out}" 0 ${configured} out)
    endif()
  else()
    execute_process(
      COMMAND ${CMAKE_COMMAND} -DZORV_SOURCE_DIR=${WORK}/source -P ${ZORV_SOURCE_DIR}/cmake/check_namespaces.cmake
      RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 60)
    set(stopped TRUE)
    if(result EQUAL 0)
      set(stopped FALSE)
    endif()
  endif()
  string(REGEX REPLACE "\n +" " " flat "${out}")

  if(NOT result MATCHES "^[0-9]+$")
    message(FATAL_ERROR "probe ${PROBE}: the ${check} check did not end (${result}):\n${out}")
  endif()
  if(expected STREQUAL "")
    if(stopped)
      message(FATAL_ERROR "probe ${PROBE}: the ${check} check refused the clean fixture:\n${out}")
    endif()
    continue()
  endif()
  if(NOT stopped)
    message(FATAL_ERROR "probe ${PROBE}: expected the ${check} check to stop, but it passed:\n${out}")
  endif()
  foreach(message IN LISTS expected)
    if(NOT flat MATCHES "${message}")
      message(FATAL_ERROR "probe ${PROBE}: expected the ${check} check to stop with \"${message}\", got:\n${out}")
    endif()
  endforeach()
endforeach()
