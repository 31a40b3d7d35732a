#pragma once

#include <span>
#include <string_view>

namespace tallyra::pages {

// A file built into the program, served as it is.
struct StaticFile {
    std::string_view path; // relative to where its set is served, with '/': "img/menu.png"
    std::string_view contentType;
    std::string_view body;
    // The body gzipped when the build made it so (files the HTTP library does not compress
    // itself, the WebAssembly reader); empty otherwise.
    std::string_view gzipBody{};
};

// The shop's guide in Portuguese: its pages, pictures and style sheet, made from docs/guia when
// the program was built (index.html is its first page).
std::span<const StaticFile> guideFiles();

// The file of `files` at `path`; an empty path or one ending in '/' names that folder's
// index.html. Null when there is none: a path never leaves the set.
const StaticFile* findFile(std::span<const StaticFile> files, std::string_view path);

} // namespace tallyra::pages
