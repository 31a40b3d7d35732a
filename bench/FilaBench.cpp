// The handheld's queue of changes: how long a save without network keeps the person waiting
// (the local write), how fast the queue drains to the real service on loopback, and how much
// room 10,000 queued changes take in banco.db. Prints figures; not a test.
//
//   bench_fila [--dir PASTA] [--drain N] [--saves N] [--size N] [--products N]
#include "collector/data/FilaAlteracoes.h"
#include "collector/data/UsuariosColetor.h"
#include "server/app/ServerSetup.h"
#include "server/db/Connection.h"
#include "server/db/DatabaseAdmin.h"
#include "server/service/PasswordHash.h"
#include "tools/DemoDatabase.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPasswordDigestor>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

using namespace tallyra::collector;
using Clock = std::chrono::steady_clock;

namespace {

// Measures a queue of changes in separate sections of main, each queue on a database file of its
// own in a folder emptied at the start. Generated changes go in through registrar, and sending
// begins only after iniciar. There is no app.exec() here, so Qt's events on this thread are
// handled only where esperar or the save loop calls processEvents. The drain section also
// generates a product database and runs the service in this same process.
const char* const kUsuario = "coletor";
// Used on both sides of the drain: the queue gets it as it is and the service's ini gets its hash,
// so the two must come from the same value.
const char* const kSenha = "s3nha;Forte";

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double percentil(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

// The same i gives the same change in every run. With 2000 products, i = 0 and i = 2000 both fall
// on code 1; one change in three is SAIDA, starting with i = 0. The number of products must be
// above zero, as it is a divisor.
Alteracao movimento(int i, int produtos) {
    Alteracao a;
    a.tipo = TipoAlteracao::Movimento;
    a.codigo = 1 + i % produtos;
    a.descricao = QStringLiteral("ACHOCOLATADO EM PÓ BOM GRÃO TRADICIONAL 5KG");
    a.valor = 1 + i % 7;
    a.qtdAtual = 10;
    a.movimento = i % 3 ? QStringLiteral("ENTRADA") : QStringLiteral("SAIDA");
    return a;
}

// Returns a queue that has its user but is not started, so the caller chooses whether changes are
// registered before or after sending begins.
std::unique_ptr<FilaAlteracoes> novaFila(const QString& banco, const QUrl& url) {
    EnviadorAlteracoes::Ligacoes ligacoes;
    // The url is copied into the callback, which is still called after this function has returned.
    ligacoes.destino = [url] {
        return DestinoEnvio{url, {}};
    };
    ligacoes.senha = [](const QString&) {
        return std::optional<QString>(QString::fromLatin1(kSenha));
    };
    EnviadorAlteracoes::Ajustes ajustes;
    ajustes.locale = QLocale(QStringLiteral("pt_BR"));
    ajustes.tempoLimite = std::chrono::milliseconds(5000);
    auto fila = std::make_unique<FilaAlteracoes>(banco, ligacoes, ajustes);
    fila->setUsuario(QString::fromLatin1(kUsuario));
    return fila;
}

// Runs the event loop until the condition holds, or returns false once the limit has passed. The
// condition is tested first, so one that already holds returns without handling any event.
bool esperar(const std::function<bool()>& feito, int limiteMs) {
    QElapsedTimer relogio;
    relogio.start();
    while (!feito()) {
        if (relogio.elapsed() > limiteMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Leaves the processor to the service's threads between passes, at the price of about a
        // millisecond in when the end is noticed.
        QThread::msleep(1);
    }
    return true;
}

// SQLite keeps recent writes in the -wal file, so the main file alone would show too little. A
// file that does not exist counts as 0 bytes.
qint64 tamanho(const QString& banco) {
    qint64 total = 0;
    for (const char* sufixo : {"", "-wal", "-shm"})
        total += QFileInfo(banco + QString::fromLatin1(sufixo)).size();
    return total;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::filesystem::path dir = "/var/tmp/tallyra-bench-fila";
    int drenar = 2000, salvamentos = 300, tamanhoFila = 10000, produtos = 2000;
    // Options are read in pairs: a last name without a value is not read, and unknown names are
    // passed over.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--dir")
            dir = argv[i + 1];
        else if (a == "--drain")
            drenar = std::atoi(argv[i + 1]);
        else if (a == "--saves")
            salvamentos = std::atoi(argv[i + 1]);
        else if (a == "--size")
            tamanhoFila = std::atoi(argv[i + 1]);
        else if (a == "--products")
            produtos = std::atoi(argv[i + 1]);
    }
    // Deletes everything in the folder, so --dir must name one with nothing worth keeping. The
    // sections count on starting without old database files.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::printf("banco.db in %s\n", dir.c_str());

    // 1. A save without network: the local write, after the queue has found no server.
    {
        const QString banco = QString::fromStdString((dir / "sem-rede.db").string());
        auto fila = novaFila(banco, QUrl(QStringLiteral("http://127.0.0.1:1")));
        fila->iniciar();
        // Left out of the figures: it gives the queue something to send, so that it can find out
        // there is no server.
        std::vector<Alteracao> primeira{movimento(0, produtos)};
        QString erro;
        fila->registrar(primeira, erro);
        esperar([&] { return fila->semRede(); }, 10000);
        std::vector<double> tempos;
        for (int i = 1; i <= salvamentos; ++i) {
            std::vector<Alteracao> uma{movimento(i, produtos)};
            const auto inicio = Clock::now();
            if (!fila->registrar(uma, erro)) {
                std::fprintf(stderr, "%s\n", erro.toUtf8().constData());
                return 1;
            }
            // The time is taken before processEvents, so work the queue does from the event loop
            // is not counted as part of the save.
            tempos.push_back(ms(Clock::now() - inicio));
            QCoreApplication::processEvents();
        }
        std::printf("save without network (local write, synced): %d saves, p50 %.2f ms, p99 %.2f "
                    "ms, max %.2f ms (goal <= 50 ms)\n",
                    salvamentos, percentil(tempos, 0.5), percentil(tempos, 0.99),
                    *std::max_element(tempos.begin(), tempos.end()));
    }

    // 1b. Checking a password without network: the PBKDF2 of a sign-in, on the UI thread.
    {
        std::vector<double> tempos;
        const QByteArray sal(16, 'x');
        for (int i = 0; i < 10; ++i) {
            const auto inicio = Clock::now();
            // The derived key is thrown away, as only the time matters. The rounds come from
            // UsuariosColetor, so the figure follows that constant. 32 bytes is one SHA-256
            // output, so the rounds run once per key.
            QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "s3nha;Forte", sal,
                                               UsuariosColetor::kIteracoes, 32);
            tempos.push_back(ms(Clock::now() - inicio));
        }
        std::printf("password check without network (PBKDF2-HMAC-SHA256, %d rounds): p50 %.1f ms\n",
                    UsuariosColetor::kIteracoes, percentil(tempos, 0.5));
    }

    // 2. Draining to the real service on loopback.
    {
        tallyra::db::ConnectionParams params;
        params.set("DriverID", "FB");
        params.set("Database", (dir / "produtos.fdb").string());
        params.set("User_Name", "SYSDBA");
        params.set("Password", "embedded");
        tallyra::db::createDatabase(params, {.forcedWrites = false});
        {
            // The inner block closes this connection before the service opens the same file. The
            // indexes come after the rows, so filling the tables does not have to maintain them.
            tallyra::db::Connection c(params);
            tallyra::demo::createSchema(c);
            tallyra::demo::populate(c, produtos, 1);
            tallyra::demo::createIndexes(c);
        }
        std::string ini = "[Banco de Dados]\n";
        for (const auto& [name, value] : params.items())
            ini += name + "=" + value + "\n";
        ini += std::string("[Servico]\nUser_Name=") + kUsuario +
               "\nPassword=" + tallyra::service::PasswordHash::make(kSenha) + "\n";
        // The stream is a temporary, destroyed at the end of this statement, so the ini is
        // complete on disk before the service reads it.
        std::ofstream(dir / "ServerTallyra.ini", std::ios::binary) << ini;
        tallyra::app::ServerSetup setup({dir / "ServerTallyra.ini", "127.0.0.1", 0, 0});
        if (setup.CarregarConfig() != "OK") {
            std::fprintf(stderr, "cannot open the database\n");
            return 1;
        }
        setup.setActive(true);
        // The port is known only once the service is active, so this must follow setActive(true).
        const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(setup.boundPort()));

        const QString banco = QString::fromStdString((dir / "drenar.db").string());
        auto fila = novaFila(banco, url);
        std::vector<Alteracao> todas;
        for (int i = 0; i < drenar; ++i)
            todas.push_back(movimento(i, produtos));
        QString erro;
        // All changes are written before the clock and the sending start, so the rate leaves out
        // the local writes: 2000 changes in 8 s would print 250/s.
        fila->registrar(todas, erro);
        const auto inicio = Clock::now();
        fila->iniciar();
        if (!esperar([&] { return fila->quantidade() == 0; }, 600000)) {
            std::fprintf(stderr, "the queue did not drain\n");
            return 1;
        }
        const double segundos = ms(Clock::now() - inicio) / 1000;
        std::printf("drain to ServerTallyra on loopback (AlterarQtde with journal, Firebird "
                    "embedded, forced writes off): %d changes in %.2f s = %.0f changes/s (goal >= "
                    "100/s)\n",
                    drenar, segundos, drenar / segundos);
        // The queue goes first, so it is not left trying to send to a service that has stopped.
        fila.reset();
        setup.setActive(false);
    }

    // 3. Room taken by queued changes.
    {
        const QString banco = QString::fromStdString((dir / "tamanho.db").string());
        auto fila = novaFila(banco, QUrl(QStringLiteral("http://127.0.0.1:1")));
        // Taken before the first change; the final figure still includes this size.
        const qint64 vazio = tamanho(banco);
        std::vector<Alteracao> lote;
        QString erro;
        for (int i = 0; i < tamanhoFila; ++i) {
            lote.push_back(movimento(i, produtos));
            // Registers in groups of 100, and the call after the loop takes the rest: 250 changes
            // make two full groups and one of 50.
            if (lote.size() == 100) {
                fila->registrar(lote, erro);
                lote.clear();
            }
        }
        fila->registrar(lote, erro);
        // Must be read while the queue is still open, because SQLite may fold the log into the
        // main file when the last connection closes.
        const qint64 cheio = tamanho(banco);
        fila.reset();
        {
            // The inner block ends the db object before removeDatabase, which Qt requires: a
            // connection still held there would be reported as in use.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("medida"));
            db.setDatabaseName(banco);
            db.open();
            // Moves the log into the main file and cuts it to zero bytes, so the size printed next
            // is that of the database itself.
            QSqlQuery(db).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("medida"));
        std::printf("%d queued changes: %.2f MB on the handheld (%.2f MB with the write-ahead "
                    "log before its checkpoint; empty queue %.2f MB) (goal < 5 MB)\n",
                    tamanhoFila, tamanho(banco) / 1048576.0, cheio / 1048576.0, vazio / 1048576.0);
    }
    // A missed goal does not change the exit code: the goals are only printed beside the figures.
    return 0;
}
