#pragma once

#include <QString>

class QWidget;

namespace tallyra::collector {

class FilaAlteracoes;
class TPergunta;
struct Alteracao;

// The question a price refused over another price asks: "O preço foi alterado para 13,50
// enquanto você estava sem rede. Manter 14,00?", with "Manter" (the person's price is sent
// again, based on the price the server holds) and "Descartar" (the server's price stays).
class TConflitoPreco final {
public:
    static QString texto(const Alteracao& alteracao);

    // Asks over `sobre` (window-modal, not blocking) and does what the person chose with the
    // queue. Answers the box, open until the person chooses; it deletes itself then.
    static TPergunta* perguntar(QWidget* sobre, const Alteracao& alteracao, FilaAlteracoes& fila);
};

} // namespace tallyra::collector
