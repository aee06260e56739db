// Names inside one archive that every system can extract side by side.
#pragma once

#include <string>
#include <vector>

namespace caravell::zip {

/// `wanted` names made safe to extract on Windows and macOS, and distinct, in their order.
/// What Windows refuses becomes "_": a device name's stem ("NUL.txt"), a reserved or control
/// character (the ":" of "C:x" or of an alternate data stream, and the backslash, which Windows
/// tools read as a folder separator that lets a name climb out of the extraction folder), a
/// trailing dot or space. Names are then compared as those systems' folders compare them
/// (ignoring letter case, composed and decomposed accents alike): the first keeps its name, a
/// later equal one becomes "NAME (2).EXT", "(3)", ..., never a name another entry wants as it
/// is. Linear in the number of names, however many of them collide.
std::vector<std::string> distinct_entry_names(const std::vector<std::string>& wanted);

} // namespace caravell::zip
