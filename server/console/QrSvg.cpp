#include "server/console/QrSvg.h"

#include "server/text/Base64.h"

#include <cstddef>
#include <memory>

#include <qrencode.h>

namespace tallyra::console {

namespace {

constexpr int kQuietZone = 4;

struct QrCodeDeleter {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

} // namespace

std::string qrSvg(const std::string& text) {
    if (text.empty())
        return {};
    // Version 0 asks for the smallest version that holds the text; the 8-bit hint only covers
    // characters outside the numeric and alphanumeric sets. Case matters in the text.
    const std::unique_ptr<QRcode, QrCodeDeleter> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1));
    if (!code || code->width <= 0)
        return {};

    const int modules = code->width;
    const std::string side = std::to_string(modules + 2 * kQuietZone);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + side + " " +
                      side + "\" width=\"" + side + "\" height=\"" + side +
                      "\" shape-rendering=\"crispEdges\"><rect width=\"" + side + "\" height=\"" +
                      side + "\" fill=\"#fff\"/><path fill=\"#000\" d=\"";
    // Each run of dark modules in a row is one rectangle.
    for (int row = 0; row < modules; ++row) {
        const unsigned char* cells = code->data + static_cast<std::ptrdiff_t>(row) * modules;
        for (int column = 0; column < modules;) {
            // Bit 0 of each cell tells a dark module; the other bits describe its role.
            if (!(cells[column] & 0x01)) {
                ++column;
                continue;
            }
            int end = column;
            while (end < modules && (cells[end] & 0x01))
                ++end;
            const std::string run = std::to_string(end - column);
            svg += "M" + std::to_string(column + kQuietZone) + " " +
                   std::to_string(row + kQuietZone) + "h" + run + "v1h-" + run + "z";
            column = end;
        }
    }
    svg += "\"/></svg>";
    return svg;
}

std::string qrDataUrl(const std::string& text) {
    const std::string svg = qrSvg(text);
    return svg.empty() ? std::string()
                       : "data:image/svg+xml;base64," + tallyra::text::encodeBase64(svg);
}

} // namespace tallyra::console
