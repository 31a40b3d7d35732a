#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace tallyra::testing {

// Answers every message box that opens while it lives (also those opened inside a
// constructor or a click handler) and remembers their texts and icons.
class MessageBoxWatcher final : public QObject {
public:
    MessageBoxWatcher();

    const QStringList& texts() const { return m_texts; }
    const QList<QMessageBox::Icon>& icons() const { return m_icons; }
    int count(const QString& text) const { return static_cast<int>(m_texts.count(text)); }
    int countStartingWith(const QString& prefix) const;

private:
    void answerOpenBox();

    QTimer m_timer;
    QStringList m_texts;
    QList<QMessageBox::Icon> m_icons;
};

} // namespace tallyra::testing
