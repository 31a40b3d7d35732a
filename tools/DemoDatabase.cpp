/*
 * Fills a demo shop database with made-up products that are the same for the same seed. populate()
 * seeds one Dice and passes it to makeRow() for each code; the finished row is turned into INSERT
 * text, collected in a batch and sent through run(). Since all rows draw from one random stream,
 * adding, removing or reordering a draw changes what is generated after it. The tables must exist
 * before populate() or createIndexes() is called; the EAN-13 functions need no database.
 */
#include "tools/DemoDatabase.h"

#include "server/db/Connection.h"
#include "server/db/Query.h"

#include <array>
#include <random>
#include <string_view>
#include <vector>

namespace tallyra::demo {

namespace {

using tallyra::db::Connection;
using tallyra::db::Query;

void run(Connection& connection, const std::string& sql) {
    Query query(connection);
    query.addLine(sql);
    query.execute();
}

// Word lists for descriptions. Quotes, commas and slashes are deliberate: shops write them.
constexpr std::array<std::string_view, 40> kItems = {"CAFÉ TORRADO E MOÍDO",
                                                     "AÇÚCAR REFINADO",
                                                     "ARROZ AGULHINHA TIPO 1",
                                                     "FEIJÃO CARIOCA",
                                                     "ÓLEO DE SOJA",
                                                     "LEITE UHT INTEGRAL",
                                                     "MACARRÃO ESPAGUETE",
                                                     "FARINHA DE TRIGO",
                                                     "BISCOITO RECHEADO",
                                                     "SABÃO EM PÓ",
                                                     "DETERGENTE LÍQUIDO",
                                                     "PAPEL HIGIÊNICO",
                                                     "CREME DENTAL",
                                                     "SABONETE",
                                                     "REFRIGERANTE",
                                                     "ÁGUA MINERAL",
                                                     "SUCO DE LARANJA",
                                                     "CERVEJA PILSEN",
                                                     "MOLHO DE TOMATE",
                                                     "EXTRATO DE TOMATE",
                                                     "MAIONESE",
                                                     "MARGARINA",
                                                     "MANTEIGA C/ SAL",
                                                     "QUEIJO MUÇARELA",
                                                     "PRESUNTO FATIADO",
                                                     "IOGURTE NATURAL",
                                                     "CHOCOLATE AO LEITE",
                                                     "ACHOCOLATADO EM PÓ",
                                                     "FARINHA DE MANDIOCA",
                                                     "SAL REFINADO",
                                                     "VINAGRE DE ÁLCOOL",
                                                     "AZEITE EXTRA VIRGEM",
                                                     "LÂMPADA LED",
                                                     "PILHA ALCALINA AA",
                                                     "ESPONJA DUPLA FACE",
                                                     "ÁLCOOL 70%",
                                                     "AMACIANTE",
                                                     "DESINFETANTE",
                                                     "FÓSFORO",
                                                     "PÃO DE FORMA"};

// Made-up makers: the demo should look like a shop's catalogue without naming real companies.
constexpr std::array<std::string_view, 24> kBrands = {
    "BOM GRÃO",     "VÓ ZIZA",       "CAMPO DO IPÊ",       "SERRA FINA",
    "DONA CIDINHA", "TERRA BOA",     "LUZ DO DIA",         "PÉ DE MOLEQUE",
    "ALVA NEVE",    "SABOR DA VILA", "BRILHA LAR",         "ÁGUA VIVA",
    "SORRISO",      "PÉTALA",        "GUARÁ DO SUL",       "FONTE CLARA",
    "POMAR REAL",   "CEVADA BOA",    "TOMATINO",           "VALE MANSO",
    "D'OLIVA",      "QUINTAL",       "LEITERIA SÃO JORGE", "JOÃO DE BARRO"};

constexpr std::array<std::string_view, 16> kSizes = {
    "500G",   "1KG", "5KG",  "900ML", "1L",       "2L",       "200G",    "1,6KG",
    "12/30M", "90G", "395G", "350ML", "LT 269ML", "PCT C/ 4", "CX 12UN", "400G"};

// Three empty entries out of ten leave about 30 in 100 descriptions without a variant.
constexpr std::array<std::string_view, 10> kVariants = {"",
                                                        "",
                                                        "",
                                                        "TRADICIONAL",
                                                        "LIGHT",
                                                        "\"PROMOÇÃO\"",
                                                        "SABOR MORANGO",
                                                        "EXTRA FORTE",
                                                        "ZERO AÇÚCAR",
                                                        "REFIL"};

// Deterministic small helpers over the engine: the standard distributions differ between
// library implementations, plain modulo does not.
struct Dice {
    std::mt19937_64 engine;
    // Gives 0 to n - 1 and uses up one draw; n must not be 0.
    std::uint64_t below(std::uint64_t n) { return engine() % n; }
    bool chance(unsigned percent) { return below(100) < percent; }
};

// Doubles each apostrophe, as SQL literals require: D'OLIVA becomes 'D''OLIVA'. UTF-8 letters pass
// through whole, because none of their bytes equals an apostrophe.
std::string quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "''";
        else
            out += c;
    }
    return out + "'";
}

// Works on whole cents, so no floating-point rounding comes in, and pads the second part: 1205
// gives 12.05, not 12.5.
std::string money(std::uint64_t cents) {
    return std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
           std::to_string(cents % 100);
}

struct Row {
    int code;
    std::string description;
    std::string price; // SQL literal or NULL
    std::string cost;  // SQL literal or NULL
    std::string stock; // SQL literal
    std::string unit;
    std::vector<std::string> barcodes;
};

Row makeRow(int code, Dice& dice) {
    Row row;
    row.code = code;
    std::string description(kItems[dice.below(kItems.size())]);
    description += " ";
    description += kBrands[dice.below(kBrands.size())];
    const auto variant = kVariants[dice.below(kVariants.size())];
    if (!variant.empty()) {
        description += dice.chance(30) ? ", " : " ";
        description += variant;
    }
    description += " ";
    description += kSizes[dice.below(kSizes.size())];
    row.description = description;

    // Cost runs from 0.50 to 99.99 and the markup from 10 to 69 percent, all in cents. Integer
    // division drops the remainder: cost 999 with 25 percent adds 249, giving a price of 12.48.
    const std::uint64_t cost = 50 + dice.below(9950);
    const std::uint64_t price = cost + cost * (10 + dice.below(60)) / 100;
    row.price = dice.chance(2) ? "NULL" : money(price);
    row.cost = dice.chance(3) ? "NULL" : money(cost);
    // The 40 in 100 draw happens only if the description holds KG, so other rows use one draw less
    // here.
    const bool weighed = description.find("KG") != std::string::npos && dice.chance(40);
    row.unit = weighed ? "KG" : "UN";
    long long stock = static_cast<long long>(dice.below(500));
    // The extra -1 makes a stock of 0 negative too: 0 becomes -1 and 120 becomes -121.
    if (dice.chance(3))
        stock = -stock - 1;
    row.stock = std::to_string(stock);
    if (weighed)
        row.stock += std::string(".") + std::to_string(dice.below(1000));

    const auto roll = dice.below(100);
    // Out of 100 rolls, 12 give no barcode, 76 give one, 9 give two and 3 give three.
    const int count = roll < 12 ? 0 : roll < 88 ? 1 : roll < 97 ? 2 : 3;
    // Four numbers are set aside per code and at most three used, so neighbouring codes cannot
    // collide: code 5 in slot 2 gives 789000000022. Code -1 relies on unsigned wrap-around and
    // lands just below the range, in slot 0 at 788999999996.
    for (int k = 0; k < count; ++k) {
        // 789 is Brazil's GS1 prefix; the rest keeps barcodes unique per product and slot.
        const std::uint64_t body =
            789000000000ULL + static_cast<std::uint64_t>(code) * 4 + static_cast<unsigned>(k);
        row.barcodes.push_back(ean13(body));
    }
    return row;
}

} // namespace

// Keeps the last 12 digits of body, pads with zeros on the left and appends the check digit. For
// 789000000022 the weighted sum is 7+24+9+2+6 = 48, so 2 is appended.
std::string ean13(std::uint64_t body) {
    std::string digits = std::to_string(body % 1000000000000ULL);
    digits.insert(0, 12 - digits.size(), '0');
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (digits[i] - '0') * (i % 2 ? 3 : 1);
    // The outer modulo handles a sum that is already a multiple of 10, where 10 - 0 would
    // otherwise give a character past '9'.
    digits += static_cast<char>('0' + (10 - sum % 10) % 10);
    return digits;
}

bool isValidEan13(const std::string& code) {
    if (code.size() != 13)
        return false;
    // Checked before stoull, which accepts leading spaces and signs and throws on text without a
    // number.
    for (char c : code)
        if (c < '0' || c > '9')
            return false;
    return ean13(std::stoull(code.substr(0, 12))) == code;
}

// The nullable columns can take the NULLs that makeRow() produces. ATIVO is left out of the
// inserts in populate() and so gets its default 'S'.
void createSchema(Connection& connection) {
    run(connection, "CREATE TABLE PRODUTO (\n"
                    "  CODIGO INTEGER NOT NULL,\n"
                    "  DESCRICAO VARCHAR(120) NOT NULL,\n"
                    "  PR_VENDA NUMERIC(15,2),\n"
                    "  PR_CUSTO NUMERIC(15,2),\n"
                    "  QTD_ATUAL NUMERIC(15,3),\n"
                    "  UNIDADE CHAR(2),\n"
                    "  ATIVO CHAR(1) DEFAULT 'S',\n"
                    "  DT_CADASTRO DATE,\n"
                    "  CONSTRAINT PK_PRODUTO PRIMARY KEY (CODIGO))");
    // No key here: a product may have several rows, and that barcodes differ comes from the
    // numbering in makeRow(), not from the database.
    run(connection, "CREATE TABLE CODEAN (\n"
                    "  CODPROD INTEGER NOT NULL,\n"
                    "  CODBARRA VARCHAR(20) NOT NULL)");
}

void createIndexes(Connection& connection) {
    run(connection, "CREATE INDEX IX_DESCRICAO ON PRODUTO (DESCRICAO)");
    run(connection, "CREATE INDEX IX_CODPROD ON CODEAN (CODPROD)");
    run(connection, "CREATE INDEX IX_CODBARRA ON CODEAN (CODBARRA)");
}

// Adds codes 1 to products plus two placeholder rows. The table must not yet hold these codes,
// since CODIGO is the primary key; a count of 0 or less adds the placeholders only.
Catalogue populate(Connection& connection, int products, std::uint64_t seed) {
    Dice dice{std::mt19937_64(seed)};
    Catalogue catalogue;
    // Rows go in as EXECUTE BLOCKs of up to 200 inserts (a block allows 256 table contexts):
    // one statement and one commit per batch instead of per row. All text is generated here,
    // never taken from outside.
    constexpr int kBatch = 200;
    auto flush = [&](std::string& body) {
        if (body.empty())
            return;
        run(connection, "EXECUTE BLOCK AS BEGIN\n" + body + "END");
        body.clear();
    };
    std::string body;
    int inBatch = 0;
    auto add = [&](const Row& row) {
        // Firebird adds an integer to a date as days: code 1 falls one day after the base date,
        // code 700 is back on it, and code -1, whose remainder stays negative, falls one day
        // before.
        body += "INSERT INTO PRODUTO (CODIGO, DESCRICAO, PR_VENDA, PR_CUSTO, QTD_ATUAL, UNIDADE, "
                "DT_CADASTRO) VALUES (" +
                std::to_string(row.code) + ", " + quoted(row.description) + ", " + row.price +
                ", " + row.cost + ", " + row.stock + ", " + quoted(row.unit) +
                ", DATE '2024-01-02' + " + std::to_string(row.code % 700) + ");\n";
        for (const auto& barcode : row.barcodes) {
            body += "INSERT INTO CODEAN (CODPROD, CODBARRA) VALUES (" + std::to_string(row.code) +
                    ", " + quoted(barcode) + ");\n";
            ++catalogue.barcodes;
            ++inBatch;
        }
        // A row adds at most four inserts, one product and three barcodes. Sending at 196 means
        // that a batch standing at 195 ends at 199 at most, within kBatch.
        if (++inBatch >= kBatch - 4) {
            flush(body);
            inBatch = 0;
        }
    };
    for (int code = 1; code <= products; ++code) {
        add(makeRow(code, dice));
        ++catalogue.products;
    }
    // Placeholder rows some shop systems keep; they must never be listed.
    for (int code : {0, -1}) {
        // Drawn after the products, so these rows do not shift the products' random values. Only
        // the description is replaced; price, stock and barcodes stay as drawn.
        Row row = makeRow(code, dice);
        row.description = code == 0 ? "PRODUTO GENÉRICO (NÃO LISTAR)" : "ITEM INATIVO / EXCLUÍDO";
        add(row);
    }
    // Sends the last, partly filled batch; without it those rows would be lost.
    flush(body);
    return catalogue;
}

} // namespace tallyra::demo
