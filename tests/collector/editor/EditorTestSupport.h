#pragma once

#include "collector/editor/VirtualKeyboard.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QString>
#include <QWidget>

namespace tallyra::collector::testing {

// Stands in for the phone's on-screen keyboard, which the offscreen platform has not got.
class FakeKeyboard final : public VirtualKeyboard {
public:
    bool isVisible() const override { return visible; }
    void hide() override {
        ++hideCalls;
        visible = false;
    }

    bool visible = false;
    int hideCalls = 0;
};

// Amounts in these tests are written the Brazilian way: "1.234,56".
class BrazilianLocale {
public:
    BrazilianLocale() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
    ~BrazilianLocale() { QLocale::setDefault(QLocale::system()); }
    BrazilianLocale(const BrazilianLocale&) = delete;
    BrazilianLocale& operator=(const BrazilianLocale&) = delete;
};

// The visible message boxes over `window`, by text.
inline QStringList shownMessages(const QWidget* window) {
    QStringList texts;
    for (QMessageBox* box : window->findChildren<QMessageBox*>()) {
        if (box->isVisible())
            texts << box->text();
    }
    return texts;
}

inline void dismissMessages(const QWidget* window) {
    for (QMessageBox* box : window->findChildren<QMessageBox*>())
        box->done(QMessageBox::Ok);
    QApplication::processEvents();
}

} // namespace tallyra::collector::testing
