# Probes of environment_docs (cmake/check_environment_docs.cmake): a small tree with the project's
# three READMEs, in which a file in each place of ui/ and scripts/ reads a variable no README names.
# The check must name it; what lies in installed packages or build output, a README, and a CMake
# option on a command line must not count; a variable a README names passes. Run once as a plain
# folder, once as a git checkout (what git lists, new files too).
#
#   cmake -DZORV_SOURCE_DIR=<project> -DWORK=<folder> -P environment_probe.cmake
cmake_minimum_required(VERSION 3.25)

set(check ${ZORV_SOURCE_DIR}/cmake/check_environment_docs.cmake)
set(tree ${WORK}/tree)
# The places, and the text that reads a variable there.
set(places
  "ui/e2e/helper.js=const x = process.env.ZORV_PROBE_A\;\n"
  "ui/e2e/sub/deeper.ts=export const x = process.env[\"ZORV_PROBE_B\"]\;\n"
  "ui/src/features/probe/probe.tsx=export const x = import.meta.env.ZORV_PROBE_C\;\n"
  "ui/probe.mjs=console.log(process.env.ZORV_PROBE_D)\;\n"
  "scripts/suites/60-probe=#!/usr/bin/env bash\necho \"\${ZORV_PROBE_E:-}\"\n")

# A tree the check passes: no table, nothing of src/ read, one variable named and read, and
# names in what does not count.
function(clean_tree)
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree}/src)
  file(WRITE ${tree}/README.md "# Probe\n")
  file(WRITE ${tree}/tests/README.md "# Tests\n")
  file(WRITE ${tree}/ui/README.md "# Page\n\n`ZORV_NAMED` says where.\nA README names `ZORV_IN_README` only here.\n")
  file(WRITE ${tree}/ui/e2e/named.ts "export const where = process.env.ZORV_NAMED\;\n")
  file(WRITE ${tree}/ui/node_modules/some-package/index.js "module.exports = process.env.ZORV_INSTALLED\;\n")
  file(WRITE ${tree}/ui/dist/assets/index.js "console.log(process.env.ZORV_BUILT)\;\n")
  file(WRITE ${tree}/ui/e2e/README.md "`ZORV_IN_README` only here.\n")
  file(WRITE ${tree}/scripts/build "cmake -S . -B build -DZORV_OPTION=ON\n")
  file(WRITE ${tree}/.gitignore "/ui/node_modules/\n/ui/dist/\n")
endfunction()

function(run_check expect_pass what)
  execute_process(COMMAND ${CMAKE_COMMAND} -DZORV_SOURCE_DIR=${tree} -P ${check}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect_pass AND NOT result EQUAL 0)
    message(FATAL_ERROR "environment_docs refused ${what}:\n${out}")
  endif()
  if(NOT expect_pass AND result EQUAL 0)
    message(FATAL_ERROR "environment_docs passed ${what}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

find_program(GIT git)
foreach(mode folder git)
  if(mode STREQUAL "git" AND NOT GIT)
    continue()
  endif()
  clean_tree()
  if(mode STREQUAL "git")
    execute_process(COMMAND ${GIT} init -q WORKING_DIRECTORY ${tree} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "git init failed in ${tree}")
    endif()
  endif()
  run_check(TRUE "the clean tree (${mode})")
  foreach(place IN LISTS places)
    string(FIND "${place}" "=" split)
    string(SUBSTRING "${place}" 0 ${split} path)
    math(EXPR rest "${split} + 1")
    string(SUBSTRING "${place}" ${rest} -1 text)
    string(REGEX MATCH "ZORV_PROBE_[A-Z]" name "${text}")
    file(WRITE ${tree}/${path} "${text}")
    run_check(FALSE "${path}, which reads ${name} (${mode})")
    if(NOT out MATCHES "${name} \\(read in ui/ or scripts/\\) is named in neither")
      message(FATAL_ERROR "environment_docs did not name ${name}, read in ${path} (${mode}):\n${out}")
    endif()
    if(out MATCHES "ZORV_(NAMED|INSTALLED|BUILT|IN_README|OPTION)")
      message(FATAL_ERROR "environment_docs named a variable that does not count (${mode}):\n${out}")
    endif()
    file(REMOVE ${tree}/${path})
  endforeach()
endforeach()
