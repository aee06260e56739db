// QR codes through libqrencode.
#include "sharing/devices/qr_matrix.hpp"

#include <cerrno>
#include <memory>
#include <new>
#include <qrencode.h>

namespace caravell::sharing {
namespace {

/// Lets libqrencode pick the smallest version that holds the data.
constexpr int smallest_version = 0;

struct QrCodeFree {
    void operator()(QRcode* code) const noexcept { QRcode_free(code); }
};

} // namespace

QrMatrix qr_matrix(std::string_view text) {
    const std::unique_ptr<QRcode, QrCodeFree> code(QRcode_encodeData(
        static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
        smallest_version, QR_ECLEVEL_M));
    if (!code) {
        if (errno == ENOMEM) {
            throw std::bad_alloc();
        }
        return {};
    }
    QrMatrix matrix{code->width, {}};
    const auto count =
        static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
    matrix.modules.reserve(count);
    // The lowest bit of each byte is the module's colour; the others describe its role.
    for (std::size_t i = 0; i < count; ++i) {
        matrix.modules += (code->data[i] & 1U) != 0 ? '1' : '0';
    }
    return matrix;
}

} // namespace caravell::sharing
