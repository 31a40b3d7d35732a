#pragma once

#include "collector/data/FilaAlteracoes.h"
#include "collector/data/Tdm.h"
#include "collector/search/FrmPesquisaProduto.h"
#include "tests/collector/data/DataFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include <QImage>
#include <QPointer>
#include <QRgb>
#include <QStringList>
#include <QUrl>

namespace tallyra::testing {

// A data module pointed at a server, and the search screen opened on it as the app opens it.
// Tear-down closes the screen and waits until every worker has ended.
class SearchFixture : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Points the data module at baseUrl with the given credentials; the queue sends with them
    // too.
    void connectTo(const QUrl& baseUrl, const QString& user, const QString& password);

    // The handheld's queue of changes in the module's banco.db, as the app has it: it sends to
    // the server the module reaches, with the credentials given to connectTo. Made and started
    // on first use. A send that finds no server, or a failing one, is tried again only when
    // the test says so (enviarAgora), so what a test counts does not depend on how long a
    // pause lasts.
    tallyra::collector::FilaAlteracoes& fila();

    // Creates the screen on the data module, sets the global and shows it; answers once its
    // first paint has started page 1.
    tallyra::collector::TFrmPesquisaProduto* openScreen();
    // Waits until no load runs, no thread is left and the overlay is gone.
    ::testing::AssertionResult waitIdle();

    // The description, code and barcode of every row, in list order.
    QStringList rowKeys() const;
    // Scrolls to the end of the list and waits, until the list has learnt the end of the
    // data; answers the number of pages it asked for on the way (each start counted).
    int scrollToEnd();

    // Types text into the search field (replacing what it holds) and taps the magnifier.
    void search(const QString& text);

    // The visible list as painted now.
    QImage paintedList() const;

    DataFolder folder;
    std::unique_ptr<Tdm> module;
    std::unique_ptr<tallyra::collector::FilaAlteracoes> m_fila;
    // Who the queue sends as; read on the queue's thread.
    std::mutex m_credenciais;
    QString m_usuario;
    QString m_senha;
    QPointer<tallyra::collector::TFrmPesquisaProduto> screen;
    int pagesAsked = 0;
};

// Pixels of image within area whose colour lies within `tolerance` of color on each channel.
int pixelsNear(const QImage& image, const QRect& area, QRgb color, int tolerance = 10);

} // namespace tallyra::testing
