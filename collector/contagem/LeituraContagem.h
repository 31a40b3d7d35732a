#pragma once

#include <QString>

namespace tallyra::collector {

// One of this user's entries in the open count, as listarContagem lists them.
struct LeituraContagem {
    QString idOperacao;
    qint64 codigo = 0;
    QString descricao;
    double qtde = 0;
    QString local;
    QString hora; // hh:mm:ss
    bool desfeita = false;
};

} // namespace tallyra::collector
