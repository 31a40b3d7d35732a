#pragma once

#include "server/pages/StaticFile.h"

#include <span>

namespace tallyra::pages {

// The console's pages, scripts and style sheets, made from server/console/web when the program
// was built; served under /console/ (index.html is the first page).
std::span<const StaticFile> consoleFiles();

} // namespace tallyra::pages
