#include "server/db/DbError.h"

#include <ibase.h>
#include <iberror.h>

#include <algorithm>

namespace tallyra::db {

DbError::DbError(const std::string& message, long code, std::string sqlState,
                 std::vector<long> codes)
    : std::runtime_error(message)
    , m_code(code)
    , m_sqlState(std::move(sqlState))
    , m_codes(std::move(codes)) {}

bool DbError::connectionLost() const noexcept {
    switch (m_code) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_att_shutdown:
    case isc_shutdown:
        return true;
    default:
        return false;
    }
}

bool DbError::updateConflict() const noexcept {
    return m_code == isc_deadlock || m_code == isc_update_conflict || m_code == isc_lock_conflict ||
           m_sqlState == "40001";
}

bool DbError::databaseInUse() const noexcept {
    // The status reads "I/O error during "lock" operation for file ...", then "Database
    // already opened with engine instance, incompatible with current".
    return std::find(m_codes.begin(), m_codes.end(), isc_already_opened) != m_codes.end();
}

bool DbError::valueOutOfRange() const noexcept {
    if (m_sqlState == "22003" || m_sqlState == "22001")
        return true;
    return std::any_of(m_codes.begin(), m_codes.end(), [](long c) {
        return c == isc_numeric_out_of_range || c == isc_string_truncation;
    });
}

} // namespace tallyra::db
