#pragma once

#include "server/db/ConnectionParams.h"

#include <vector>

namespace tallyra::db {

struct DpbCreate {
    bool forcedWrites = true;
};

// The attachment parameter block for these parameters: user, password and the UTF8
// connection character set; with `create`, also the settings of a new database.
std::vector<unsigned char> buildDpb(const ConnectionParams& params,
                                    const DpbCreate* create = nullptr);

} // namespace tallyra::db
