#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace tallyra::testing {

// Points the app's private data folder (QStandardPaths::AppDataLocation) at a fresh
// temporary folder for as long as it lives.
class DataFolder final {
public:
    DataFolder();
    ~DataFolder();
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    QString root() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

} // namespace tallyra::testing
