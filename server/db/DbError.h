#pragma once

#include <stdexcept>
#include <string>

namespace tallyra::db {

// The one error type of the database layer. Its message is the database's own text,
// so callers can pass it on unchanged.
class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string& message, long code = 0, std::string sqlState = {});

    // First error code of the status vector (0 for errors raised by this layer itself).
    long code() const noexcept { return m_code; }
    const std::string& sqlState() const noexcept { return m_sqlState; }

    // True when the error means the attachment is gone (server restarted, network down):
    // the connection must be re-attached before the next statement.
    bool connectionLost() const noexcept;

    // True when another transaction changed the same row first (another server on the same
    // database): the whole transaction may be run again.
    bool updateConflict() const noexcept;

private:
    long m_code;
    std::string m_sqlState;
};

} // namespace tallyra::db
