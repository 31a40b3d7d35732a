#include "l10n/QtTranslations.h"

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <QTranslator>

namespace tallyra::l10n {

bool installQtTranslations(QCoreApplication& app) {
    const QStringList folders{
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations")),
    };
    // "qt_pt_BR" gathers the catalogues of every Qt module installed; "qtbase_pt_BR" alone
    // already holds the dialogs, text fields and command-line help.
    for (const QString& folder : folders) {
        for (const char* catalogue : {"qt_pt_BR", "qtbase_pt_BR"}) {
            auto translator = std::make_unique<QTranslator>();
            if (translator->load(QString::fromLatin1(catalogue), folder) &&
                QCoreApplication::installTranslator(translator.get())) {
                translator.release()->setParent(&app); // lives as long as the application
                return true;
            }
        }
    }
    return false;
}

} // namespace tallyra::l10n
