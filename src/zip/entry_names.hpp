// Names inside one archive that every system can extract side by side.
#pragma once

#include <string>
#include <vector>

namespace caravell::zip {

/// `wanted` names made distinct in their order, ignoring letter case as Windows and macOS do on
/// extraction: the first keeps its name, a later equal one becomes "NAME (2).EXT", "(3)", ...,
/// never a name that another entry wants as it is. A backslash becomes "_": Windows tools
/// would read it as a folder separator, letting a name climb out of the extraction folder.
std::vector<std::string> distinct_entry_names(const std::vector<std::string>& wanted);

} // namespace caravell::zip
