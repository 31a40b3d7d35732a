/*
 * Shortens UTF-8 text in one pass, counting only the bytes that start a character.
 */
#include "server/text/Excerpt.h"

namespace tallyra::text {

std::string excerpt(std::string_view value, std::size_t maxCharacters) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if ((static_cast<unsigned char>(value[i]) & 0xC0) == 0x80)
            continue; // inside a sequence
        // True at the start of the character after the last one allowed, so text of exactly
        // maxCharacters comes back whole.
        if (characters++ == maxCharacters)
            return std::string(value.substr(0, i)) + "…";
    }
    return std::string(value);
}

} // namespace tallyra::text
