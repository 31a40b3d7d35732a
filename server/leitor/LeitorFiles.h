#pragma once

#include "server/pages/StaticFile.h"

#include <span>
#include <string_view>

namespace tallyra::pages {

// The camera's barcode reader for the collector's pages: leitor.js, the worker that runs the
// WebAssembly reader, the reader itself (zxing/, from the npm package pinned in
// server/leitor/package-lock.json) and a page to try a camera (teste.html). Made when the
// program was built; served under kLeitorPath.
std::span<const StaticFile> leitorFiles();

inline constexpr std::string_view kLeitorPath = "/coletor/leitor/";

// The worker compiles the WebAssembly reader: its reply's policy must allow that
// ('wasm-unsafe-eval'), a policy the pages that use the reader themselves do not need.
inline constexpr std::string_view kLeitorTrabalho = "leitor-trabalho.js";

} // namespace tallyra::pages
