#pragma once

#include "collector/contagem/PaginaContagem.h"
#include "collector/contagem/PedidoContagem.h"
#include "collector/contagem/ResultadoContagem.h"
#include "collector/contagem/SessaoContagem.h"

#include <QString>

class Tdm;

namespace tallyra::collector {

// The stock count's calls to the service, through the data module (its client, credentials,
// number format and lock): each blocks the calling thread for one round trip (call it on a pool
// thread from the UI) and never raises; a refusal carries the server's own Portuguese text and
// its status. Entries and undos made on the count screen go through the queue instead; these
// are the questions and the entry sent at once.
class DadosContagem final {
public:
    // dm outlives this.
    explicit DadosContagem(Tdm& dm)
        : m_dm(&dm) {}

    // Whether a count is open, and which.
    SessaoContagem contagemAberta() const noexcept;
    // One entry: CODIGO (zero-padded) or CODBARRA, QTDE in the number format of the module,
    // LOCAL and ID_OPERACAO. ok with the product's count as the server holds it now.
    ResultadoContagem RegistrarContagem(const PedidoContagem& pedido) const noexcept;
    // Undoes one of this user's entries by its id; ok with the product's count afterwards.
    ResultadoContagem DesfazerContagem(const QString& idOperacao) const noexcept;
    // This user's entries in the open count, newest first, ten a page.
    PaginaContagem listarContagem(int pagina) const noexcept;

private:
    Tdm* m_dm;
};

} // namespace tallyra::collector
