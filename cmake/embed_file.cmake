# Turns one file into a C++ source defining `std::string_view SYMBOL()` that returns its bytes.
# Usage: cmake -DINPUT=file -DOUTPUT=file.cpp -DSYMBOL=name -P embed_file.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(([^,]*,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.
#include <string_view>

namespace caravell::embedded {
namespace {
constexpr char data[${byte_count} + 1] = {
    ${bytes}'\\0'};
} // namespace

std::string_view ${SYMBOL}() { return {data, ${byte_count}}; }
} // namespace caravell::embedded
")
