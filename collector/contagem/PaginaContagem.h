#pragma once

#include "collector/contagem/LeituraContagem.h"

#include <vector>

#include <QString>

namespace tallyra::collector {

// A page (ten entries, newest first) of this user's entries in the open count.
struct PaginaContagem {
    bool ok = false;
    QString erro;
    int status = 0;
    std::vector<LeituraContagem> leituras;
};

} // namespace tallyra::collector
