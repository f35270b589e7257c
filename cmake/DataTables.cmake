# Tables kept as data files that other languages read too, written out as C++ at configure time into the
# generated folder (generated/<name>.inc, beside version.h). Each data file is a configure dependency, so an
# edited table regenerates at the next build; an unchanged one leaves the .inc untouched, so nothing recompiles.

# A C++ string literal of `text` in `out`: a raw literal, so quotes, backslashes and spaces stay as they are.
function(kelvara_cxx_literal out text)
  if(text MATCHES [[\)kelvara"]])
    message(FATAL_ERROR "A table value holds the raw-literal delimiter: ${text}")
  endif()
  set(${out} "R\"kelvara(${text})kelvara\"" PARENT_SCOPE)
endfunction()

# Writes `content` to generated/<name> when it differs from what is there.
function(kelvara_write_generated name content)
  set(file ${CMAKE_BINARY_DIR}/generated/${name})
  file(WRITE ${file}.new "${content}")
  configure_file(${file}.new ${file} COPYONLY)
  file(REMOVE ${file}.new)
endfunction()

# ---- Media types by extension (host/src/content/media-types.json) ----
# The content server's extension table, as its initialiser list: {"extension", "type"}, in the file's order. The
# file's other sections are for file servers without the content server's signature sniffer (tools/web/).
set(kelvara_media_types_json ${CMAKE_SOURCE_DIR}/host/src/content/media-types.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kelvara_media_types_json})
file(READ ${kelvara_media_types_json} kelvara_json)
string(JSON kelvara_count LENGTH "${kelvara_json}" extensions)
set(kelvara_text "// Generated from host/src/content/media-types.json (\"extensions\") by cmake/DataTables.cmake.\n")
math(EXPR kelvara_last "${kelvara_count} - 1")
foreach(i RANGE ${kelvara_last})
  string(JSON kelvara_extension MEMBER "${kelvara_json}" extensions ${i})
  string(JSON kelvara_type GET "${kelvara_json}" extensions ${kelvara_extension})
  kelvara_cxx_literal(kelvara_extension "${kelvara_extension}")
  kelvara_cxx_literal(kelvara_type "${kelvara_type}")
  string(APPEND kelvara_text "{${kelvara_extension}, ${kelvara_type}},\n")
endforeach()
kelvara_write_generated(media_types.inc "${kelvara_text}")

# ---- Range cases (tests/data/range-cases.json), for the content server's tests ----
# The file's size, then one RangeCase{name, header, status, first, length} per row. Rows with "ifRange" are left
# out: they are for the web edition's worker, which keeps validators; the content server has none, and the views
# send it no If-Range.
set(kelvara_range_cases_json ${CMAKE_SOURCE_DIR}/tests/data/range-cases.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kelvara_range_cases_json})
file(READ ${kelvara_range_cases_json} kelvara_json)
string(JSON kelvara_size GET "${kelvara_json}" size)
string(JSON kelvara_count LENGTH "${kelvara_json}" cases)
set(kelvara_text "// Generated from tests/data/range-cases.json by cmake/DataTables.cmake.\n")
string(APPEND kelvara_text "constexpr std::size_t range_file_size = ${kelvara_size};\n")
string(APPEND kelvara_text "const RangeCase range_cases[] = {\n")
math(EXPR kelvara_last "${kelvara_count} - 1")
foreach(i RANGE ${kelvara_last})
  string(JSON kelvara_if_range ERROR_VARIABLE kelvara_no_if_range GET "${kelvara_json}" cases ${i} ifRange)
  if(NOT kelvara_no_if_range)
    continue()
  endif()
  set(kelvara_row "")
  foreach(field IN ITEMS name range status first length)
    string(JSON kelvara_value ERROR_VARIABLE kelvara_missing GET "${kelvara_json}" cases ${i} ${field})
    if(kelvara_missing)
      if(field MATCHES "^(first|length)$")
        set(kelvara_value 0)  # a 416 row sends no bytes
      else()
        message(FATAL_ERROR "${kelvara_range_cases_json}: case ${i} has no \"${field}\"")
      endif()
    endif()
    if(field STREQUAL "name" AND NOT kelvara_value MATCHES "^[A-Za-z0-9_]+$")
      message(FATAL_ERROR "${kelvara_range_cases_json}: \"${kelvara_value}\" is no test name (letters, digits, _)")
    endif()
    if(field STREQUAL "name")
      set(kelvara_value "\"${kelvara_value}\"")
    elseif(field STREQUAL "range")
      kelvara_cxx_literal(kelvara_value "${kelvara_value}")
    endif()
    if(NOT kelvara_row STREQUAL "")
      string(APPEND kelvara_row ", ")
    endif()
    string(APPEND kelvara_row "${kelvara_value}")
  endforeach()
  string(APPEND kelvara_text "    RangeCase{${kelvara_row}},\n")
endforeach()
string(APPEND kelvara_text "};\n")
kelvara_write_generated(range_cases.inc "${kelvara_text}")
