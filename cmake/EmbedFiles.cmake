# Writes a C++ source that holds files as byte arrays, so a program serves
# them without reading anything from disk.
#
#   cmake -DOUTPUT=out.cpp -DHEADER=server/WebFiles.h -DFILES="a;b" -P EmbedFiles.cmake
#
# Each file is known by its name without its directory. The output is
# rewritten only when its content changes, so an unchanged page costs no
# rebuild.

set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS FILES)
  get_filename_component(name ${file} NAME)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  # Lines of 16 bytes keep the generated file readable.
  string(REPEAT "[0-9a-f]" 32 line)
  string(REGEX REPLACE "(${line})" "\\1\n    " hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "constexpr char kFile${index}[] = {\n    ${bytes}'\\0'};\n")
  string(APPEND entries "      {\"${name}\", {kFile${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(content "// Made by cmake/EmbedFiles.cmake; do not edit.

#include \"${HEADER}\"

namespace nb {

namespace {

${arrays}
}  // namespace

std::span<const WebFile> WebFiles() noexcept {
  static constexpr WebFile kFiles[] = {
${entries}  };
  return kFiles;
}

}  // namespace nb
")

if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${content}")
