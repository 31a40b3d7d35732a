#pragma once

#include "server/pages/StaticFile.h"

#include <span>

namespace tallyra::pages {

// The collector's pages, scripts, style sheet and service worker, made from server/coletor/web
// when the program was built; served under /coletor/ (index.html is the first page).
std::span<const StaticFile> coletorFiles();

} // namespace tallyra::pages
