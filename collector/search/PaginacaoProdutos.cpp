#include "collector/search/PaginacaoProdutos.h"

#include "collector/search/TProdutoListModel.h"

namespace tallyra::collector {

PaginacaoProdutos::PaginacaoProdutos(TProdutoListModel& linhas)
    : m_linhas(linhas) {}

std::optional<int> PaginacaoProdutos::pedir(bool recomecar) {
    if (m_carregando)
        return std::nullopt;
    if (recomecar) {
        m_ultimaPagina = 0;
        m_fimDaLista = false;
        m_anteriores.clear();
        if (m_manterSemConexao) {
            for (int i = 0; i < m_linhas.count(); ++i)
                m_anteriores.push_back(m_linhas.produto(i));
        }
        m_linhas.clear();
    } else if (m_falhou) {
        // The rows a broken page gave before its broken product come again with the page.
        m_linhas.truncate(m_linhasAntesDaFalha);
    }
    m_falhou = false;
    m_linhas.setRetryRow(false);
    m_carregando = true;
    return m_ultimaPagina + 1;
}

PaginacaoProdutos::Chegada PaginacaoProdutos::chegou(int pagina, PaginaProdutos recebida) {
    Chegada chegada;
    const int antes = m_linhas.count();
    const bool vazia = recebida.produtos.empty();
    m_linhas.append(std::move(recebida.produtos));
    m_carregando = false;
    chegada.recomecar = std::exchange(m_recarregarDepois, false);

    // A page that did not arrive says so behind the listing's prefix; a product that could
    // not be read, by the reader's text alone.
    std::optional<QString> erro = recebida.erroLeitura;
    if (!recebida.ok)
        erro = kErroListar + recebida.erro;
    chegada.servidorRespondeu = recebida.ok;
    chegada.servidorSemResposta = !recebida.ok && recebida.semConexao;
    if (chegada.servidorSemResposta && m_manterSemConexao) {
        // The list shows what it showed before the search; the search can be tried again.
        if (pagina == 1 && antes == 0 && !m_anteriores.empty()) {
            m_linhas.append(std::move(m_anteriores));
            m_anteriores.clear();
            m_falhou = false;
            // Those rows belong to the search before: no page of this one follows them.
            m_fimDaLista = true;
            chegada.semProdutos = false;
        } else {
            m_falhou = true;
            m_linhasAntesDaFalha = antes;
            m_linhas.setRetryRow(true);
        }
        chegada.mensagem = kSemConexao;
        return chegada;
    }
    if (erro) {
        // The rows read so far stay; the end of the list offers the page again. Nothing
        // retries by itself: an unreachable server gives one message, not a chain.
        m_falhou = true;
        m_linhasAntesDaFalha = antes;
        m_linhas.setRetryRow(true);
        chegada.mensagem = kErroCarga + *erro;
        return chegada;
    }
    chegada.sucesso = true;
    m_ultimaPagina = pagina;
    if (vazia)
        m_fimDaLista = true;
    chegada.semProdutos = m_linhas.count() == 0;
    // A page whose products were all listed already (by another barcode) grows nothing the
    // paging rule could see: the next page is due at once.
    chegada.pedirProxima = !vazia && m_linhas.count() == antes && m_linhas.umaLinhaPorProduto();
    return chegada;
}

bool PaginacaoProdutos::proximaDevida(bool terceiraDoFimVisivel) const {
    return !m_fimDaLista && !m_falhou && !m_carregando && terceiraDoFimVisivel;
}

bool PaginacaoProdutos::recarregar() {
    if (m_carregando) {
        m_recarregarDepois = true;
        return false;
    }
    return true;
}

} // namespace tallyra::collector
