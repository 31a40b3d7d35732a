/*
 * The value is built afresh on each call, so changed credentials apply from the next.
 */
#include "collector/data/HttpBasicAuthenticator.h"

namespace tallyra::collector {

QByteArray HttpBasicAuthenticator::authorizationValue() const {
    return QByteArrayLiteral("Basic ") + (m_username + QChar(':') + m_password).toUtf8().toBase64();
}

} // namespace tallyra::collector
