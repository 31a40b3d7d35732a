#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tallyra::db {

// The one error type of the database layer. Its message is the database's own text,
// so callers can pass it on unchanged.
class DbError : public std::runtime_error {
public:
    // `codes`: every error code of the status vector, the first one (`code`) included.
    explicit DbError(const std::string& message, long code = 0, std::string sqlState = {},
                     std::vector<long> codes = {});

    // First error code of the status vector (0 for errors raised by this layer itself).
    long code() const noexcept { return m_code; }
    const std::string& sqlState() const noexcept { return m_sqlState; }

    // True when the error means the attachment is gone (server restarted, network down):
    // the connection must be re-attached before the next statement.
    bool connectionLost() const noexcept;

    // True when another transaction changed the same row first (another server on the same
    // database): the whole transaction may be run again.
    bool updateConflict() const noexcept;

    // True when the embedded engine could not open the file because another process holds it
    // with an engine of its own (a running service, typically): Firebird 3 opens a file for one
    // process at a time unless every user goes through the Firebird server.
    bool databaseInUse() const noexcept;

    // True when a value given to a statement does not fit its column (a number out of range,
    // a text too long). The engine says so under SQLSTATE 22003/22001 the first time, and
    // under a general "Dynamic SQL Error" when a statement kept prepared meets it again: the
    // error codes tell both.
    bool valueOutOfRange() const noexcept;

private:
    long m_code;
    std::string m_sqlState;
    std::vector<long> m_codes;
};

} // namespace tallyra::db
