#pragma once

#include "server/contagem/ContagemStore.h"
#include "server/db/Connection.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyra::events {

// One product in the manager's view of a count: every product of the catalogue, counted or
// not, and any counted product the catalogue no longer has.
struct LinhaContagem {
    std::int64_t codigo = 0;
    std::string descricao;
    double esperado = 0; // frozen at the first entry; never counted: the stock now
    double contado = 0;
    std::optional<double> precoCusto;
    std::vector<std::pair<std::string, double>> porUsuario; // name, quantity
    std::vector<std::string> locais;
    bool contada = false;
    bool movimentada = false;

    double diferenca() const { return contada ? contado - esperado : 0; }
    double valorDiferenca() const { return diferenca() * precoCusto.value_or(0); }
};

// The catalogue (code order) with the counted products put in their places.
std::vector<LinhaContagem> linhasDoPainel(const std::vector<ProdutoNaoContado>& catalogo,
                                          std::vector<ProdutoContado> contados);

// What an apply of the view's rows would do: the counted products whose stock changes, the
// value at cost up and down, and the products never counted that hold stock (set to 0 only
// when the manager chooses so).
struct ResumoAplicacao {
    std::int64_t alterados = 0;
    double valorSobra = 0;
    double valorFalta = 0; // negative
    std::int64_t naoContadosComEstoque = 0;
};
ResumoAplicacao resumoAplicacao(const std::vector<LinhaContagem>& linhas);

struct PainelContagem {
    ContagemSessao sessao;
    TotaisContagem totais;
    std::vector<LinhaContagem> linhas;
};

// What changed in a count since a reader's mark: the mark now, and the rows of the products
// that changed (code order; none when the mark is the same).
struct MudancasContagem {
    MarcaContagem marca;
    std::vector<LinhaContagem> linhas;
};

// Reads the manager's view on a read-only connection of its own, so that reading a large
// count never holds up the handhelds' entries on the service's connection. The catalogue is
// read once and kept (it is most of the rows and changes little during a count); each read
// after that only adds up the session's entries. One read at a time.
class LeitorPainel final {
public:
    explicit LeitorPainel(tallyra::db::ConnectionParams params);
    LeitorPainel(const LeitorPainel&) = delete;
    LeitorPainel& operator=(const LeitorPainel&) = delete;

    // The session `id` (0: the open one, or else the latest) with its rows; the catalogue is
    // read again when `recarregarCatalogo` or when none is kept yet. Raises OperationError
    // (NotFound) or the database's error.
    PainelContagem ler(std::int64_t id, bool recarregarCatalogo);
    // As ler, with only the first `n` rows of the catalogue (code order): a screen's worth for
    // a view that shows it before the whole catalogue arrives. Reads neither the whole
    // catalogue nor every counted product.
    PainelContagem inicio(std::int64_t id, std::int64_t n);

    // A short text that changes whenever the session's entries or its state change (its
    // entries, undone ones, unknown codes, situation): read before a full `ler`.
    std::string marca(std::int64_t id);

    // For a view that keeps its rows and asks only for what changed (the console's page):
    // where the count stands, what changed since `desde` (see ContagemStore::mudadosDesde),
    // the counted products whose stock moved, the figures, every count.
    MarcaContagem marcaDe(std::int64_t id);
    MudancasContagem mudancas(std::int64_t id, const MarcaContagem& desde);
    std::vector<std::int64_t> movimentados(std::int64_t id);
    std::pair<ContagemSessao, TotaisContagem> totais(std::int64_t id);
    std::vector<ContagemSessao> sessoes();

private:
    // The figures, added up from the counted products kept here: a page refreshing every
    // second or two would otherwise have the database add up every entry of the count and
    // count the whole catalogue each time, while the handhelds wait for the processor.
    std::pair<ContagemSessao, TotaisContagem> totaisLidos(ContagemStore& store, std::int64_t id);
    // Brings the kept counted products of session `id` to the count's mark now: only the
    // products that changed since the kept mark are read again.
    void acompanhar(ContagemStore& store, std::int64_t id);
    void trocar(const std::vector<std::int64_t>& codigos, std::vector<ProdutoContado> lidos);
    void lembrarCatalogo(std::int64_t produtos);
    // What is kept is read whole again once it is this old: the catalogue's size, and the
    // counted products (a stock changed by another program leaves no mark of ours).
    static constexpr std::chrono::seconds kReler{30};

    std::mutex m_mutex;
    tallyra::db::Connection m_connection;
    std::vector<ProdutoNaoContado> m_catalogo;
    bool m_temCatalogo = false;
    std::optional<std::int64_t> m_produtosCatalogo;
    std::chrono::steady_clock::time_point m_catalogoContadoEm;
    // The counted products of one session, as they stood at `m_marcaContados`.
    std::int64_t m_sessaoContados = 0; // 0: none kept
    MarcaContagem m_marcaContados;
    std::chrono::steady_clock::time_point m_contadosLidosEm;
    std::map<std::int64_t, ProdutoContado> m_contados;
};

} // namespace tallyra::events
