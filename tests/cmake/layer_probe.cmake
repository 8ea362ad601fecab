# One probe of the layer checks (cmake/modules.cmake, cmake/check_includes.cmake): a copy of the
# project in fixture/ with one breach added is configured, and the probe passes when the configure
# step stops with the message that names it; "clean" adds nothing and must configure. The fixture
# is never built, so what the generate step says of it is not looked at.
#
#   cmake -DPROBE=<name> -DZORV_SOURCE_DIR=<project> -DWORK=<folder> [-DGENERATOR=<generator>] -P layer_probe.cmake
cmake_minimum_required(VERSION 3.25)

set(file "")
if(PROBE STREQUAL "clean")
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
elseif(PROBE STREQUAL "alias_link")
  set(expected "zorv_low links zorv_capes through \"capes_alias\"")
elseif(PROBE STREQUAL "generator_expression_link")
  set(expected "zorv_low links \"\\$<1:zorv_capes>\", a generator expression")
elseif(PROBE STREQUAL "wrapper_link")
  set(expected "zorv_low links zorv_capes through \"capes_wrapper\"")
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
# The time limit only stops a check that never ends; the configure takes well under a second.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${WORK}/source -B ${WORK}/build -G ${GENERATOR} -DPROBE=${PROBE}
          -DZORV_MODULES=${ZORV_SOURCE_DIR}/cmake/modules.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 60)
# What follows is the generate step's, which the fixture does not pass.
string(FIND "${out}" "-- Configuring done" configured)
if(configured GREATER -1)
  math(EXPR configured "${configured} + 19")
  string(SUBSTRING "${out}" 0 ${configured} out)
endif()
string(REGEX REPLACE "\n +" " " flat "${out}")

if(NOT result MATCHES "^[0-9]+$")
  message(FATAL_ERROR "probe ${PROBE}: the configure did not end (${result}):\n${out}")
endif()
if(expected STREQUAL "")
  if(configured EQUAL -1)
    message(FATAL_ERROR "probe ${PROBE}: the clean fixture was refused:\n${out}")
  endif()
elseif(configured GREATER -1 OR NOT flat MATCHES "${expected}")
  message(FATAL_ERROR "probe ${PROBE}: expected the configure to stop with \"${expected}\", got:\n${out}")
endif()
