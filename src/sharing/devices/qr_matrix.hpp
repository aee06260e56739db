// QR codes as rows of dark and light modules, for a page to draw.
#pragma once

#include <string>
#include <string_view>

namespace caravell::sharing {

struct QrMatrix {
    /// Modules per side, without the quiet zone.
    int size = 0;
    /// size * size characters, row by row from the top left: '1' dark, '0' light.
    std::string modules;
};

/// `text` as bytes in a QR code of the smallest version that holds it at error correction
/// level M; size 0 and no modules when no version can hold it.
QrMatrix qr_matrix(std::string_view text);

} // namespace caravell::sharing
