# Holds what the READMEs tell a newcomer to what a fresh clone does:
#  - the page's build folder is named for every build folder scripts/build makes, under the folder
#    src/CMakeLists.txt builds the page into, in README.md and ui/README.md;
#  - a README command run from the test build's folder (build/…) comes after the command that makes
#    that build, in the same section;
#  - README.md's "What it does not do yet" lists what the launcher doesn't do, no test build's switch;
#  - ui/README.md names every preview switch ui/src/state/switches.ts reads;
#  - scripts/run and scripts/build say what they are doing before each step that takes a while.
# A difference fails with the file and what is wrong.
#
#   cmake -DZORV_SOURCE_DIR=<source> -P cmake/check_docs_paths.cmake
cmake_minimum_required(VERSION 3.25)
set(problems "")

# Brackets and semicolons would split CMake's lists: lines lose them.
function(read_lines path out)
  file(READ ${path} text)
  string(REGEX REPLACE "[][;]" "," text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# Group `group` of each match of `pattern` in `text`.
function(groups_of pattern group text out)
  string(REGEX MATCHALL "${pattern}" all "${text}")
  set(found "")
  foreach(item IN LISTS all)
    string(REGEX MATCH "${pattern}" matched "${item}")
    list(APPEND found "${CMAKE_MATCH_${group}}")
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

file(READ ${ZORV_SOURCE_DIR}/README.md readme)
file(READ ${ZORV_SOURCE_DIR}/ui/README.md ui_readme)

# The build folders, and where in each the page is built.
file(READ ${ZORV_SOURCE_DIR}/scripts/build build_script)
groups_of("\n *[a-z]+\\) +dir=([A-Za-z0-9_.-]+)" 1 "${build_script}" folders)
if(NOT folders)
  list(APPEND problems "scripts/build: no build folder (dir=…) found")
endif()
file(READ ${ZORV_SOURCE_DIR}/src/CMakeLists.txt src_cmake)
if(NOT src_cmake MATCHES "set\\(page_folder \\$\\{CMAKE_CURRENT_BINARY_DIR\\}/([A-Za-z0-9_.-]+)\\)")
  list(APPEND problems "src/CMakeLists.txt: no page_folder under its build folder")
endif()
set(page src/${CMAKE_MATCH_1}/)
foreach(folder IN LISTS folders)
  foreach(doc IN ITEMS README.md ui/README.md)
    if(doc STREQUAL "README.md")
      set(text "${readme}")
    else()
      set(text "${ui_readme}")
    endif()
    string(FIND "${text}" "`${folder}/${page}`" at)
    if(at EQUAL -1)
      list(APPEND problems "${doc} does not name `${folder}/${page}`, where scripts/build's ${folder}/ builds the page")
    endif()
  endforeach()
endforeach()

# Commands run from the test build's folder come after the command that makes it.
foreach(doc IN ITEMS README.md ui/README.md tests/README.md)
  read_lines(${ZORV_SOURCE_DIR}/${doc} lines)
  set(section "")
  set(built FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^#+ ")
      set(section "${line}")
      set(built FALSE)
    elseif(line MATCHES "^    (scripts/build test|scripts/test)( |$)")
      set(built TRUE)
    elseif(line MATCHES "^    (build/[^ ]+)" AND NOT built)
      list(APPEND problems "${doc}, \"${section}\": `${CMAKE_MATCH_1}` runs from the test build, and no `scripts/build test` before it makes that")
    endif()
  endforeach()
endforeach()

# What the launcher doesn't do: a switch a test build reads stands in for something it does.
read_lines(${ZORV_SOURCE_DIR}/README.md lines)
set(within FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^#+ ")
    set(within FALSE)
    if(line MATCHES "^#+ What it does not do")
      set(within TRUE)
    endif()
  elseif(within AND line MATCHES "`(ZORV_[A-Z0-9_]+)")
    list(APPEND problems "README.md, \"What it does not do yet\" names the switch `${CMAKE_MATCH_1}`: switches belong in tests/README.md")
  endif()
endforeach()

# The preview switches the page reads.
file(READ ${ZORV_SOURCE_DIR}/ui/src/state/switches.ts switches_code)
groups_of("(present|text|\\.get)\\(\"([a-z]+)\"\\)" 2 "${switches_code}" switches)
list(REMOVE_DUPLICATES switches)
if(NOT switches)
  list(APPEND problems "ui/src/state/switches.ts: no switch read found")
endif()
foreach(switch IN LISTS switches)
  if(NOT ui_readme MATCHES "`${switch}[`=]")
    list(APPEND problems "ui/README.md does not name the preview switch `${switch}`, which ui/src/state/switches.ts reads")
  endif()
endforeach()

# Each step of the scripts that takes a while is announced first (scripts/build announces its own).
foreach(script IN ITEMS scripts/run scripts/build)
  read_lines(${ZORV_SOURCE_DIR}/${script} lines)
  set(previous "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *(scripts/install-deps|cmake |exec )")
      if(NOT previous MATCHES "^ *(echo \"==> |step )")
        list(APPEND problems "${script}: `${line}` starts without saying what it does")
      endif()
    endif()
    if(NOT line MATCHES "^ *$")
      set(previous "${line}")
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "The READMEs and what a fresh clone does disagree:\n  ${text}")
endif()
