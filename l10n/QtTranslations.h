#pragma once

class QCoreApplication;

namespace tallyra::l10n {

// Installs Qt's Brazilian Portuguese catalogue on the application, so that the words Qt writes
// itself ("OK", "Cancelar", "Copiar", "Uso:", "Opções:") match ours. Every text of ours is
// Portuguese, so the catalogue is loaded whatever the system's language. Looked for in Qt's
// translations folder and in "translations" beside the program (a Windows install). False
// when no catalogue was found: Qt's words then stay in English and nothing else changes.
bool installQtTranslations(QCoreApplication& app);

} // namespace tallyra::l10n
