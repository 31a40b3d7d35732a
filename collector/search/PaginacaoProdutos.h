#pragma once

#include "collector/data/PaginaProdutos.h"
#include "collector/data/Produto.h"

#include <optional>
#include <vector>

#include <QString>

namespace tallyra::collector {

class TProdutoListModel;

// The paging of the search list, without widgets: which page to ask for and when, what a
// page's arrival does to the rows (kept in the list's model), the retry row, and what to tell
// the person. The search screen asks it and shows its answers; a test or another face drives
// it with a model alone.
class PaginacaoProdutos final {
public:
    static inline const QString kErroCarga = QStringLiteral("Erro na carga dos produtos: ");
    static inline const QString kErroListar = QStringLiteral("Erro ao listar produto: ");
    static inline const QString kSemConexao = QStringLiteral("Sem conexão com o servidor");

    explicit PaginacaoProdutos(TProdutoListModel& linhas);

    // With the changes kept on the handheld, a search the server did not answer says so
    // briefly and the list keeps what it showed.
    void setManterSemConexao(bool manter) { m_manterSemConexao = manter; }

    // A page to ask for, unless one is on its way (nothing: a request then is dropped, not
    // queued). recomecar: the rows are emptied and the search starts again at page 1;
    // otherwise the page after the last one that arrived (a failed page's rows dropped first,
    // since they come again with it).
    std::optional<int> pedir(bool recomecar);

    // What the arrival of a page asked by pedir means for the screen.
    struct Chegada {
        bool sucesso = false;           // the page's rows are in
        bool servidorRespondeu = false; // a server answered
        bool servidorSemResposta = false;
        std::optional<QString> mensagem; // to tell the person
        std::optional<bool> semProdutos; // show (or hide) the "no product" picture
        bool pedirProxima = false;       // ask the next page at once (after this step)
        bool recomecar = false;          // a reload waited for this page: page 1 now
    };
    Chegada chegou(int pagina, PaginaProdutos recebida);

    // Whether the next page is due, told whether the list's third row from the end lies wholly
    // in view (a list shorter than three rows counts as such).
    bool proximaDevida(bool terceiraDoFimVisivel) const;

    // A reload of page 1 with the current search: true when it may start now; otherwise it
    // starts when the page on its way has arrived (chegou's recomecar).
    bool recarregar();
    // Whether the retry row's tap has a failed page to ask again.
    bool falhou() const { return m_falhou; }

    bool carregando() const { return m_carregando; }
    int ultimaPagina() const { return m_ultimaPagina; }
    bool fimDaLista() const { return m_fimDaLista; }

private:
    TProdutoListModel& m_linhas;
    bool m_manterSemConexao = false;
    int m_ultimaPagina = 0;
    bool m_carregando = false;
    bool m_fimDaLista = false;
    bool m_falhou = false;
    // Rows the list had before the page that failed: a retry starts from there again.
    int m_linhasAntesDaFalha = 0;
    // A reload asked while a page was on its way runs when it has arrived.
    bool m_recarregarDepois = false;
    // The rows shown before a new search emptied the list: back when the server is not reached.
    std::vector<Produto> m_anteriores;
};

} // namespace tallyra::collector
