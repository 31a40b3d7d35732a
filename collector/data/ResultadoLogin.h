#pragma once

#include <QString>

namespace tallyra::collector {

// How the server took a user name and password.
struct ResultadoLogin {
    bool aceito = false;     // 200: the server knows this person with this password
    bool recusado = false;   // 401: it does not
    bool semConexao = false; // no complete answer: the server was not reached
    QString erro;            // anything else: "Erro ao listar produto: " and the status or reason
};

} // namespace tallyra::collector
