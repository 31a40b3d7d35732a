#include "server/pages/StaticFile.h"

#include <string>

namespace tallyra::pages {

const StaticFile* findFile(std::span<const StaticFile> files, std::string_view path) {
    std::string wanted(path);
    if (wanted.empty() || wanted.back() == '/')
        wanted += "index.html";
    // Only exact names of the set match, so "..", "%2e" or a doubled slash find nothing.
    for (const StaticFile& file : files) {
        if (file.path == wanted)
            return &file;
    }
    return nullptr;
}

} // namespace tallyra::pages
