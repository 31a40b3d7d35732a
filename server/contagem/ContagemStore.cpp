#include "server/contagem/ContagemStore.h"

#include "server/core/OperationError.h"
#include "server/db/Connection.h"
#include "server/db/DbError.h"
#include "server/db/Query.h"
#include "server/db/Transaction.h"
#include "server/journal/Schema.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tallyra::events {

using schema::columnExists;
using schema::indexExists;
using schema::tableExists;
using tallyra::core::ErrorKind;
using tallyra::core::OperationError;
using tallyra::db::Connection;
using tallyra::db::Query;
using tallyra::db::Transaction;

namespace {

// A timestamp column as dd/mm/aaaa hh:mm:ss, as the journal writes its times.
std::string dateTimeText(const std::string& column) {
    return "LPAD(EXTRACT(DAY FROM " + column + "), 2, '0') || '/' || LPAD(EXTRACT(MONTH FROM " +
           column + "), 2, '0') || '/' || EXTRACT(YEAR FROM " + column +
           ") || ' ' || SUBSTRING(CAST(CAST(" + column + " AS TIME) AS VARCHAR(13)) FROM 1 FOR 8)";
}

const std::string kSessionColumns = "ID, NOME, CEGA, SITUACAO, " + dateTimeText("ABERTA_EM") +
                                    ", ABERTA_POR, " + dateTimeText("ENCERRADA_EM") +
                                    ", ENCERRADA_POR";

ContagemSessao readSession(const Query& q) {
    ContagemSessao s;
    s.id = q.value(0).integer;
    s.nome = q.value(1).text;
    s.cega = q.value(2).integer != 0;
    s.situacao = q.value(3).text;
    s.abertaEm = q.value(4).text;
    s.abertaPor = q.value(5).text;
    s.encerradaEm = q.value(6).isNull ? std::string() : q.value(6).text;
    s.encerradaPor = q.value(7).isNull ? std::string() : q.value(7).text;
    return s;
}

std::optional<double> optionalNumber(const tallyra::db::Value& v) {
    return v.isNull ? std::nullopt : std::optional<double>(v.number);
}

// Counted quantities as they are shown and applied: sums of fractions (0.1 + 0.2) that meet
// a stock exactly are no difference.
double rounded(double quantity) {
    return std::round(quantity * 1e6) / 1e6;
}

// Stocks are stored with a few decimals; two stocks that differ by less are the same.
bool sameQuantity(double a, double b) {
    return std::fabs(a - b) < 1e-9;
}

void run(Connection& connection, const std::string& sql) {
    Query q(connection);
    q.addLine(sql);
    q.execute();
}

void run(Connection& connection, Transaction& tx, const std::string& sql) {
    Query q(connection, tx);
    q.addLine(sql);
    q.execute();
}

// When the handheld made an entry, or NULL when it did not say.
void bindMade(Query& q, const std::string& feitoEm) {
    if (feitoEm.empty())
        q.setNull("FEITO_EM");
    else
        q.setText("FEITO_EM", feitoEm);
}

// Each table and index is made on its own, so one that failed (or a server stopped between
// two) is made by the next check.
void ensureIndex(Connection& connection, const char* index, const std::string& definition) {
    if (!indexExists(connection, index))
        run(connection, "CREATE " + definition);
}

// What a session in another state than open answers to a change.
// The most one product may be counted in a session: the apply writes the stock from it, and
// the stock's column must still hold it (with the stock it meets) to the thousandth.
constexpr double kMaxContado = 1e9;

[[noreturn]] void refuseClosed(const ContagemSessao& s) {
    if (s.situacao == "APLICADA")
        throw OperationError(ErrorKind::Conflict,
                             "A contagem " + std::to_string(s.id) + " já foi aplicada.");
    throw OperationError(ErrorKind::Conflict,
                         "A contagem " + std::to_string(s.id) + " foi cancelada.");
}

// The entries of one product not undone, grouped by who counted it and where, in the order of
// their first entry; `before` limits them to the entries made before that one.
struct Grupo {
    ContagemPor por;
    double qtde = 0;
};

std::vector<Grupo> groupsOf(Connection& connection, Transaction& tx, std::int64_t sessao,
                            std::int64_t codigo, std::optional<std::int64_t> before) {
    Query q(connection, tx);
    q.addLine("SELECT USUARIO, LOCAL, SUM(QTDE), MIN(ID) FROM TALLYRA_CONTAGEM_ITEM");
    q.addLine("WHERE ID_CONTAGEM = :SESSAO AND CODIGO = :CODIGO AND DESFEITA = 0");
    if (before) {
        q.addLine("AND ID < :ANTES");
        q.setInteger("ANTES", *before);
    }
    q.addLine("GROUP BY USUARIO, LOCAL ORDER BY 4");
    q.setInteger("SESSAO", sessao);
    q.setInteger("CODIGO", codigo);
    q.open();
    std::vector<Grupo> groups;
    while (q.next())
        groups.push_back({{q.value(0).text, q.value(1).text}, q.value(2).number});
    return groups;
}

// The reply to an entry: the groups before it, then the entry itself when it counts.
ProdutoNaContagem answer(const ContagemSessao& sessao, std::int64_t codigo,
                         const std::string& descricao, double esperado,
                         const std::vector<Grupo>& before, const ContagemPor& own,
                         std::optional<double> ownQtde) {
    ProdutoNaContagem p;
    p.codigo = codigo;
    p.descricao = descricao;
    p.esperado = esperado;
    p.cega = sessao.cega;
    auto addToUser = [&p](const std::string& usuario, double qtde) {
        const auto found = std::find_if(p.porUsuario.begin(), p.porUsuario.end(),
                                        [&usuario](const auto& u) { return u.first == usuario; });
        if (found == p.porUsuario.end())
            p.porUsuario.emplace_back(usuario, qtde);
        else
            found->second += qtde;
    };
    for (const Grupo& g : before) {
        p.contado += g.qtde;
        if (g.por.usuario == own.usuario)
            p.meu += g.qtde;
        if (!(g.por == own))
            p.jaContadoPor.push_back(g.por);
        addToUser(g.por.usuario, g.qtde);
    }
    if (ownQtde) {
        p.contado += *ownQtde;
        p.meu += *ownQtde;
        addToUser(own.usuario, *ownQtde);
    }
    p.contado = rounded(p.contado);
    p.meu = rounded(p.meu);
    for (auto& usuario : p.porUsuario)
        usuario.second = rounded(usuario.second);
    return p;
}

struct ProdutoLido {
    std::int64_t codigo = 0;
    std::string descricao;
    double estoque = 0;
    std::optional<double> esperado; // frozen in this session already
    bool idSeen = false;            // the entry's operation id is recorded already
};

std::optional<ProdutoLido> findProduct(Connection& connection, Transaction& tx, std::int64_t sessao,
                                       const Leitura& leitura) {
    // Whether the operation id is known rides along: an entry's statements are most of its
    // time, and a repeated id is rare.
    Query q(connection, tx);
    q.addLine("SELECT CAST(P.CODIGO AS BIGINT), P.DESCRICAO, CAST(COALESCE(P.QTD_ATUAL, 0) AS "
              "DOUBLE PRECISION), CP.ESPERADO,");
    q.addLine("(SELECT COUNT(*) FROM TALLYRA_CONTAGEM_ITEM WHERE ID_OPERACAO = :OPERACAO) + "
              "(SELECT COUNT(*) FROM TALLYRA_CONTAGEM_DESCONHECIDO WHERE ID_OPERACAO = "
              ":OPERACAO)");
    q.setText("OPERACAO", leitura.idOperacao);
    if (leitura.codigo) {
        q.addLine("FROM PRODUTO P");
        q.addLine("LEFT JOIN TALLYRA_CONTAGEM_PRODUTO CP ON CP.ID_CONTAGEM = :SESSAO AND "
                  "CP.CODIGO = P.CODIGO");
        q.addLine("WHERE P.CODIGO = :CODIGO");
        q.setInteger("CODIGO", *leitura.codigo);
    } else {
        q.addLine("FROM CODEAN C JOIN PRODUTO P ON P.CODIGO = C.CODPROD");
        q.addLine("LEFT JOIN TALLYRA_CONTAGEM_PRODUTO CP ON CP.ID_CONTAGEM = :SESSAO AND "
                  "CP.CODIGO = P.CODIGO");
        // "+ 0": the few rows of the barcode are sorted; ordered by the column itself, the
        // plan would walk every barcode in product order instead.
        // Product 0 is the catalogue's row of what is not listed: never counted.
        q.addLine("WHERE C.CODBARRA = :CODBARRA AND P.CODIGO > 0 ORDER BY P.CODIGO + 0 ROWS 1");
        q.setText("CODBARRA", leitura.codBarra);
    }
    q.setInteger("SESSAO", sessao);
    try {
        q.open();
        if (!q.next())
            return std::nullopt;
    } catch (const tallyra::db::DbError& e) {
        // A code too large for the shop's code column, or a barcode longer than its column,
        // is no product's code (the embedded engine says so when the statement opens, the
        // server at its first row).
        if (e.valueOutOfRange())
            return std::nullopt;
        throw;
    }
    return ProdutoLido{q.value(0).integer, q.value(1).text, q.value(2).number,
                       optionalNumber(q.value(3)), q.value(4).integer > 0};
}

// "15, 16, 230": codes for an IN list (the engine takes at most 1,500 there).
constexpr std::size_t kMaxListaDeCodigos = 1000;
std::string listaDeCodigos(const std::vector<std::int64_t>& codigos) {
    std::string lista;
    for (const std::int64_t c : codigos)
        lista += (lista.empty() ? "" : ", ") + std::to_string(c);
    return lista.empty() ? std::string("NULL") : lista;
}

[[noreturn]] void refuseReusedId(const std::string& id) {
    throw OperationError(ErrorKind::Conflict,
                         "ID_OPERACAO " + id + " já foi usado em outra leitura; nada foi contado.");
}

// Quantities per user and the places of a product's (or an unknown code's) entries, from rows
// grouped by user and place in order.
void addGroup(std::vector<std::pair<std::string, double>>& porUsuario,
              std::vector<std::string>& locais, const std::string& usuario,
              const std::string& local, double qtde) {
    if (porUsuario.empty() || porUsuario.back().first != usuario)
        porUsuario.emplace_back(usuario, 0);
    porUsuario.back().second += qtde;
    if (!local.empty() && std::find(locais.begin(), locais.end(), local) == locais.end())
        locais.push_back(local);
}

} // namespace

ContagemStore::ContagemStore(Connection& connection)
    : m_connection(connection) {}

void ContagemStore::ensure(Connection& connection) {
    // Texts in UTF-8 whatever the database's default, so a place of 40 characters fits in 40.
    if (!tableExists(connection, "TALLYRA_CONTAGEM")) {
        // ABERTA is 1 while the session is open and NULL after: its unique index lets only one
        // session be open at a time, also with several servers on one database.
        run(connection, "CREATE TABLE TALLYRA_CONTAGEM (\n"
                        "  ID BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,\n"
                        "  NOME VARCHAR(100) CHARACTER SET UTF8 NOT NULL,\n"
                        "  CEGA SMALLINT DEFAULT 0 NOT NULL,\n"
                        "  SITUACAO VARCHAR(10) NOT NULL,\n"
                        "  ABERTA SMALLINT,\n"
                        "  ABERTA_EM TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,\n"
                        "  ABERTA_POR VARCHAR(100) CHARACTER SET UTF8 NOT NULL,\n"
                        "  ENCERRADA_EM TIMESTAMP,\n"
                        "  ENCERRADA_POR VARCHAR(100) CHARACTER SET UTF8,\n"
                        "  ZEROU_NAO_CONTADOS SMALLINT)");
    }
    ensureIndex(connection, "UQ_TALLYRA_CONTAGEM_ABERTA",
                "UNIQUE INDEX UQ_TALLYRA_CONTAGEM_ABERTA ON TALLYRA_CONTAGEM (ABERTA)");
    if (!tableExists(connection, "TALLYRA_CONTAGEM_ITEM")) {
        run(connection, "CREATE TABLE TALLYRA_CONTAGEM_ITEM (\n"
                        "  ID BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,\n"
                        "  ID_CONTAGEM BIGINT NOT NULL,\n"
                        "  CODIGO BIGINT NOT NULL,\n"
                        "  QTDE DOUBLE PRECISION NOT NULL,\n"
                        "  LOCAL VARCHAR(40) CHARACTER SET UTF8 NOT NULL,\n"
                        "  USUARIO VARCHAR(100) CHARACTER SET UTF8 NOT NULL,\n"
                        "  CLIENTE VARCHAR(64) NOT NULL,\n"
                        "  MOMENTO TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,\n"
                        "  ID_OPERACAO VARCHAR(36) NOT NULL,\n"
                        "  DESFEITA SMALLINT DEFAULT 0 NOT NULL,\n"
                        "  FEITO_EM TIMESTAMP)");
    }
    ensureIndex(connection, "UQ_TALLYRA_CONTAGEM_ITEM_OP",
                "UNIQUE INDEX UQ_TALLYRA_CONTAGEM_ITEM_OP ON TALLYRA_CONTAGEM_ITEM (ID_OPERACAO)");
    ensureIndex(connection, "IX_TALLYRA_CONTAGEM_ITEM_PROD",
                "INDEX IX_TALLYRA_CONTAGEM_ITEM_PROD ON TALLYRA_CONTAGEM_ITEM (ID_CONTAGEM, "
                "CODIGO)");
    ensureIndex(connection, "IX_TALLYRA_CONTAGEM_ITEM_USU",
                "INDEX IX_TALLYRA_CONTAGEM_ITEM_USU ON TALLYRA_CONTAGEM_ITEM (ID_CONTAGEM, "
                "USUARIO)");
    if (!tableExists(connection, "TALLYRA_CONTAGEM_PRODUTO")) {
        // ESPERADO: the stock frozen at the product's first entry. CONTADO and
        // ESTOQUE_APLICACAO: what was counted and the stock met, written by the apply.
        run(connection, "CREATE TABLE TALLYRA_CONTAGEM_PRODUTO (\n"
                        "  ID_CONTAGEM BIGINT NOT NULL,\n"
                        "  CODIGO BIGINT NOT NULL,\n"
                        "  ESPERADO DOUBLE PRECISION NOT NULL,\n"
                        "  CONTADO DOUBLE PRECISION,\n"
                        "  ESTOQUE_APLICACAO DOUBLE PRECISION,\n"
                        "  PRIMARY KEY (ID_CONTAGEM, CODIGO))");
    }
    if (!tableExists(connection, "TALLYRA_CONTAGEM_DESCONHECIDO")) {
        run(connection, "CREATE TABLE TALLYRA_CONTAGEM_DESCONHECIDO (\n"
                        "  ID BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,\n"
                        "  ID_CONTAGEM BIGINT NOT NULL,\n"
                        "  CODIGO VARCHAR(60) CHARACTER SET UTF8 NOT NULL,\n"
                        "  CODBARRA SMALLINT NOT NULL,\n"
                        "  QTDE DOUBLE PRECISION NOT NULL,\n"
                        "  LOCAL VARCHAR(40) CHARACTER SET UTF8 NOT NULL,\n"
                        "  USUARIO VARCHAR(100) CHARACTER SET UTF8 NOT NULL,\n"
                        "  CLIENTE VARCHAR(64) NOT NULL,\n"
                        "  MOMENTO TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,\n"
                        "  ID_OPERACAO VARCHAR(36) NOT NULL,\n"
                        "  FEITO_EM TIMESTAMP)");
    }
    ensureIndex(connection, "UQ_TALLYRA_CONTAGEM_DESC_OP",
                "UNIQUE INDEX UQ_TALLYRA_CONTAGEM_DESC_OP ON TALLYRA_CONTAGEM_DESCONHECIDO "
                "(ID_OPERACAO)");
    ensureIndex(connection, "IX_TALLYRA_CONTAGEM_DESC_SES",
                "INDEX IX_TALLYRA_CONTAGEM_DESC_SES ON TALLYRA_CONTAGEM_DESCONHECIDO "
                "(ID_CONTAGEM)");
    // MOMENTO is when an entry was received, FEITO_EM when the handheld made it (NULL when it
    // did not say); tables made before get the column.
    for (const char* table : {"TALLYRA_CONTAGEM_ITEM", "TALLYRA_CONTAGEM_DESCONHECIDO"}) {
        if (!columnExists(connection, table, "FEITO_EM"))
            run(connection, std::string("ALTER TABLE ") + table + " ADD FEITO_EM TIMESTAMP");
    }
    // The journal's rows of an apply name their session; older journals get the column.
    if (tableExists(connection, "TALLYRA_MOVIMENTO") &&
        !columnExists(connection, "TALLYRA_MOVIMENTO", "ID_CONTAGEM"))
        run(connection, "ALTER TABLE TALLYRA_MOVIMENTO ADD ID_CONTAGEM BIGINT");
}

std::optional<ContagemSessao> ContagemStore::aberta() {
    Query q(m_connection);
    q.setReadOnly(true);
    q.addLine("SELECT " + kSessionColumns + " FROM TALLYRA_CONTAGEM WHERE ABERTA = 1");
    q.open();
    if (!q.next())
        return std::nullopt;
    return readSession(q);
}

ContagemSessao ContagemStore::sessao(std::int64_t id) {
    Query q(m_connection);
    q.setReadOnly(true);
    return sessaoPor(q, id);
}

ContagemSessao ContagemStore::lockOpen(Transaction& tx, std::int64_t idContagem) {
    // Taking the open session's row keeps an entry and an apply (of another server on the same
    // database) from passing each other: the apply first marks the session as being applied,
    // which waits for every entry holding the row, and an entry that comes after finds the
    // mark. Only what an entry needs: every statement's preparing is part of each entry's time.
    Query q(m_connection, tx);
    q.addLine("SELECT ID, NOME, CEGA, SITUACAO FROM TALLYRA_CONTAGEM WHERE ABERTA = 1 WITH LOCK");
    q.open();
    const bool open = q.next();
    // A change made in a count that is not the open one any more (read without network, sent
    // after the count was applied and another opened) never goes into another count.
    if (idContagem > 0 && (!open || q.value(0).integer != idContagem)) {
        q.close();
        refuseNotOpen(tx, idContagem);
    }
    if (!open)
        throw OperationError(ErrorKind::Conflict, "Nenhuma contagem aberta.");
    if (q.value(3).text != "ABERTA")
        throw OperationError(ErrorKind::Conflict, "A contagem " +
                                                      std::to_string(q.value(0).integer) +
                                                      " está sendo aplicada.");
    ContagemSessao s;
    s.id = q.value(0).integer;
    s.nome = q.value(1).text;
    s.cega = q.value(2).integer != 0;
    s.situacao = "ABERTA";
    return s;
}

void ContagemStore::refuseNotOpen(Transaction& tx, std::int64_t id) {
    Query q(m_connection, tx);
    q.addLine("SELECT SITUACAO FROM TALLYRA_CONTAGEM WHERE ID = :ID");
    q.setInteger("ID", id);
    q.open();
    if (!q.next())
        throw OperationError(ErrorKind::NotFound,
                             "Contagem " + std::to_string(id) + " não encontrada.");
    ContagemSessao s;
    s.id = id;
    s.situacao = q.value(0).text;
    if (s.situacao == "APLICADA" || s.situacao == "CANCELADA")
        refuseClosed(s);
    // Being applied, or opened since by another server on the same database: either way not
    // the count this transaction found open.
    throw OperationError(ErrorKind::Conflict,
                         "A contagem " + std::to_string(id) + " está sendo aplicada.");
}

ContagemSessao ContagemStore::lockSession(Transaction& tx, std::int64_t id) {
    Query q(m_connection, tx);
    q.addLine("SELECT " + kSessionColumns + " FROM TALLYRA_CONTAGEM WHERE ID = :ID WITH LOCK");
    q.setInteger("ID", id);
    q.open();
    if (!q.next())
        throw OperationError(ErrorKind::NotFound,
                             "Contagem " + std::to_string(id) + " não encontrada.");
    ContagemSessao s = readSession(q);
    if (s.situacao != "ABERTA" && s.situacao != "APLICANDO")
        refuseClosed(s);
    return s;
}

void ContagemStore::closeForApply(std::int64_t id) {
    Transaction tx(m_connection);
    if (lockSession(tx, id).situacao == "ABERTA") {
        Query mark(m_connection, tx);
        mark.addLine("UPDATE TALLYRA_CONTAGEM SET SITUACAO = 'APLICANDO' WHERE ID = :ID");
        mark.setInteger("ID", id);
        mark.execute();
    }
    tx.commit();
}

ContagemSessao ContagemStore::abrir(const std::string& nome, bool cega,
                                    const std::string& usuario) {
    Transaction tx(m_connection);
    {
        Query open(m_connection, tx);
        open.addLine("SELECT ID, NOME FROM TALLYRA_CONTAGEM WHERE ABERTA = 1");
        open.open();
        if (open.next())
            throw OperationError(ErrorKind::Conflict,
                                 "Já há uma contagem aberta: " + open.value(1).text + " (" +
                                     std::to_string(open.value(0).integer) + ").");
    }
    Query insert(m_connection, tx);
    insert.addLine("INSERT INTO TALLYRA_CONTAGEM (NOME, CEGA, SITUACAO, ABERTA, ABERTA_POR)");
    insert.addLine("VALUES (:NOME, :CEGA, 'ABERTA', 1, :USUARIO)");
    insert.setText("NOME", nome);
    insert.setInteger("CEGA", cega ? 1 : 0);
    insert.setText("USUARIO", usuario);
    insert.execute();
    Query read(m_connection, tx);
    read.addLine("SELECT " + kSessionColumns + " FROM TALLYRA_CONTAGEM WHERE ABERTA = 1");
    read.open();
    read.next();
    ContagemSessao s = readSession(read);
    read.close();
    tx.commit();
    return s;
}

LeituraRegistrada ContagemStore::registrar(const Leitura& l) {
    Transaction tx(m_connection);
    LeituraRegistrada registrada = registrarEm(tx, l);
    tx.commit();
    return registrada;
}

std::vector<RegistroNoLote> ContagemStore::registrarLote(const std::vector<Leitura>& leituras) {
    Transaction tx(m_connection);
    std::vector<RegistroNoLote> registros(leituras.size());
    for (std::size_t i = 0; i < leituras.size(); ++i) {
        // A refused entry takes back only what it wrote itself; the others of the lot stay.
        run(m_connection, tx, "SAVEPOINT LEITURA");
        try {
            registros[i].registrada = registrarEm(tx, leituras[i]);
        } catch (const OperationError&) {
            run(m_connection, tx, "ROLLBACK TO SAVEPOINT LEITURA");
            registros[i].recusa = std::current_exception();
        }
    }
    tx.commit();
    return registros;
}

LeituraRegistrada ContagemStore::registrarEm(Transaction& tx, const Leitura& l) {
    const ContagemSessao sessao = lockOpen(tx, l.idContagem);
    const std::optional<ProdutoLido> produto = findProduct(m_connection, tx, sessao.id, l);
    const ContagemPor own{l.usuario, l.local};

    // An id seen before: the same entry again is answered as it was, counted once; anything
    // else under that id is refused.
    if (!produto || produto->idSeen) {
        Query seen(m_connection, tx);
        seen.addLine("SELECT 0, ID_CONTAGEM, CODIGO, QTDE, LOCAL, USUARIO, ID, DESFEITA, '', 0 "
                     "FROM TALLYRA_CONTAGEM_ITEM WHERE ID_OPERACAO = :OPERACAO");
        seen.addLine("UNION ALL SELECT 1, ID_CONTAGEM, 0, QTDE, LOCAL, USUARIO, ID, 0, CODIGO, "
                     "CODBARRA FROM TALLYRA_CONTAGEM_DESCONHECIDO WHERE ID_OPERACAO = :OPERACAO");
        seen.setText("OPERACAO", l.idOperacao);
        seen.open();
        if (seen.next()) {
            const bool wasUnknown = seen.value(0).integer == 1;
            const bool same = seen.value(1).integer == sessao.id &&
                              seen.value(3).number == l.qtde && seen.value(4).text == l.local &&
                              seen.value(5).text == l.usuario &&
                              (wasUnknown ? !produto && seen.value(8).text == l.codigoLido &&
                                                (seen.value(9).integer != 0) == !l.codBarra.empty()
                                          : produto && seen.value(2).integer == produto->codigo);
            if (!same)
                refuseReusedId(l.idOperacao);
            if (wasUnknown)
                return {true, {}};
            const std::int64_t entry = seen.value(6).integer;
            const bool counts = seen.value(7).integer == 0;
            seen.close();
            const auto before = groupsOf(m_connection, tx, sessao.id, produto->codigo, entry);
            ProdutoNaContagem reply =
                answer(sessao, produto->codigo, produto->descricao,
                       produto->esperado.value_or(produto->estoque), before, own,
                       counts ? std::optional<double>(l.qtde) : std::nullopt);
            return {false, reply};
        }
    }

    if (!produto) {
        Query unknown(m_connection, tx);
        unknown.addLine("INSERT INTO TALLYRA_CONTAGEM_DESCONHECIDO (ID_CONTAGEM, CODIGO, "
                        "CODBARRA, QTDE, LOCAL, USUARIO, CLIENTE, ID_OPERACAO, FEITO_EM)");
        unknown.addLine("VALUES (:SESSAO, :CODIGO, :CODBARRA, :QTDE, :LOCAL, :USUARIO, :CLIENTE, "
                        ":OPERACAO, CAST(:FEITO_EM AS TIMESTAMP))");
        unknown.setInteger("SESSAO", sessao.id);
        unknown.setText("CODIGO", l.codigoLido);
        unknown.setInteger("CODBARRA", l.codBarra.empty() ? 0 : 1);
        unknown.setDouble("QTDE", l.qtde);
        unknown.setText("LOCAL", l.local);
        unknown.setText("USUARIO", l.usuario);
        unknown.setText("CLIENTE", l.cliente);
        unknown.setText("OPERACAO", l.idOperacao);
        bindMade(unknown, l.feitoEm);
        unknown.execute();
        return {true, {}};
    }

    const auto before = groupsOf(m_connection, tx, sessao.id, produto->codigo, std::nullopt);
    double contado = l.qtde;
    for (const Grupo& g : before)
        contado += g.qtde;
    if (contado > kMaxContado)
        throw OperationError(ErrorKind::InvalidInput,
                             "A contagem do produto " + std::to_string(produto->codigo) +
                                 " passaria de 1.000.000.000; a leitura não foi registrada.");
    // The expected stock is frozen at the product's first entry; a product whose entries were
    // all undone was never counted, and its next entry freezes it anew.
    double esperado = produto->esperado.value_or(produto->estoque);
    if (!produto->esperado || before.empty()) {
        Query freeze(m_connection, tx);
        if (produto->esperado)
            freeze.addLine("UPDATE TALLYRA_CONTAGEM_PRODUTO SET ESPERADO = :ESPERADO WHERE "
                           "ID_CONTAGEM = :SESSAO AND CODIGO = :CODIGO");
        else
            freeze.addLine("INSERT INTO TALLYRA_CONTAGEM_PRODUTO (ID_CONTAGEM, CODIGO, ESPERADO) "
                           "VALUES (:SESSAO, :CODIGO, :ESPERADO)");
        freeze.setInteger("SESSAO", sessao.id);
        freeze.setInteger("CODIGO", produto->codigo);
        freeze.setDouble("ESPERADO", produto->estoque);
        freeze.execute();
        esperado = produto->estoque;
    }
    Query insert(m_connection, tx);
    insert.addLine("INSERT INTO TALLYRA_CONTAGEM_ITEM (ID_CONTAGEM, CODIGO, QTDE, LOCAL, USUARIO, "
                   "CLIENTE, ID_OPERACAO, FEITO_EM)");
    insert.addLine("VALUES (:SESSAO, :CODIGO, :QTDE, :LOCAL, :USUARIO, :CLIENTE, :OPERACAO, "
                   "CAST(:FEITO_EM AS TIMESTAMP))");
    insert.setInteger("SESSAO", sessao.id);
    insert.setInteger("CODIGO", produto->codigo);
    insert.setDouble("QTDE", l.qtde);
    insert.setText("LOCAL", l.local);
    insert.setText("USUARIO", l.usuario);
    insert.setText("CLIENTE", l.cliente);
    insert.setText("OPERACAO", l.idOperacao);
    bindMade(insert, l.feitoEm);
    insert.execute();
    return {false,
            answer(sessao, produto->codigo, produto->descricao, esperado, before, own, l.qtde)};
}

ProdutoNaContagem ContagemStore::desfazer(const std::string& idOperacao, const std::string& usuario,
                                          std::int64_t idContagem) {
    Transaction tx(m_connection);
    const ContagemSessao sessao = lockOpen(tx, idContagem);
    Query entry(m_connection, tx);
    entry.addLine("SELECT I.ID_CONTAGEM, I.USUARIO, I.CODIGO, P.DESCRICAO, CP.ESPERADO");
    entry.addLine("FROM TALLYRA_CONTAGEM_ITEM I");
    entry.addLine("LEFT JOIN PRODUTO P ON P.CODIGO = I.CODIGO");
    entry.addLine("LEFT JOIN TALLYRA_CONTAGEM_PRODUTO CP ON CP.ID_CONTAGEM = I.ID_CONTAGEM AND "
                  "CP.CODIGO = I.CODIGO");
    entry.addLine("WHERE I.ID_OPERACAO = :OPERACAO");
    entry.setText("OPERACAO", idOperacao);
    entry.open();
    // The texts reach the person on the handheld: they name the entry by what it is, never by
    // its operation id.
    if (!entry.next())
        throw OperationError(ErrorKind::NotFound, "Leitura não encontrada.");
    if (entry.value(0).integer != sessao.id)
        throw OperationError(ErrorKind::Conflict, "Esta leitura é de uma contagem já encerrada.");
    if (entry.value(1).text != usuario)
        throw OperationError(ErrorKind::NotAllowed, "Esta leitura é de outro usuário.");
    const std::int64_t codigo = entry.value(2).integer;
    const std::string descricao = entry.value(3).text;
    const double esperado = entry.value(4).number;
    entry.close();

    Query undo(m_connection, tx);
    undo.addLine("UPDATE TALLYRA_CONTAGEM_ITEM SET DESFEITA = 1 WHERE ID_OPERACAO = :OPERACAO "
                 "AND DESFEITA = 0");
    undo.setText("OPERACAO", idOperacao);
    undo.execute();
    const auto groups = groupsOf(m_connection, tx, sessao.id, codigo, std::nullopt);
    ProdutoNaContagem reply =
        answer(sessao, codigo, descricao, esperado, groups, {usuario, {}}, std::nullopt);
    reply.jaContadoPor.clear(); // the handheld asked about its own entry, not about others
    tx.commit();
    return reply;
}

std::vector<UltimaLeitura> ContagemStore::ultimasLeituras(std::int64_t id) {
    Query q(m_connection);
    q.setReadOnly(true);
    q.addLine("SELECT I.USUARIO, I.CLIENTE, " + dateTimeText("I.MOMENTO"));
    q.addLine("FROM TALLYRA_CONTAGEM_ITEM I WHERE I.ID_CONTAGEM = :SESSAO AND I.ID = (SELECT "
              "MAX(J.ID) FROM TALLYRA_CONTAGEM_ITEM J WHERE J.ID_CONTAGEM = :MESMA AND "
              "J.USUARIO = I.USUARIO)");
    q.addLine("ORDER BY I.USUARIO");
    q.setInteger("SESSAO", id);
    q.setInteger("MESMA", id);
    q.open();
    std::vector<UltimaLeitura> leituras;
    while (q.next())
        leituras.push_back({q.value(0).text, q.value(1).text, q.value(2).text});
    return leituras;
}

std::vector<LeituraListada> ContagemStore::listar(const std::string& usuario, std::int64_t pagina) {
    const std::optional<ContagemSessao> sessao = aberta();
    if (!sessao)
        throw OperationError(ErrorKind::Conflict, "Nenhuma contagem aberta.");
    const std::int64_t first = pagina > 1 ? (pagina - 1) * 10 + 1 : 1;
    Query q(m_connection);
    q.setReadOnly(true);
    q.addLine("SELECT I.ID_OPERACAO, I.CODIGO, P.DESCRICAO, I.QTDE, I.LOCAL, "
              "SUBSTRING(CAST(CAST(COALESCE(I.FEITO_EM, I.MOMENTO) AS TIME) AS VARCHAR(13)) FROM 1 "
              "FOR 8), I.DESFEITA");
    q.addLine("FROM TALLYRA_CONTAGEM_ITEM I LEFT JOIN PRODUTO P ON P.CODIGO = I.CODIGO");
    q.addLine("WHERE I.ID_CONTAGEM = :SESSAO AND I.USUARIO = :USUARIO");
    q.addLine("ORDER BY I.ID DESC ROWS :PRIMEIRA TO :ULTIMA");
    q.setInteger("SESSAO", sessao->id);
    q.setText("USUARIO", usuario);
    q.setInteger("PRIMEIRA", first);
    q.setInteger("ULTIMA", first + 9);
    q.open();
    std::vector<LeituraListada> entries;
    while (q.next())
        entries.push_back({q.value(0).text, q.value(1).integer, q.value(2).text, q.value(3).number,
                           q.value(4).text, q.value(5).text, q.value(6).integer != 0});
    return entries;
}

ContagemSessao ContagemStore::readSessao(Transaction& tx, std::int64_t id) {
    Query q(m_connection, tx);
    return sessaoPor(q, id);
}

ContagemSessao ContagemStore::sessaoPor(Query& q, std::int64_t id) {
    q.addLine("SELECT " + kSessionColumns + " FROM TALLYRA_CONTAGEM");
    if (id > 0) {
        q.addLine("WHERE ID = :ID");
        q.setInteger("ID", id);
    } else {
        q.addLine("ORDER BY ABERTA NULLS LAST, ID DESC ROWS 1");
    }
    q.open();
    if (!q.next())
        throw OperationError(ErrorKind::NotFound,
                             id > 0 ? "Contagem " + std::to_string(id) + " não encontrada."
                                    : std::string("Nenhuma contagem encontrada."));
    return readSession(q);
}

std::vector<ProdutoContado> ContagemStore::contadosIn(Transaction& tx, const ContagemSessao& s,
                                                      std::int64_t* leituras,
                                                      std::int64_t* contadores,
                                                      const std::vector<std::int64_t>* somente) {
    // The codes are numbers written by us, so they go into the statement as they are.
    const std::string filtro = somente ? " AND CODIGO IN (" + listaDeCodigos(*somente) + ")" : "";
    const bool aplicada = s.situacao == "APLICADA";
    // Who counted what where, product by product, in code order.
    struct Counted {
        double qtde = 0;
        std::int64_t leituras = 0;
        std::vector<std::pair<std::string, double>> porUsuario;
        std::vector<std::string> locais;
    };
    std::map<std::int64_t, Counted> counted;
    {
        Query q(m_connection, tx);
        q.addLine("SELECT CODIGO, USUARIO, LOCAL, SUM(QTDE), COUNT(*) FROM TALLYRA_CONTAGEM_ITEM");
        q.addLine("WHERE ID_CONTAGEM = :SESSAO AND DESFEITA = 0" + filtro);
        q.addLine("GROUP BY CODIGO, USUARIO, LOCAL ORDER BY CODIGO, USUARIO, LOCAL");
        q.setInteger("SESSAO", s.id);
        q.open();
        std::vector<std::string> users;
        std::int64_t entries = 0;
        while (q.next()) {
            Counted& c = counted[q.value(0).integer];
            c.qtde += q.value(3).number;
            c.leituras += q.value(4).integer;
            addGroup(c.porUsuario, c.locais, q.value(1).text, q.value(2).text, q.value(3).number);
            entries += q.value(4).integer;
            if (contadores)
                users.push_back(q.value(1).text);
        }
        if (leituras)
            *leituras = entries;
        if (contadores) {
            std::sort(users.begin(), users.end());
            *contadores = std::unique(users.begin(), users.end()) - users.begin();
        }
    }
    std::vector<ProdutoContado> contados;
    contados.reserve(counted.size());
    Query q(m_connection, tx);
    q.addLine("SELECT CP.CODIGO, P.DESCRICAO, CP.ESPERADO, CAST(P.PR_CUSTO AS DOUBLE "
              "PRECISION), CAST(COALESCE(P.QTD_ATUAL, 0) AS DOUBLE PRECISION), "
              "CP.ESTOQUE_APLICACAO");
    q.addLine("FROM TALLYRA_CONTAGEM_PRODUTO CP LEFT JOIN PRODUTO P ON P.CODIGO = CP.CODIGO");
    q.addLine("WHERE CP.ID_CONTAGEM = :SESSAO" +
              (somente ? " AND CP.CODIGO IN (" + listaDeCodigos(*somente) + ")" : std::string()) +
              " ORDER BY CP.CODIGO");
    q.setInteger("SESSAO", s.id);
    q.open();
    while (q.next()) {
        const auto c = counted.find(q.value(0).integer);
        if (c == counted.end())
            continue; // every entry undone: never counted
        ProdutoContado p;
        p.codigo = q.value(0).integer;
        p.descricao = q.value(1).text;
        p.esperado = q.value(2).number;
        p.contado = rounded(c->second.qtde);
        p.precoCusto = optionalNumber(q.value(3));
        // Once applied, the stock now includes the apply; what moved is what the apply met.
        const double stock = aplicada && !q.value(5).isNull ? q.value(5).number : q.value(4).number;
        p.movimentado = !q.value(1).isNull && !sameQuantity(stock, p.esperado);
        p.leituras = c->second.leituras;
        p.porUsuario = std::move(c->second.porUsuario);
        p.locais = std::move(c->second.locais);
        contados.push_back(std::move(p));
    }
    return contados;
}

std::vector<ProdutoContado> ContagemStore::contados(std::int64_t id) {
    Transaction tx(m_connection, tallyra::db::Access::ReadOnly);
    const ContagemSessao s = readSessao(tx, id);
    std::vector<ProdutoContado> result = contadosIn(tx, s, nullptr, nullptr);
    tx.commit();
    return result;
}

std::vector<ProdutoNaoContado> ContagemStore::catalogo() {
    Query q(m_connection);
    q.setReadOnly(true);
    q.addLine("SELECT CAST(P.CODIGO AS BIGINT), P.DESCRICAO, CAST(P.QTD_ATUAL AS DOUBLE "
              "PRECISION), CAST(P.PR_CUSTO AS DOUBLE PRECISION)");
    q.addLine("FROM PRODUTO P WHERE P.CODIGO + 0 > 0 ORDER BY P.CODIGO");
    q.open();
    std::vector<ProdutoNaoContado> produtos;
    while (q.next())
        produtos.push_back({q.value(0).integer, q.value(1).text, optionalNumber(q.value(2)),
                            optionalNumber(q.value(3))});
    return produtos;
}

std::vector<ProdutoNaoContado> ContagemStore::primeiros(std::int64_t n) {
    Query q(m_connection);
    q.setReadOnly(true);
    q.addLine("SELECT FIRST " + std::to_string(std::max<std::int64_t>(n, 0)) +
              " CAST(P.CODIGO AS BIGINT), P.DESCRICAO, CAST(P.QTD_ATUAL AS DOUBLE PRECISION), "
              "CAST(P.PR_CUSTO AS DOUBLE PRECISION)");
    q.addLine("FROM PRODUTO P WHERE P.CODIGO > 0 ORDER BY P.CODIGO");
    q.open();
    std::vector<ProdutoNaoContado> produtos;
    while (q.next())
        produtos.push_back({q.value(0).integer, q.value(1).text, optionalNumber(q.value(2)),
                            optionalNumber(q.value(3))});
    return produtos;
}

std::vector<ContagemSessao> ContagemStore::sessoes() {
    Query q(m_connection);
    q.setReadOnly(true);
    q.addLine("SELECT " + kSessionColumns + " FROM TALLYRA_CONTAGEM ORDER BY ID DESC");
    q.open();
    std::vector<ContagemSessao> sessoes;
    while (q.next())
        sessoes.push_back(readSession(q));
    return sessoes;
}

MarcaContagem ContagemStore::marca(std::int64_t id) {
    // The journal may be missing (a database where it could not be made): no booking is seen.
    const bool journal = tableExists(m_connection, "TALLYRA_MOVIMENTO");
    Query q(m_connection);
    q.setReadOnly(true);
    q.addLine("SELECT C.SITUACAO,");
    q.addLine("(SELECT COALESCE(MAX(I.ID), 0) FROM TALLYRA_CONTAGEM_ITEM I WHERE I.ID_CONTAGEM = "
              "C.ID),");
    q.addLine("(SELECT COUNT(*) FROM TALLYRA_CONTAGEM_ITEM I WHERE I.ID_CONTAGEM = C.ID AND "
              "I.DESFEITA = 1),");
    q.addLine("(SELECT COUNT(*) FROM TALLYRA_CONTAGEM_DESCONHECIDO D WHERE D.ID_CONTAGEM = C.ID),");
    q.addLine(journal ? "(SELECT COALESCE(MAX(M.ID), 0) FROM TALLYRA_MOVIMENTO M)" : "0");
    q.addLine("FROM TALLYRA_CONTAGEM C WHERE C.ID = :ID");
    q.setInteger("ID", id);
    q.open();
    if (!q.next())
        throw OperationError(ErrorKind::NotFound,
                             "Contagem " + std::to_string(id) + " não encontrada.");
    return {q.value(1).integer, q.value(2).integer, q.value(3).integer, q.value(4).integer,
            q.value(0).text};
}

std::vector<std::int64_t> ContagemStore::mudadosDesde(std::int64_t id, const MarcaContagem& desde) {
    Transaction tx(m_connection, tallyra::db::Access::ReadOnly);
    std::vector<std::int64_t> codigos;
    {
        // The entries after the mark: by the primary key's range, then their count.
        Query q(m_connection, tx);
        q.addLine("SELECT DISTINCT CODIGO FROM TALLYRA_CONTAGEM_ITEM WHERE ID > :DESDE AND "
                  "ID_CONTAGEM = :SESSAO");
        q.setInteger("DESDE", desde.item);
        q.setInteger("SESSAO", id);
        q.open();
        while (q.next())
            codigos.push_back(q.value(0).integer);
    }
    if (const MarcaContagem agora = marca(id); agora.desfeitas != desde.desfeitas) {
        // An undo marks an old entry: which one is not kept, so every product with an entry
        // undone is read again (few: an undo is a handheld's correction).
        Query q(m_connection, tx);
        q.addLine("SELECT DISTINCT CODIGO FROM TALLYRA_CONTAGEM_ITEM WHERE ID_CONTAGEM = :SESSAO "
                  "AND DESFEITA = 1");
        q.setInteger("SESSAO", id);
        q.open();
        while (q.next())
            codigos.push_back(q.value(0).integer);
    }
    if (tableExists(m_connection, "TALLYRA_MOVIMENTO")) {
        // Bookings after the mark moved a stock: the journal names the product by its code as
        // text.
        Query q(m_connection, tx);
        q.addLine("SELECT DISTINCT CODIGO FROM TALLYRA_MOVIMENTO WHERE ID > :DESDE");
        q.setInteger("DESDE", desde.movimento);
        q.open();
        while (q.next()) {
            const std::string& texto = q.value(0).text;
            if (!texto.empty() && texto.size() <= 18 &&
                std::all_of(texto.begin(), texto.end(),
                            [](char c) { return c >= '0' && c <= '9'; }))
                codigos.push_back(std::stoll(texto));
        }
    }
    tx.commit();
    std::sort(codigos.begin(), codigos.end());
    codigos.erase(std::unique(codigos.begin(), codigos.end()), codigos.end());
    return codigos;
}

std::vector<ProdutoContado> ContagemStore::contados(std::int64_t id,
                                                    const std::vector<std::int64_t>& codigos) {
    if (codigos.empty())
        return {};
    Transaction tx(m_connection, tallyra::db::Access::ReadOnly);
    const ContagemSessao s = readSessao(tx, id);
    std::vector<ProdutoContado> result;
    if (codigos.size() <= kMaxListaDeCodigos) {
        result = contadosIn(tx, s, nullptr, nullptr, &codigos);
    } else {
        // Too many for a list: the whole count, kept to the codes asked for.
        result = contadosIn(tx, s, nullptr, nullptr);
        std::erase_if(result, [&](const ProdutoContado& p) {
            return !std::binary_search(codigos.begin(), codigos.end(), p.codigo);
        });
    }
    tx.commit();
    return result;
}

std::vector<ProdutoNaoContado> ContagemStore::produtos(const std::vector<std::int64_t>& codigos) {
    std::vector<ProdutoNaoContado> produtos;
    for (std::size_t inicio = 0; inicio < codigos.size(); inicio += kMaxListaDeCodigos) {
        const std::vector<std::int64_t> parte(
            codigos.begin() + static_cast<std::ptrdiff_t>(inicio),
            codigos.begin() +
                static_cast<std::ptrdiff_t>(std::min(codigos.size(), inicio + kMaxListaDeCodigos)));
        Query q(m_connection);
        q.setReadOnly(true);
        q.addLine("SELECT CAST(P.CODIGO AS BIGINT), P.DESCRICAO, CAST(P.QTD_ATUAL AS DOUBLE "
                  "PRECISION), CAST(P.PR_CUSTO AS DOUBLE PRECISION)");
        q.addLine("FROM PRODUTO P WHERE P.CODIGO > 0 AND P.CODIGO IN (" + listaDeCodigos(parte) +
                  ") ORDER BY P.CODIGO");
        q.open();
        while (q.next())
            produtos.push_back({q.value(0).integer, q.value(1).text, optionalNumber(q.value(2)),
                                optionalNumber(q.value(3))});
    }
    return produtos;
}

std::vector<std::int64_t> ContagemStore::movimentados(std::int64_t id) {
    Transaction tx(m_connection, tallyra::db::Access::ReadOnly);
    const ContagemSessao s = readSessao(tx, id);
    Query q(m_connection, tx);
    q.addLine("SELECT CP.CODIGO FROM TALLYRA_CONTAGEM_PRODUTO CP JOIN PRODUTO P ON P.CODIGO = "
              "CP.CODIGO");
    q.addLine("WHERE CP.ID_CONTAGEM = :SESSAO AND ABS(IIF(:APLICADA = 1 AND CP.ESTOQUE_APLICACAO "
              "IS NOT NULL, CP.ESTOQUE_APLICACAO, CAST(COALESCE(P.QTD_ATUAL, 0) AS DOUBLE "
              "PRECISION)) - CP.ESPERADO) >= 1e-9");
    q.addLine("AND EXISTS (SELECT 1 FROM TALLYRA_CONTAGEM_ITEM I WHERE I.ID_CONTAGEM = "
              "CP.ID_CONTAGEM AND I.CODIGO = CP.CODIGO AND I.DESFEITA = 0)");
    q.addLine("ORDER BY CP.CODIGO");
    q.setInteger("SESSAO", s.id);
    q.setInteger("APLICADA", s.situacao == "APLICADA" ? 1 : 0);
    q.open();
    std::vector<std::int64_t> codigos;
    while (q.next())
        codigos.push_back(q.value(0).integer);
    tx.commit();
    return codigos;
}

void somarContado(TotaisContagem& totais, const ProdutoContado& produto,
                  std::vector<std::string>& contadores) {
    ++totais.produtosContados;
    if (produto.diferenca() != 0)
        ++totais.comDiferenca;
    const double valor = produto.valorDiferenca();
    (valor > 0 ? totais.valorSobra : totais.valorFalta) += valor;
    if (produto.movimentado)
        ++totais.movimentados;
    totais.leituras += produto.leituras;
    for (const auto& [usuario, qtde] : produto.porUsuario)
        contadores.push_back(usuario);
}

std::pair<ContagemSessao, TotaisContagem>
ContagemStore::totais(std::int64_t id, std::optional<std::int64_t> produtosCatalogo,
                      bool semContados) {
    // One read-only transaction: every figure sees the same moment.
    Transaction tx(m_connection, tallyra::db::Access::ReadOnly);
    const ContagemSessao s = readSessao(tx, id);
    TotaisContagem t;
    if (!semContados) {
        // Per counted product: the difference (counted rounded as quantities are shown), its
        // value at cost, and whether the stock moved since the first entry (once applied, the
        // stock the apply met).
        Query q(m_connection, tx);
        q.addLine("SELECT COUNT(*), SUM(IIF(D <> 0, 1, 0)), SUM(IIF(V > 0, V, 0)), SUM(IIF(V < "
                  "0, V, 0)), SUM(M) FROM (");
        q.addLine("SELECT S.CONTADO - CP.ESPERADO AS D,");
        q.addLine("(S.CONTADO - CP.ESPERADO) * COALESCE(CAST(P.PR_CUSTO AS DOUBLE PRECISION), 0) "
                  "AS V,");
        q.addLine("IIF(P.CODIGO IS NOT NULL AND ABS(IIF(:APLICADA = 1 AND CP.ESTOQUE_APLICACAO IS "
                  "NOT NULL, CP.ESTOQUE_APLICACAO, CAST(COALESCE(P.QTD_ATUAL, 0) AS DOUBLE "
                  "PRECISION)) - CP.ESPERADO) >= 1e-9, 1, 0) AS M");
        q.addLine("FROM (SELECT CODIGO, ROUND(SUM(QTDE), 6) AS CONTADO FROM "
                  "TALLYRA_CONTAGEM_ITEM WHERE ID_CONTAGEM = :SESSAO AND DESFEITA = 0 GROUP BY "
                  "CODIGO) S");
        q.addLine("JOIN TALLYRA_CONTAGEM_PRODUTO CP ON CP.ID_CONTAGEM = :SESSAO AND CP.CODIGO = "
                  "S.CODIGO");
        q.addLine("LEFT JOIN PRODUTO P ON P.CODIGO = S.CODIGO)");
        q.setInteger("SESSAO", s.id);
        q.setInteger("APLICADA", s.situacao == "APLICADA" ? 1 : 0);
        q.open();
        q.next();
        t.produtosContados = q.value(0).integer;
        t.comDiferenca = q.value(1).isNull ? 0 : q.value(1).integer;
        t.valorSobra = q.value(2).isNull ? 0 : q.value(2).number;
        t.valorFalta = q.value(3).isNull ? 0 : q.value(3).number;
        t.movimentados = q.value(4).isNull ? 0 : q.value(4).integer;
    }
    if (!semContados) {
        Query q(m_connection, tx);
        q.addLine("SELECT COUNT(*), COUNT(DISTINCT USUARIO) FROM TALLYRA_CONTAGEM_ITEM WHERE "
                  "ID_CONTAGEM = :SESSAO AND DESFEITA = 0");
        q.setInteger("SESSAO", s.id);
        q.open();
        q.next();
        t.leituras = q.value(0).integer;
        t.contadores = q.value(1).integer;
    }
    {
        Query q(m_connection, tx);
        q.addLine("SELECT COUNT(*) FROM (SELECT DISTINCT CODIGO, CODBARRA FROM "
                  "TALLYRA_CONTAGEM_DESCONHECIDO WHERE ID_CONTAGEM = :SESSAO)");
        q.setInteger("SESSAO", s.id);
        q.open();
        q.next();
        t.desconhecidos = q.value(0).integer;
    }
    if (produtosCatalogo) {
        t.produtosCatalogo = *produtosCatalogo;
    } else {
        // The catalogue the handhelds list: codes above 0.
        Query q(m_connection, tx);
        q.addLine("SELECT COUNT(*) FROM PRODUTO WHERE CODIGO + 0 > 0");
        q.open();
        q.next();
        t.produtosCatalogo = q.value(0).integer;
    }
    tx.commit();
    return {s, t};
}

QuadroContagem ContagemStore::quadro(std::int64_t id, bool comNaoContados) {
    QuadroContagem quadro;
    // One read-only transaction: every part of the report sees the same moment.
    Transaction tx(m_connection, tallyra::db::Access::ReadOnly);
    quadro.sessao = readSessao(tx, id);
    const std::int64_t sessao = quadro.sessao.id;
    quadro.contados = contadosIn(tx, quadro.sessao, &quadro.leituras, &quadro.contadores);
    {
        Query q(m_connection, tx);
        q.addLine("SELECT CODIGO, CODBARRA, USUARIO, LOCAL, SUM(QTDE) FROM "
                  "TALLYRA_CONTAGEM_DESCONHECIDO");
        q.addLine("WHERE ID_CONTAGEM = :SESSAO");
        q.addLine("GROUP BY CODIGO, CODBARRA, USUARIO, LOCAL ORDER BY CODIGO, CODBARRA, USUARIO, "
                  "LOCAL");
        q.setInteger("SESSAO", sessao);
        q.open();
        while (q.next()) {
            const bool codBarra = q.value(1).integer != 0;
            if (quadro.desconhecidos.empty() ||
                quadro.desconhecidos.back().codigo != q.value(0).text ||
                quadro.desconhecidos.back().codBarra != codBarra)
                quadro.desconhecidos.push_back({q.value(0).text, codBarra, 0, {}, {}});
            CodigoDesconhecido& d = quadro.desconhecidos.back();
            d.qtde += q.value(4).number;
            addGroup(d.porUsuario, d.locais, q.value(2).text, q.value(3).text, q.value(4).number);
        }
    }
    {
        // The catalogue the handhelds list: codes above 0.
        Query q(m_connection, tx);
        q.addLine("SELECT COUNT(*) FROM PRODUTO WHERE CODIGO + 0 > 0");
        q.open();
        q.next();
        quadro.produtosCatalogo = q.value(0).integer;
    }
    if (comNaoContados) {
        Query q(m_connection, tx);
        q.addLine("SELECT CAST(P.CODIGO AS BIGINT), P.DESCRICAO, CAST(P.QTD_ATUAL AS DOUBLE "
                  "PRECISION), CAST(P.PR_CUSTO AS DOUBLE PRECISION)");
        q.addLine("FROM PRODUTO P WHERE P.CODIGO + 0 > 0 AND NOT EXISTS (SELECT 1 FROM "
                  "TALLYRA_CONTAGEM_ITEM I");
        q.addLine("WHERE I.ID_CONTAGEM = :SESSAO AND I.CODIGO = P.CODIGO AND I.DESFEITA = 0)");
        q.addLine("ORDER BY P.CODIGO");
        q.setInteger("SESSAO", sessao);
        q.open();
        while (q.next())
            quadro.naoContados.push_back({q.value(0).integer, q.value(1).text,
                                          optionalNumber(q.value(2)), optionalNumber(q.value(3))});
    }
    tx.commit();
    return quadro;
}

ContagemAplicada ContagemStore::aplicar(std::int64_t id, bool zerarNaoContados,
                                        const std::string& usuario, const std::string& cliente) {
    closeForApply(id);
    try {
        return aplicarMarcada(id, zerarNaoContados, usuario, cliente);
    } catch (const tallyra::db::DbError& e) {
        // Nothing of the apply was kept, and the session takes entries again: a failure never
        // leaves the count jammed. Conflicts run the apply again; a lost connection leaves the
        // mark for the apply to be run again or cancelled.
        if (e.updateConflict() || e.connectionLost())
            throw;
        reopenAfterFailedApply(id);
        throw OperationError(ErrorKind::Conflict,
                             "A contagem não pôde ser aplicada: o banco recusou gravar os "
                             "estoques (algum valor fora do que o estoque comporta). "
                             "Nada foi alterado e a contagem continua aberta.");
    }
}

void ContagemStore::reopenAfterFailedApply(std::int64_t id) {
    try {
        Transaction tx(m_connection);
        Query reopen(m_connection, tx);
        reopen.addLine("UPDATE TALLYRA_CONTAGEM SET SITUACAO = 'ABERTA' WHERE ID = :ID AND "
                       "SITUACAO = 'APLICANDO'");
        reopen.setInteger("ID", id);
        reopen.execute();
        tx.commit();
    } catch (const tallyra::db::DbError&) {
        // The session stays closed for the apply, which can be run again or cancelled.
    }
}

ContagemAplicada ContagemStore::aplicarMarcada(std::int64_t id, bool zerarNaoContados,
                                               const std::string& usuario,
                                               const std::string& cliente) {
    // A snapshot, begun after the last entry that counts: the stocks read are the stocks
    // written from. A sale or a booking committed by anyone after this began makes the update
    // of that product fail with a conflict, and the apply runs again from the new stocks, so
    // nothing is lost.
    Transaction tx(m_connection, tallyra::db::Access::ReadWrite, tallyra::db::Isolation::Snapshot);
    lockSession(tx, id);
    auto statement = [&](std::initializer_list<const char*> lines) {
        Query q(m_connection, tx);
        for (const char* line : lines)
            q.addLine(line);
        q.setInteger("SESSAO", id);
        q.setText("USUARIO", usuario);
        q.setText("CLIENTE", cliente);
        q.execute();
    };

    // What each product counted (rounded as quantities are shown, so sums of fractions that
    // meet the stock are no difference), and the stock the apply meets (none for a product
    // deleted since: there is nothing to set).
    statement({"UPDATE TALLYRA_CONTAGEM_PRODUTO CP SET",
               "CONTADO = (SELECT ROUND(SUM(I.QTDE), 6) FROM TALLYRA_CONTAGEM_ITEM I WHERE "
               "I.ID_CONTAGEM = CP.ID_CONTAGEM AND I.CODIGO = CP.CODIGO AND I.DESFEITA = 0),",
               "ESTOQUE_APLICACAO = (SELECT CAST(COALESCE(P.QTD_ATUAL, 0) AS DOUBLE PRECISION) "
               "FROM PRODUTO P WHERE P.CODIGO = CP.CODIGO)",
               "WHERE CP.ID_CONTAGEM = :SESSAO"});
    // The stock as it is + the difference: what was sold or booked since the first entry stays.
    statement({"MERGE INTO PRODUTO P USING (SELECT CODIGO, CONTADO - ESPERADO AS DIFERENCA FROM "
               "TALLYRA_CONTAGEM_PRODUTO",
               "WHERE ID_CONTAGEM = :SESSAO AND CONTADO IS NOT NULL AND CONTADO <> ESPERADO) S",
               "ON P.CODIGO = S.CODIGO",
               "WHEN MATCHED THEN UPDATE SET P.QTD_ATUAL = COALESCE(P.QTD_ATUAL, 0) + "
               "S.DIFERENCA"});
    // One journal row per counted product, the confirmations (difference 0) included, with the
    // stock as now stored; the code written as the handhelds send it (at least six digits).
    statement({"INSERT INTO TALLYRA_MOVIMENTO (USUARIO, CLIENTE, CODIGO, TIPO, VALOR, ANTES, "
               "DEPOIS, ID_CONTAGEM)",
               "SELECT CAST(:USUARIO AS VARCHAR(100)), CAST(:CLIENTE AS VARCHAR(64)),",
               "IIF(CHAR_LENGTH(CAST(CP.CODIGO AS VARCHAR(20))) >= 6, CAST(CP.CODIGO AS "
               "VARCHAR(20)), LPAD(CAST(CP.CODIGO AS VARCHAR(20)), 6, '0')),",
               "'CONTAGEM', CP.CONTADO - CP.ESPERADO, CP.ESTOQUE_APLICACAO, P.QTD_ATUAL, "
               "CP.ID_CONTAGEM",
               "FROM TALLYRA_CONTAGEM_PRODUTO CP JOIN PRODUTO P ON P.CODIGO = CP.CODIGO",
               "WHERE CP.ID_CONTAGEM = :SESSAO AND CP.CONTADO IS NOT NULL ORDER BY CP.CODIGO"});
    if (zerarNaoContados) {
        statement({"INSERT INTO TALLYRA_MOVIMENTO (USUARIO, CLIENTE, CODIGO, TIPO, VALOR, ANTES, "
                   "DEPOIS, ID_CONTAGEM)",
                   "SELECT CAST(:USUARIO AS VARCHAR(100)), CAST(:CLIENTE AS VARCHAR(64)),",
                   "IIF(CHAR_LENGTH(CAST(P.CODIGO AS VARCHAR(20))) >= 6, CAST(P.CODIGO AS "
                   "VARCHAR(20)), LPAD(CAST(P.CODIGO AS VARCHAR(20)), 6, '0')),",
                   "'CONTAGEM', -COALESCE(P.QTD_ATUAL, 0), P.QTD_ATUAL, 0, CAST(:SESSAO AS "
                   "BIGINT)",
                   "FROM PRODUTO P WHERE P.CODIGO + 0 > 0 AND P.QTD_ATUAL IS DISTINCT FROM 0",
                   "AND NOT EXISTS (SELECT 1 FROM TALLYRA_CONTAGEM_PRODUTO CP WHERE "
                   "CP.ID_CONTAGEM = :SESSAO AND CP.CODIGO = P.CODIGO AND CP.CONTADO IS NOT NULL)",
                   "ORDER BY P.CODIGO"});
        statement({"UPDATE PRODUTO P SET P.QTD_ATUAL = 0",
                   "WHERE P.CODIGO + 0 > 0 AND P.QTD_ATUAL IS DISTINCT FROM 0",
                   "AND NOT EXISTS (SELECT 1 FROM TALLYRA_CONTAGEM_PRODUTO CP WHERE "
                   "CP.ID_CONTAGEM = :SESSAO AND CP.CODIGO = P.CODIGO AND CP.CONTADO IS NOT "
                   "NULL)"});
    }

    ContagemAplicada result;
    {
        Query q(m_connection, tx);
        q.addLine("SELECT SUM(IIF(CP.CONTADO <> CP.ESPERADO, 1, 0)), SUM(IIF(CP.CONTADO = "
                  "CP.ESPERADO, 1, 0)),");
        q.addLine("SUM(IIF(CP.CONTADO > CP.ESPERADO, (CP.CONTADO - CP.ESPERADO) * "
                  "COALESCE(P.PR_CUSTO, 0), 0)),");
        q.addLine("SUM(IIF(CP.CONTADO < CP.ESPERADO, (CP.CONTADO - CP.ESPERADO) * "
                  "COALESCE(P.PR_CUSTO, 0), 0))");
        q.addLine("FROM TALLYRA_CONTAGEM_PRODUTO CP JOIN PRODUTO P ON P.CODIGO = CP.CODIGO");
        q.addLine("WHERE CP.ID_CONTAGEM = :SESSAO AND CP.CONTADO IS NOT NULL AND "
                  "CP.ESTOQUE_APLICACAO IS NOT NULL");
        q.setInteger("SESSAO", id);
        q.open();
        q.next();
        result.alterados = q.value(0).integer;
        result.confirmados = q.value(1).integer;
        result.valorSobra = q.value(2).number;
        result.valorFalta = q.value(3).number;
    }
    if (zerarNaoContados) {
        Query q(m_connection, tx);
        q.addLine("SELECT COUNT(*) FROM TALLYRA_MOVIMENTO WHERE ID_CONTAGEM = :SESSAO");
        q.setInteger("SESSAO", id);
        q.open();
        q.next();
        result.zerados = q.value(0).integer - result.alterados - result.confirmados;
    }

    Query close(m_connection, tx);
    close.addLine("UPDATE TALLYRA_CONTAGEM SET SITUACAO = 'APLICADA', ABERTA = NULL, ENCERRADA_EM "
                  "= CURRENT_TIMESTAMP,");
    close.addLine("ENCERRADA_POR = :USUARIO, ZEROU_NAO_CONTADOS = :ZERAR WHERE ID = :SESSAO");
    close.setText("USUARIO", usuario);
    close.setInteger("ZERAR", zerarNaoContados ? 1 : 0);
    close.setInteger("SESSAO", id);
    close.execute();
    tx.commit();
    return result;
}

void ContagemStore::cancelar(std::int64_t id, const std::string& usuario) {
    Transaction tx(m_connection);
    lockSession(tx, id);
    Query close(m_connection, tx);
    close.addLine("UPDATE TALLYRA_CONTAGEM SET SITUACAO = 'CANCELADA', ABERTA = NULL, "
                  "ENCERRADA_EM = CURRENT_TIMESTAMP, ENCERRADA_POR = :USUARIO WHERE ID = :SESSAO");
    close.setText("USUARIO", usuario);
    close.setInteger("SESSAO", id);
    close.execute();
    tx.commit();
}

} // namespace tallyra::events
