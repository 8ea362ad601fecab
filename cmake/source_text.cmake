# The files of src/ the build's checks read, and their text as the compiler reads it. The include
# check (check_includes.cmake) and the namespace check (check_namespaces.cmake) both read through
# here, so a spelling the compiler takes is never one only one of them sees.

# Every file under `src`, whatever its name, sorted. Each check passes over those it can't place
# (main.cpp belongs to no folder).
function(zorv_source_files src out)
  file(GLOB_RECURSE files LIST_DIRECTORIES false ${src}/*)
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# The text of `file` with a "\n" in front, so every line, the first too, starts after one. What the
# compiler takes as a blank reads as one: a form feed, a vertical tab and a NUL byte (also in a
# comment, where it is silent); a carriage return, alone or before a newline, ends a line; a UTF-8
# byte-order mark at the start is dropped. For CMake's lists a semicolon reads ",", and brackets
# and backslashes read as blanks.
function(zorv_read_source file out)
  file(READ ${file} text)

  # CMake's string operations stop at a NUL, but finding one and taking pieces around it don't.
  # Pieces of a few KiB keep a long run of them (a binary file) from copying the whole text per NUL.
  string(JSON nul GET [=[["\u0000"]]=] 0)
  string(FIND "${text}" "${nul}" at)
  if(at GREATER -1)
    string(LENGTH "${text}" size)
    set(blanked "")
    foreach(start RANGE 0 ${size} 4096)
      string(SUBSTRING "${text}" ${start} 4096 piece)
      string(FIND "${piece}" "${nul}" at)
      while(at GREATER -1)
        string(SUBSTRING "${piece}" 0 ${at} before)
        math(EXPR at "${at} + 1")
        string(SUBSTRING "${piece}" ${at} -1 piece)
        string(APPEND blanked "${before} ")
        string(FIND "${piece}" "${nul}" at)
      endwhile()
      string(APPEND blanked "${piece}")
    endforeach()
    set(text "${blanked}")
  endif()

  string(ASCII 239 187 191 mark)
  string(SUBSTRING "${text}" 0 3 start)
  if(start STREQUAL mark)
    string(SUBSTRING "${text}" 3 -1 text)
  endif()

  string(ASCII 12 form_feed)
  string(ASCII 11 vertical_tab)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\r" "\n" text "${text}")
  string(REPLACE ";" "," text "${text}")
  foreach(blank "${form_feed}" "${vertical_tab}" "[" "]" "\\")
    string(REPLACE "${blank}" " " text "${text}")
  endforeach()
  set(${out} "\n${text}" PARENT_SCOPE)
endfunction()
