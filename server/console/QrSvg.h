#pragma once

#include <string>

namespace tallyra::console {

// The QR code of `text` as the window draws it (level L, mode chosen from the text, smallest
// version, mask by the penalty rules, a quiet zone of 4 modules) as an SVG image: one unit per
// module, (N + 8) × (N + 8) units for an N × N symbol, black on white, edges kept sharp when the
// browser scales it. Empty when `text` is empty or cannot be encoded.
std::string qrSvg(const std::string& text);

// The same as a data: address an <img> shows (the console's pages allow data: images).
std::string qrDataUrl(const std::string& text);

} // namespace tallyra::console
