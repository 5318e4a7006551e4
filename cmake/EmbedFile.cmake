# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAME=<identifier> -P EmbedFile.cmake
#
# Writes a C++ source that defines the bytes of INPUT as
# vorn::status::embedded::<NAME> (unsigned char[]) and <NAME>Size
# (std::size_t), so that a file of the build machine travels inside the
# program on every platform.
file(READ "${INPUT}" _hex HEX)
string(LENGTH "${_hex}" _hex_length)
math(EXPR _size "${_hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
# Line breaks every 32 bytes keep the generated file readable by editors.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" _bytes "${_bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} by cmake/EmbedFile.cmake; do not edit.\n"
  "#include <cstddef>\n"
  "namespace vorn::status::embedded {\n"
  "extern const unsigned char ${NAME}[] = {\n${_bytes}0x00};\n"
  "extern const std::size_t ${NAME}Size = ${_size};\n"
  "}  // namespace vorn::status::embedded\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
