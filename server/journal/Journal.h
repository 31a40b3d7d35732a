#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tallyra::db {
class Connection;
class DbError;
class Transaction;
} // namespace tallyra::db

namespace tallyra::events {

// One accepted change of a stock or a price: who, from where, what was sent, the value before
// and after, and the operation id a handheld may send so that a repeated save is recognised.
struct JournalEntry {
    std::string user;
    std::string client;
    std::string codigo; // the product code as sent
    std::string tipo;   // ENTRADA, SAIDA or PRECO
    double valor = 0;   // the quantity or the price sent
    std::optional<double> antes, depois;
    std::string idOperacao; // empty when the handheld sent none
    std::string momento;    // when it was made, dd/mm/aaaa hh:mm:ss (as read back): on the
                            // handheld when it said so, else when it was received
    std::string descricao;  // the product's description now (as read back; empty if none)
    std::string recebidoEm; // when it reached the server, dd/mm/aaaa hh:mm:ss (as read back)
    // To record: when the handheld made it, this machine's local time "AAAA-MM-DD hh:mm:ss"
    // (see momentoFeito); empty when it did not say.
    std::string feitoEm;
    std::int64_t id = 0; // as read back: the entry's place in the journal (0 when not read)
};

// Which entries of the journal a reader wants; every field set narrows it, the empty ones
// let anything through.
struct JournalFilter {
    std::string from, to;               // days "AAAA-MM-DD" (inclusive) of when the change was made
    std::string user;                   // the person, exactly as signed in
    std::optional<std::int64_t> codigo; // the product's code (a code sent zero-padded matches)
    std::string descricao;              // a part of the product's description, in any case
    std::string tipo;                   // ENTRADA, SAIDA, PRECO or CONTAGEM
};

// A window of the journal, newest first.
struct JournalPage {
    std::vector<JournalEntry> entries;
    bool more = false; // older entries pass the filter too
};

// The record of changes, in a table of our own in the shop's database (TALLYRA_MOVIMENTO):
// written in the same transaction as the change it records, so neither can exist without the
// other. The shop's own tables are never altered. A unique index on the operation id makes a
// repeated operation fail to be recorded twice, also across several servers on one database.
namespace journal {

// Creates the table and its index when they are missing, and adds the column of the made time
// (FEITO_EM) to a journal made before it. Raises the database's error (e.g. the user may not
// create tables).
void ensure(tallyra::db::Connection& connection);

// The entry recorded under `idOperacao`, if any.
std::optional<JournalEntry> find(tallyra::db::Connection& connection,
                                 tallyra::db::Transaction& transaction,
                                 const std::string& idOperacao);

void record(tallyra::db::Connection& connection, tallyra::db::Transaction& transaction,
            const JournalEntry& entry);

// The latest `count` entries, newest first, with the products' descriptions.
std::vector<JournalEntry> latest(tallyra::db::Connection& connection, int count);

// At most `count` entries passing `filter`, newest first, with the products' descriptions,
// older than the entry `beforeId` when given (the next window of a reader going back).
JournalPage page(tallyra::db::Connection& connection, const JournalFilter& filter, int count,
                 std::optional<std::int64_t> beforeId);

// The error of recording an operation id that another transaction recorded first.
bool isRepeatedOperation(const tallyra::db::DbError& error);

// Writes the journal from day `from` to day `to` (both "AAAA-MM-DD", inclusive; empty for no
// bound), oldest first, as a Brazilian spreadsheet opens it: UTF-8 with a byte-order mark, ";"
// between fields, decimal comma, dates as dd/mm/aaaa hh:mm:ss.
void writeCsv(tallyra::db::Connection& connection, const std::string& from, const std::string& to,
              std::ostream& out);
// The same for the entries passing `filter`.
void writeCsv(tallyra::db::Connection& connection, const JournalFilter& filter, std::ostream& out);

} // namespace journal

} // namespace tallyra::events
