#include "server/app/ServiceLog.h"

namespace tallyra::app {

namespace {

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace

void ServiceLog::line(const std::string& text) {
    m_file.write(text);
    using Kind = EventSink::Kind;
    if (startsWith(text, "Serviço ativo em ") || startsWith(text, "Serviço parado"))
        m_events.report(Kind::Information, text);
    else if (startsWith(text, "Erro") ||
             (startsWith(text, "Configuração: ") && text != "Configuração: OK"))
        m_events.report(Kind::Error, text);
    else if (startsWith(text, "Aviso: "))
        m_events.report(Kind::Warning, text);
}

} // namespace tallyra::app
