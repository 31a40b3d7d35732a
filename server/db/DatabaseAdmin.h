#pragma once

#include "server/db/ConnectionParams.h"

namespace tallyra::db {

struct CreateOptions {
    // Forced writes make every commit wait for the disk. Demo and test databases turn them
    // off to load quickly; a shop's database keeps them on.
    bool forcedWrites = true;
};

// Creates an empty database (default character set UTF8) at the place the parameters name,
// with the same rules for host, port and embedded access as a connection.
void createDatabase(const ConnectionParams& params, const CreateOptions& options = {});

// Turns forced writes of an existing database on or off (its owner or SYSDBA only).
void setForcedWrites(const ConnectionParams& params, bool on);

// Removes the database the parameters name. Raises when it is in use or missing.
void dropDatabase(const ConnectionParams& params);

} // namespace tallyra::db
