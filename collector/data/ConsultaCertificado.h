#pragma once

#include <QString>

namespace tallyra::collector {

// What a server's secure port answered when asked for its certificate alone.
struct ConsultaCertificado {
    // A TLS server answered and presented a certificate.
    bool seguro = false;
    // Its SHA-256 fingerprint, 64 upper-case hex digits, when seguro.
    QString impressao;
    // Why not, in Portuguese (no connection, no answer in time, not TLS), when not seguro.
    QString erro;
};

} // namespace tallyra::collector
