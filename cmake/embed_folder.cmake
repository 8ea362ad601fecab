# Build-time embedding (cmake -P): compresses every file under FOLDER with BROTLI and writes the
# sources that link them in, into OUT, for the table NAME. Used for folders whose files are made
# by the build itself, so their names are not known when CMake configures.
foreach(variable FOLDER OUT NAME NAMESPACE BROTLI)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "embed_folder.cmake needs -D${variable}=…")
  endif()
endforeach()
include("${CMAKE_CURRENT_LIST_DIR}/embed_sources.cmake")

file(GLOB_RECURSE files LIST_DIRECTORIES false "${FOLDER}/*")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "nothing to embed in ${FOLDER}")
endif()
file(REMOVE_RECURSE "${OUT}/br")
file(MAKE_DIRECTORY "${OUT}/br")
set(entries "")
set(index 0)
foreach(file IN LISTS files)
  file(RELATIVE_PATH relative "${FOLDER}" "${file}")
  set(br "${OUT}/br/${index}.br")
  execute_process(COMMAND "${BROTLI}" -q 11 -f -o "${br}" "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "brotli failed on ${file}")
  endif()
  list(APPEND entries "${relative}=${br}")
  math(EXPR index "${index} + 1")
endforeach()
zorv_embed_write_sources("${NAME}" "${NAMESPACE}" "${OUT}" ${entries})
# The assembler file names the same .br files even when their content changed: touch it so its
# object is built again.
file(TOUCH "${OUT}/assets.S")
