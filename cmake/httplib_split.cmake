# cpp-httplib defines its virtual functions in the header, so every file that includes it
# compiled the whole server and client again (about 15 s of compiler time each, in every build
# folder). Split at the two lines the library marks for that purpose: the declarations stay a
# header and the implementation becomes one source, its `inline` dropped, compiled once.
function(orvane_split_httplib source out_dir)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  set(border "// ----------------------------------------------------------------------------\n")
  string(LENGTH "${border}" border_length)
  string(FIND "${text}" "${border}" first)
  string(FIND "${text}" "${border}" last REVERSE)
  if(first EQUAL -1 OR first EQUAL last)
    message(FATAL_ERROR "${source} does not have the two lines that mark its implementation")
  endif()
  math(EXPR implementation_start "${first} + ${border_length}")
  math(EXPR implementation_length "${last} - ${implementation_start}")
  math(EXPR tail_start "${last} + ${border_length}")
  string(SUBSTRING "${text}" 0 ${first} head)
  string(SUBSTRING "${text}" ${implementation_start} ${implementation_length} implementation)
  string(SUBSTRING "${text}" ${tail_start} -1 tail)
  string(REPLACE "inline " "" implementation "${implementation}")
  orvane_write_if_changed(${out_dir}/httplib.h "${head}${tail}")
  orvane_write_if_changed(${out_dir}/httplib.cc
                          "#include \"httplib.h\"\n\nnamespace httplib {\n${implementation}} // namespace httplib\n")
endfunction()

# A file rewritten with the same text would rebuild everything that includes it.
function(orvane_write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} old)
    if(old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()
