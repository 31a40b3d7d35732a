#pragma once

#include <ostream>

namespace tallyra::events {

struct QuadroContagem;

// The count's report as the journal's CSV (UTF-8 with a byte-order mark, ";" between fields,
// decimal comma, CR LF): one row per counted product in code order, then the codes no product
// has (description "CÓDIGO NÃO CADASTRADO" or "CÓDIGO DE BARRAS NÃO CADASTRADO", no expected
// stock), then the products never counted when the board holds them (their stock now as
// expected, nothing counted).
void writeContagemCsv(const QuadroContagem& quadro, std::ostream& out);

} // namespace tallyra::events
