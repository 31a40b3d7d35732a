#include "server/contagem/ContagemPainel.h"

#include "server/db/Query.h"

#include <algorithm>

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
    if (recarregarCatalogo || !m_temCatalogo) {
        m_catalogo = store.catalogo();
        m_temCatalogo = true;
        lembrarCatalogo(static_cast<std::int64_t>(m_catalogo.size()));
    }
    std::tie(painel.sessao, painel.totais) = totaisLidos(store, id);
    painel.linhas = linhasDoPainel(m_catalogo, store.contados(painel.sessao.id));
    return painel;
}

PainelContagem LeitorPainel::inicio(std::int64_t id, std::int64_t n) {
    std::lock_guard lock(m_mutex);
    ContagemStore store(m_connection);
    PainelContagem painel;
    std::tie(painel.sessao, painel.totais) = totaisLidos(store, id);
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
    std::vector<ProdutoContado> contados = store.contados(id, codigos);
    // The figures' products stood where this reader stood: they take what it just read.
    if (m_sessaoContados == id && m_marcaContados == desde && m.marca.situacao == desde.situacao) {
        trocar(codigos, contados);
        m_marcaContados = m.marca;
    }
    m.linhas = linhasDoPainel(store.produtos(codigos), std::move(contados));
    return m;
}

std::vector<std::int64_t> LeitorPainel::movimentados(std::int64_t id) {
    std::lock_guard lock(m_mutex);
    return ContagemStore(m_connection).movimentados(id);
}

std::pair<ContagemSessao, TotaisContagem> LeitorPainel::totais(std::int64_t id) {
    std::lock_guard lock(m_mutex);
    ContagemStore store(m_connection);
    return totaisLidos(store, id);
}

std::pair<ContagemSessao, TotaisContagem> LeitorPainel::totaisLidos(ContagemStore& store,
                                                                    std::int64_t id) {
    const auto agora = std::chrono::steady_clock::now();
    const bool catalogoValido = m_produtosCatalogo && agora - m_catalogoContadoEm < kReler;
    auto lidos = store.totais(id, catalogoValido ? m_produtosCatalogo : std::nullopt, true);
    if (!catalogoValido)
        lembrarCatalogo(lidos.second.produtosCatalogo);
    acompanhar(store, lidos.first.id);
    std::vector<std::string> contadores;
    for (const auto& [codigo, produto] : m_contados)
        somarContado(lidos.second, produto, contadores);
    std::sort(contadores.begin(), contadores.end());
    lidos.second.contadores =
        std::unique(contadores.begin(), contadores.end()) - contadores.begin();
    return lidos;
}

void LeitorPainel::acompanhar(ContagemStore& store, std::int64_t id) {
    const MarcaContagem marca = store.marca(id);
    // A count applied or cancelled weighs its products' stocks differently: read it whole.
    if (m_sessaoContados != id || marca.situacao != m_marcaContados.situacao ||
        std::chrono::steady_clock::now() - m_contadosLidosEm >= kReler) {
        m_contados.clear();
        for (ProdutoContado& p : store.contados(id)) {
            const std::int64_t codigo = p.codigo;
            m_contados.emplace(codigo, std::move(p));
        }
        m_sessaoContados = id;
        m_marcaContados = marca;
        m_contadosLidosEm = std::chrono::steady_clock::now();
        return;
    }
    if (marca == m_marcaContados)
        return;
    // What changed after the kept mark (and maybe a little after `marca`: read again next time,
    // which changes nothing).
    const std::vector<std::int64_t> codigos = store.mudadosDesde(id, m_marcaContados);
    trocar(codigos, store.contados(id, codigos));
    m_marcaContados = marca;
}

void LeitorPainel::trocar(const std::vector<std::int64_t>& codigos,
                          std::vector<ProdutoContado> lidos) {
    // A product asked for and not read back has no entry left (every one undone).
    for (const std::int64_t codigo : codigos)
        m_contados.erase(codigo);
    for (ProdutoContado& p : lidos) {
        const std::int64_t codigo = p.codigo;
        m_contados.insert_or_assign(codigo, std::move(p));
    }
}

void LeitorPainel::lembrarCatalogo(std::int64_t produtos) {
    m_produtosCatalogo = produtos;
    m_catalogoContadoEm = std::chrono::steady_clock::now();
}

std::vector<ContagemSessao> LeitorPainel::sessoes() {
    std::lock_guard lock(m_mutex);
    return ContagemStore(m_connection).sessoes();
}

} // namespace tallyra::events
