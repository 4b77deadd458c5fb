# What the build makes from the one list of exported calls
# (include/kvo32t2_calls.h), besides the forwarders and declarations the
# compiler makes from it:
#   - the installed public header, each call's doc as a comment above its
#     prototype (kvo_write_header),
#   - the Linux version script that exports the calls and nothing else
#     (kvo_write_version_script),
#   - the Windows export list of undecorated names, and the decorated list the
#     import library is made from (kvo_write_def_files).
# Each reads the list's lines from kvo_call_lines (file(STRINGS), so a
# semicolon inside a doc stays in its line).

# Writes content to path only when it differs, so unchanged outputs keep their
# time stamps (no rebuild of what includes them).
function(kvo_write_if_changed path content)
  if(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${content}")
endfunction()

# Splits one KVO_CALL line into kvo_result, kvo_name, kvo_params, kvo_doc.
macro(kvo_parse_call line)
  if(NOT "${line}" MATCHES "^KVO_CALL\\(([^,]+), *([A-Za-z0-9_]+), *(\\([^)]*\\)), *\\([^)]*\\), *\"(.*)\"\\)$")
    message(FATAL_ERROR "kvo32t2_calls.h: cannot read the call: ${line}")
  endif()
  set(kvo_result "${CMAKE_MATCH_1}")
  set(kvo_name "${CMAKE_MATCH_2}")
  set(kvo_params "${CMAKE_MATCH_3}")
  set(kvo_doc "${CMAKE_MATCH_4}")
endmacro()

# The bytes of arguments a __stdcall call of 32-bit Windows pops: 4 for each
# parameter (every parameter of the list is 32 bits wide there).
function(kvo_stdcall_bytes params out)
  if(params MATCHES "int64|uint64|double|long long")
    message(FATAL_ERROR "kvo32t2_calls.h: a parameter wider than 32 bits needs its own size here: ${params}")
  endif()
  if(params STREQUAL "(void)" OR params STREQUAL "()")
    set(${out} 0 PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "[^,]" "" commas "${params}")
  string(LENGTH "${commas}" n)
  math(EXPR bytes "(${n} + 1) * 4")
  set(${out} ${bytes} PARENT_SCOPE)
endfunction()

# Appends text to var as one C comment wrapped at 80 columns.
function(kvo_wrap_comment var text)
  set(width 76)
  set(out "${${var}}")
  set(lead "/* ")
  while(TRUE)
    string(LENGTH "${text}" len)
    if(len LESS_EQUAL width)
      string(APPEND out "${lead}${text} */\n")
      break()
    endif()
    math(EXPR probe "${width} + 1")
    string(SUBSTRING "${text}" 0 ${probe} head)
    string(FIND "${head}" " " cut REVERSE)
    if(cut LESS 1)
      string(FIND "${text}" " " cut)
      if(cut LESS 1)
        string(APPEND out "${lead}${text} */\n")
        break()
      endif()
    endif()
    string(SUBSTRING "${text}" 0 ${cut} line)
    math(EXPR rest "${cut} + 1")
    string(SUBSTRING "${text}" ${rest} -1 text)
    string(APPEND out "${lead}${line}\n")
    set(lead "   ")
  endwhile()
  set(${var} "${out}" PARENT_SCOPE)
endfunction()

# The public header: include/kvo32t2.h with its block of list-made
# declarations replaced by one documented prototype per call, under the
# list's group titles (without the folder names, which concern only this tree).
function(kvo_write_header template calls_file output)
  file(READ "${template}" text)
  set(begin "#define KVO_CALL(result, name, params, args, doc) KVO_EXPORT result KVO_API name params;\n")
  set(end "#undef KVO_CALL\n")
  string(FIND "${text}" "${begin}" at)
  string(FIND "${text}" "${end}" stop)
  if(at LESS 0 OR stop LESS at)
    message(FATAL_ERROR "${template}: the block of declarations made from the list is missing")
  endif()
  string(SUBSTRING "${text}" 0 ${at} head)
  string(LENGTH "${end}" end_len)
  math(EXPR tail_at "${stop} + ${end_len}")
  string(SUBSTRING "${text}" ${tail_at} -1 tail)

  file(STRINGS "${calls_file}" lines REGEX "^(KVO_CALL\\(|/\\* .* \\([a-z0-9_]+/\\) \\*/$)")
  set(body "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^/\\* (.*) \\([a-z0-9_]+/\\) \\*/$")
      string(APPEND body "\n/* ---- ${CMAKE_MATCH_1} ---- */\n\n")
    else()
      kvo_parse_call("${line}")
      kvo_wrap_comment(body "${kvo_doc}")
      set(proto "KVO_EXPORT ${kvo_result} KVO_API ${kvo_name}${kvo_params};")
      string(LENGTH "${proto}" len)
      if(len GREATER 80)
        # One parameter a line.
        string(REPLACE "(" "(\n    " proto "${proto}")
        string(REPLACE ", " ",\n    " proto "${proto}")
      endif()
      string(APPEND body "${proto}\n\n")
    endif()
  endforeach()
  kvo_write_if_changed("${output}" "${head}${body}${tail}")
endfunction()

# The Linux version script: the calls are global, every other symbol local.
function(kvo_write_version_script output)
  set(script "{\n  global:\n")
  foreach(line IN LISTS kvo_call_lines)
    kvo_parse_call("${line}")
    string(APPEND script "    ${kvo_name};\n")
  endforeach()
  string(APPEND script "  local:\n    *;\n};\n")
  kvo_write_if_changed("${output}" "${script}")
endfunction()

# The Windows export lists: link_def names the undecorated exports the DLL is
# linked with (Name=Name@N, so ld resolves the __stdcall symbol without a
# warning); import_def lists the decorated names Name@N, from which dlltool
# (-k: the import is by the undecorated name) makes the MinGW import library
# and MSVC's lib /def /machine:x86 makes kvo32t2.lib.
function(kvo_write_def_files link_def import_def)
  set(link "LIBRARY kvo32t2.dll\nEXPORTS\n")
  set(import "LIBRARY kvo32t2.dll\nEXPORTS\n")
  foreach(line IN LISTS kvo_call_lines)
    kvo_parse_call("${line}")
    kvo_stdcall_bytes("${kvo_params}" bytes)
    string(APPEND link "  ${kvo_name}=${kvo_name}@${bytes}\n")
    string(APPEND import "  ${kvo_name}@${bytes}\n")
  endforeach()
  kvo_write_if_changed("${link_def}" "${link}")
  kvo_write_if_changed("${import_def}" "${import}")
endfunction()
