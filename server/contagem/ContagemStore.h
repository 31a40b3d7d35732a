#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tallyra::db {
class Connection;
class Query;
class Transaction;
} // namespace tallyra::db

namespace tallyra::events {

// A stock count ("contagem de estoque"): opened by a manager, counted by several handhelds,
// then applied or cancelled.
struct ContagemSessao {
    std::int64_t id = 0;
    std::string nome;
    bool cega = false;    // the handhelds are not told what was counted or expected
    std::string situacao; // ABERTA, APLICADA or CANCELADA
    std::string abertaEm; // dd/mm/aaaa hh:mm:ss
    std::string abertaPor;
    std::string encerradaEm; // when it was applied or cancelled; empty while open
    std::string encerradaPor;
};

// One count of a product as a handheld sends it: by product code or by barcode.
struct Leitura {
    std::optional<std::int64_t> codigo; // the product code, or
    std::string codBarra;               // a barcode
    std::string codigoLido;             // what was read, as sent (for the unknown codes)
    double qtde = 0;
    std::string local;
    std::string idOperacao;
    std::string usuario;
    std::string cliente;
    // When the handheld made the read, local "AAAA-MM-DD hh:mm:ss" (see momentoFeito); empty
    // when it did not say.
    std::string feitoEm;
    // The count the handheld made it in; 0 when it did not say (then it goes to the open one).
    std::int64_t idContagem = 0;
};

// Who counted a product and where.
struct ContagemPor {
    std::string usuario;
    std::string local;
    bool operator==(const ContagemPor&) const = default;
};

// A product's count as a handheld is told after an entry of its own.
struct ProdutoNaContagem {
    std::int64_t codigo = 0;
    std::string descricao;
    double meu = 0;      // this user's entries
    double contado = 0;  // everyone's
    double esperado = 0; // the stock frozen at the product's first entry
    bool cega = false;
    // Who counted it before this entry, and where, other than this user at this place.
    std::vector<ContagemPor> jaContadoPor;
    // Everyone's entries by user (this one's included), in the order they first counted it.
    std::vector<std::pair<std::string, double>> porUsuario;
};

struct LeituraRegistrada {
    bool desconhecido = false; // no product has the code: kept in the unknown codes
    ProdutoNaContagem produto;
};

// One entry of a lot: what it registered, or the refusal it met (OperationError).
struct RegistroNoLote {
    std::optional<LeituraRegistrada> registrada;
    std::exception_ptr recusa;
};

// One entry as its handheld lists it.
struct LeituraListada {
    std::string idOperacao;
    std::int64_t codigo = 0;
    std::string descricao;
    double qtde = 0;
    std::string local;
    std::string hora; // hh:mm:ss, when it was made (received, when the handheld did not say)
    bool desfeita = false;
};

// A counter's latest entry in a session: who, from which handheld, received when.
struct UltimaLeitura {
    std::string usuario;
    std::string cliente;
    std::string recebidaEm; // dd/mm/aaaa hh:mm:ss
};

// A counted product in the manager's view: counted = the entries not undone; moved = its
// stock is not the stock frozen at its first entry any more (at the apply, once applied).
struct ProdutoContado {
    std::int64_t codigo = 0;
    std::string descricao;
    double esperado = 0;
    double contado = 0;
    std::optional<double> precoCusto;
    bool movimentado = false;
    std::int64_t leituras = 0;                              // entries not undone
    std::vector<std::pair<std::string, double>> porUsuario; // name, quantity
    std::vector<std::string> locais;
    double diferenca() const { return contado - esperado; }
    double valorDiferenca() const { return diferenca() * precoCusto.value_or(0); }
};

// A code or barcode read in the session that no product has.
struct CodigoDesconhecido {
    std::string codigo;
    bool codBarra = false;
    double qtde = 0;
    std::vector<std::pair<std::string, double>> porUsuario;
    std::vector<std::string> locais;
};

struct ProdutoNaoContado {
    std::int64_t codigo = 0;
    std::string descricao;
    std::optional<double> estoque;
    std::optional<double> precoCusto;
};

// Everything the manager's view, the situation and the report are made of.
struct QuadroContagem {
    ContagemSessao sessao;
    std::vector<ProdutoContado> contados;
    std::vector<CodigoDesconhecido> desconhecidos;
    std::vector<ProdutoNaoContado> naoContados; // only when asked for
    std::int64_t produtosCatalogo = 0;
    std::int64_t leituras = 0; // entries not undone
    std::int64_t contadores = 0;
};

// The figures of a session, each added up by the database: what the situation reports and the
// manager's view shows above its table.
struct TotaisContagem {
    std::int64_t produtosContados = 0;
    std::int64_t produtosCatalogo = 0;
    std::int64_t leituras = 0; // entries not undone
    std::int64_t contadores = 0;
    std::int64_t comDiferenca = 0;
    std::int64_t movimentados = 0;
    std::int64_t desconhecidos = 0; // codes and barcodes no product has
    double valorSobra = 0;          // at cost, counted above the expected stock
    double valorFalta = 0;          // and below it (negative)
};

// Adds a counted product to the figures as the aggregate statements of ContagemStore::totais
// count it; `contadores` gathers the names of who counted, for TotaisContagem::contadores.
void somarContado(TotaisContagem& totais, const ProdutoContado& produto,
                  std::vector<std::string>& contadores);

// Where a reader of a count stood: its latest entry and unknown code, how many of its entries
// were undone, the journal's latest row and the count's state. Each is read from an index or a
// count, so comparing marks is cheap; a reader that kept one asks only for what changed since.
struct MarcaContagem {
    std::int64_t item = 0;          // the latest entry of the count (any count's ids grow)
    std::int64_t desfeitas = 0;     // the count's entries undone
    std::int64_t desconhecidos = 0; // the count's unknown codes read
    std::int64_t movimento = 0;     // the journal's latest row (a booking moves a stock)
    std::string situacao;
    bool operator==(const MarcaContagem&) const = default;
};

struct ContagemAplicada {
    std::int64_t alterados = 0;   // counted products whose stock changed
    std::int64_t confirmados = 0; // counted products whose difference was 0
    std::int64_t zerados = 0;     // products never counted set to 0
    double valorSobra = 0;        // at cost, the differences above the expected stock
    double valorFalta = 0;        // and below it (negative)
};

// The count's tables of our own in the shop's database, and every statement on them. The
// shop's own tables are only read, except by the apply, which sets PRODUTO.QTD_ATUAL and
// journals each change in the same transaction. Refusals raise OperationError with the
// Portuguese text the reply carries; each method runs its own transaction on the connection.
class ContagemStore final {
public:
    explicit ContagemStore(tallyra::db::Connection& connection);

    // Creates the tables and indexes that are missing, and the journal's column for the
    // session of a count's change. Raises the database's error.
    static void ensure(tallyra::db::Connection& connection);

    std::optional<ContagemSessao> aberta();
    // The session `id`; with 0, the open one, or else the latest. NotFound when there is none.
    ContagemSessao sessao(std::int64_t id);

    ContagemSessao abrir(const std::string& nome, bool cega, const std::string& usuario);
    LeituraRegistrada registrar(const Leitura& leitura);
    // The entries one after another in one transaction, so a lot arriving together waits for
    // one commit (with forced writes, one round of disk syncs) instead of one each. Each
    // answers as it would alone after the ones before it; a refused one changes nothing.
    // A database error (a conflict, a lost connection) takes the whole lot back and raises.
    std::vector<RegistroNoLote> registrarLote(const std::vector<Leitura>& leituras);
    // `idContagem`: the count the undo was made in, or 0 when the handheld did not say.
    ProdutoNaContagem desfazer(const std::string& idOperacao, const std::string& usuario,
                               std::int64_t idContagem = 0);
    std::vector<LeituraListada> listar(const std::string& usuario, std::int64_t pagina);
    // Each counter's latest entry in the session, by name.
    std::vector<UltimaLeitura> ultimasLeituras(std::int64_t id);

    QuadroContagem quadro(std::int64_t id, bool comNaoContados);
    // The session's figures by aggregate statements, without reading its products one by one.
    // `produtosCatalogo`, when the caller knows it, spares counting the whole catalogue (the
    // dearest of the figures at a large catalogue, and one that hardly moves during a count).
    // `semContados` leaves out the figures of the counted products and their entries, for a
    // caller that keeps the counted products itself and adds them up with somarContado.
    std::pair<ContagemSessao, TotaisContagem>
    totais(std::int64_t id, std::optional<std::int64_t> produtosCatalogo = std::nullopt,
           bool semContados = false);
    // The products counted in the session, in code order (see quadro).
    std::vector<ProdutoContado> contados(std::int64_t id);
    // Every product of the catalogue the handhelds list (codes above 0), in code order, with
    // its stock and cost now.
    std::vector<ProdutoNaoContado> catalogo();
    // The first `n` products of the catalogue in code order, as catalogo has them (a screen's
    // worth, read from the primary key without reading the rest).
    std::vector<ProdutoNaoContado> primeiros(std::int64_t n);

    // Every count, the latest first.
    std::vector<ContagemSessao> sessoes();
    // Where the count `id` stands now (see MarcaContagem).
    MarcaContagem marca(std::int64_t id);
    // The products whose row in the count's view may have changed since `desde`: counted or
    // recounted after it, with an entry undone (when undone ones changed), or booked in the
    // journal after it. In code order, each once.
    std::vector<std::int64_t> mudadosDesde(std::int64_t id, const MarcaContagem& desde);
    // As contados, only for the products `codigos`.
    std::vector<ProdutoContado> contados(std::int64_t id, const std::vector<std::int64_t>& codigos);
    // As catalogo, only for the products `codigos` (codes above 0).
    std::vector<ProdutoNaoContado> produtos(const std::vector<std::int64_t>& codigos);
    // The counted products whose stock is not the one frozen at their first entry any more (at
    // the apply, once applied), in code order.
    std::vector<std::int64_t> movimentados(std::int64_t id);

    // One transaction: every counted product's stock + its difference, with its journal row
    // (a confirmation when the difference is 0), never-counted products to 0 when asked;
    // entries are closed first (see closeForApply).
    ContagemAplicada aplicar(std::int64_t id, bool zerarNaoContados, const std::string& usuario,
                             const std::string& cliente);
    void cancelar(std::int64_t id, const std::string& usuario);

private:
    ContagemSessao readSessao(tallyra::db::Transaction& tx, std::int64_t id);
    // The count `id` (0: the latest) read by `q`, on whichever transaction it was given.
    static ContagemSessao sessaoPor(tallyra::db::Query& q, std::int64_t id);
    // With `somente`, only those products (a list of a few hundred at most).
    std::vector<ProdutoContado> contadosIn(tallyra::db::Transaction& tx,
                                           const ContagemSessao& sessao, std::int64_t* leituras,
                                           std::int64_t* contadores,
                                           const std::vector<std::int64_t>* somente = nullptr);
    // The open session's row, taken for an entry's transaction; Conflict when none takes entries.
    // With `idContagem` (the count the handheld made the change in) other than the open one,
    // refused with what became of that count: Conflict when closed, NotFound when never there.
    ContagemSessao lockOpen(tallyra::db::Transaction& tx, std::int64_t idContagem);
    // The refusal of a change made in the count `id`, which is not the open one.
    [[noreturn]] void refuseNotOpen(tallyra::db::Transaction& tx, std::int64_t id);
    // An entry's statements in `tx`, without its commit.
    LeituraRegistrada registrarEm(tallyra::db::Transaction& tx, const Leitura& leitura);
    // The session's row, taken; NotFound when there is none, Conflict when applied or cancelled.
    ContagemSessao lockSession(tallyra::db::Transaction& tx, std::int64_t id);
    // In a transaction of its own, before the apply's: the session stops taking entries
    // (APLICANDO) once every entry holding its row has committed. A session left so by a
    // stopped apply is applied again or cancelled; entries are refused meanwhile.
    void closeForApply(std::int64_t id);
    // The apply's own transaction, once the session is closed for it.
    ContagemAplicada aplicarMarcada(std::int64_t id, bool zerarNaoContados,
                                    const std::string& usuario, const std::string& cliente);
    // After an apply that failed: the session takes entries again.
    void reopenAfterFailedApply(std::int64_t id);

    tallyra::db::Connection& m_connection;
};

} // namespace tallyra::events
