#include "server/contagem/ContagemPainel.h"

#include "server/db/Query.h"

namespace tallyra::events {

namespace {

LinhaContagem fromCatalogue(const ProdutoNaoContado& p) {
    LinhaContagem l;
    l.codigo = p.codigo;
    l.descricao = p.descricao;
    l.esperado = p.estoque.value_or(0);
    l.precoCusto = p.precoCusto;
    return l;
}

LinhaContagem fromCounted(ProdutoContado&& p) {
    LinhaContagem l;
    l.codigo = p.codigo;
    l.descricao = std::move(p.descricao);
    l.esperado = p.esperado;
    l.contado = p.contado;
    l.precoCusto = p.precoCusto;
    l.porUsuario = std::move(p.porUsuario);
    l.locais = std::move(p.locais);
    l.contada = true;
    l.movimentada = p.movimentado;
    return l;
}

} // namespace

std::vector<LinhaContagem> linhasDoPainel(const std::vector<ProdutoNaoContado>& catalogo,
                                          std::vector<ProdutoContado> contados) {
    std::vector<LinhaContagem> linhas;
    linhas.reserve(catalogo.size() + contados.size());
    auto c = contados.begin();
    for (const ProdutoNaoContado& p : catalogo) {
        for (; c != contados.end() && c->codigo < p.codigo; ++c)
            linhas.push_back(fromCounted(std::move(*c)));
        if (c != contados.end() && c->codigo == p.codigo) {
            LinhaContagem l = fromCounted(std::move(*c++));
            // The cost now, as the catalogue was read; the description of a product the count
            // kept when the catalogue has none.
            if (l.descricao.empty())
                l.descricao = p.descricao;
            linhas.push_back(std::move(l));
        } else {
            linhas.push_back(fromCatalogue(p));
        }
    }
    for (; c != contados.end(); ++c)
        linhas.push_back(fromCounted(std::move(*c)));
    return linhas;
}

ResumoAplicacao resumoAplicacao(const std::vector<LinhaContagem>& linhas) {
    ResumoAplicacao r;
    for (const LinhaContagem& l : linhas) {
        if (!l.contada) {
            if (l.codigo > 0 && l.esperado != 0)
                ++r.naoContadosComEstoque;
            continue;
        }
        if (l.diferenca() != 0)
            ++r.alterados;
        const double valor = l.valorDiferenca();
        (valor > 0 ? r.valorSobra : r.valorFalta) += valor;
    }
    return r;
}

LeitorPainel::LeitorPainel(tallyra::db::ConnectionParams params)
    : m_connection(std::move(params)) {}

PainelContagem LeitorPainel::ler(std::int64_t id, bool recarregarCatalogo) {
    std::lock_guard lock(m_mutex);
    ContagemStore store(m_connection);
    PainelContagem painel;
    std::tie(painel.sessao, painel.totais) = store.totais(id);
    if (recarregarCatalogo || !m_temCatalogo) {
        m_catalogo = store.catalogo();
        m_temCatalogo = true;
    }
    painel.linhas = linhasDoPainel(m_catalogo, store.contados(painel.sessao.id));
    return painel;
}

PainelContagem LeitorPainel::inicio(std::int64_t id, std::int64_t n) {
    std::lock_guard lock(m_mutex);
    ContagemStore store(m_connection);
    PainelContagem painel;
    std::tie(painel.sessao, painel.totais) = store.totais(id);
    std::vector<ProdutoNaoContado> produtos = store.primeiros(n);
    std::vector<std::int64_t> codigos;
    codigos.reserve(produtos.size());
    for (const ProdutoNaoContado& p : produtos)
        codigos.push_back(p.codigo);
    painel.linhas = linhasDoPainel(produtos, store.contados(painel.sessao.id, codigos));
    return painel;
}

std::string LeitorPainel::marca(std::int64_t id) {
    std::lock_guard lock(m_mutex);
    tallyra::db::Query q(m_connection);
    q.setReadOnly(true);
    q.addLine("SELECT C.SITUACAO,");
    q.addLine(
        "(SELECT COUNT(*) || '/' || COALESCE(MAX(I.ID), 0) || '/' || COALESCE(SUM(I.DESFEITA), "
        "0) FROM TALLYRA_CONTAGEM_ITEM I WHERE I.ID_CONTAGEM = C.ID),");
    q.addLine("(SELECT COUNT(*) FROM TALLYRA_CONTAGEM_DESCONHECIDO D WHERE D.ID_CONTAGEM = C.ID)");
    q.addLine("FROM TALLYRA_CONTAGEM C WHERE C.ID = :ID");
    q.setInteger("ID", id);
    q.open();
    if (!q.next())
        return {};
    return q.value(0).text + "/" + q.value(1).text + "/" + std::to_string(q.value(2).integer);
}

MarcaContagem LeitorPainel::marcaDe(std::int64_t id) {
    std::lock_guard lock(m_mutex);
    return ContagemStore(m_connection).marca(id);
}

MudancasContagem LeitorPainel::mudancas(std::int64_t id, const MarcaContagem& desde) {
    std::lock_guard lock(m_mutex);
    ContagemStore store(m_connection);
    MudancasContagem m;
    // The mark is taken before the rows: what lands in between is in the rows and beyond the
    // mark, so it is read again next time rather than missed.
    m.marca = store.marca(id);
    if (m.marca == desde)
        return m;
    const std::vector<std::int64_t> codigos = store.mudadosDesde(id, desde);
    m.linhas = linhasDoPainel(store.produtos(codigos), store.contados(id, codigos));
    return m;
}

std::vector<std::int64_t> LeitorPainel::movimentados(std::int64_t id) {
    std::lock_guard lock(m_mutex);
    return ContagemStore(m_connection).movimentados(id);
}

std::pair<ContagemSessao, TotaisContagem> LeitorPainel::totais(std::int64_t id) {
    std::lock_guard lock(m_mutex);
    return ContagemStore(m_connection).totais(id);
}

std::vector<ContagemSessao> LeitorPainel::sessoes() {
    std::lock_guard lock(m_mutex);
    return ContagemStore(m_connection).sessoes();
}

} // namespace tallyra::events
