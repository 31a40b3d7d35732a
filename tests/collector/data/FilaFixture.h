#pragma once

#include "collector/data/FilaAlteracoes.h"
#include "collector/data/Produto.h"
#include "tests/collector/data/DataFolder.h"
#include "tests/collector/data/ServerProcess.h"
#include "tests/collector/data/TcpProxy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QJsonArray>
#include <QString>

namespace tallyra::testing {

// The real service (30 products; users coletor, ana and dora and the manager chefe, all with
// ServerProcess::password; a count open) behind a stand-in network, and the collector's queue
// in a banco.db of the test's own that sends through it.
class FilaFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A queue on the test's banco.db, started; passwords as `senhas` says (everyone's the
    // service's when empty).
    // `ajustes` replaces the short pauses the tests use.
    std::unique_ptr<tallyra::collector::FilaAlteracoes>
    novaFila(std::map<QString, QString> senhas = {},
             std::optional<tallyra::collector::EnviadorAlteracoes::Ajustes> ajustes = {});
    // How long the queue's sender waits for an answer. Long, so that a slow answer on a loaded
    // machine is not taken for a missing network; a case that stalls the network on purpose
    // sets it short before novaFila().
    std::chrono::milliseconds tempoLimite{std::chrono::seconds(30)};
    QString caminhoBanco() const;

    // Registers one change as `usuario`; answers its operation id.
    QString registrar(tallyra::collector::Alteracao alteracao, const QString& usuario = {});
    // Processes events until the queue has no change left, or `n` left.
    bool esperarQuantidade(int n, int ms = 30000);

    // A product as the service lists it now (through no proxy).
    std::optional<tallyra::collector::Produto> produto(qint32 codigo) const;
    std::vector<tallyra::collector::Produto> produtos() const;
    // A POST to the service as `usuario` (through no proxy): status and body.
    std::pair<int, QByteArray> post(const QString& usuario, const std::string& recurso,
                                    const std::string& corpo) const;
    // The user's entries in the open count.
    QJsonArray contagemDe(const QString& usuario) const;

    static inline std::unique_ptr<ServerProcess> servidor;
    std::unique_ptr<DataFolder> pasta;
    std::unique_ptr<TcpProxy> proxy;
    std::unique_ptr<tallyra::collector::FilaAlteracoes> fila;
    // Every send's end, in order.
    std::vector<std::pair<tallyra::collector::Alteracao, tallyra::collector::ResultadoEnvio>>
        envios;
};

} // namespace tallyra::testing
