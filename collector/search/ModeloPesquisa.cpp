/*
 * Flips the search mode and builds the status line as rich text from the stored user and offline
 * flag.
 */
#include "collector/search/ModeloPesquisa.h"

namespace tallyra::collector {

QString ModeloPesquisa::alternarModo() {
    m_porBarras = !m_porBarras;
    return m_porBarras ? kNumeros : kAlfa;
}

bool ModeloPesquisa::setSemRede(bool semRede) {
    if (m_semRede == semRede)
        return false;
    m_semRede = semRede;
    return true;
}

QString ModeloPesquisa::textoUsuario() const {
    QString texto;
    // Escaped because the result carries markup: a name such as a<b would otherwise be read as a
    // tag.
    if (!m_usuario.isEmpty())
        texto = QStringLiteral("Usuário: %1").arg(m_usuario.toHtmlEscaped());
    if (m_semRede)
        texto += (texto.isEmpty() ? QString() : QStringLiteral(" · ")) +
                 QStringLiteral("<span style=\"color: #FFD54F\">Sem rede</span>");
    return texto;
}

} // namespace tallyra::collector
