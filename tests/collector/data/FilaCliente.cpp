// The collector's queue in a process of its own, for the suites that kill it: the real data
// layer (FilaAlteracoes over banco.db, its sender) with nothing of the screens.
//
//   tallyra_fila_cliente registrar BANCO URL PLANO N  registers N changes made by three people
//       over the products of PLANO (lines "codigo;codbarra;preco"), one by one, sending as it
//       goes; prints "registradas N" and then waits to be killed.
//   tallyra_fila_cliente enviar BANCO URL             sends the queue; ends (0) once it is empty,
//       (3) when a change was refused.
//
// Every person's password is TALLYRA_SENHA; pauses are short (50 ms up to 400 ms) and a send
// gives up after 2 s, so a suite runs in seconds.
#include "collector/data/FilaAlteracoes.h"

#include <cstdio>
#include <random>

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTimer>

using tallyra::collector::Alteracao;
using tallyra::collector::DesfechoEnvio;
using tallyra::collector::DestinoEnvio;
using tallyra::collector::EnviadorAlteracoes;
using tallyra::collector::EstadoAlteracao;
using tallyra::collector::FilaAlteracoes;
using tallyra::collector::ResultadoEnvio;
using tallyra::collector::TipoAlteracao;

namespace {

struct ProdutoDoPlano {
    qint32 codigo = 0;
    QString codBarra;
    double preco = 0;
};

std::vector<ProdutoDoPlano> lerPlano(const QString& caminho) {
    std::vector<ProdutoDoPlano> produtos;
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        return produtos;
    for (const QByteArray& linha : arquivo.readAll().split('\n')) {
        const QList<QByteArray> partes = linha.trimmed().split(';');
        if (partes.size() == 3)
            produtos.push_back(
                {partes[0].toInt(), QString::fromUtf8(partes[1]), partes[2].toDouble()});
    }
    return produtos;
}

// The i-th change of the plan: movements, prices and count entries by code and by barcode,
// made in turns by three people.
Alteracao alteracao(int i, const std::vector<ProdutoDoPlano>& produtos, std::mt19937& sorte) {
    static const QString pessoas[] = {QStringLiteral("coletor"), QStringLiteral("ana"),
                                      QStringLiteral("dora")};
    const ProdutoDoPlano& p = produtos[static_cast<size_t>(i) % produtos.size()];
    Alteracao a;
    a.usuario = pessoas[i % 3];
    a.codigo = p.codigo;
    switch (i % 10) {
    case 6:
    case 7:
        a.tipo = TipoAlteracao::Preco;
        a.valor = std::uniform_int_distribution<int>(100, 9999)(sorte) / 100.0;
        a.precoAnterior = p.preco;
        break;
    case 8:
        a.tipo = TipoAlteracao::Contagem;
        a.valor = std::uniform_int_distribution<int>(0, 12)(sorte);
        a.local = QStringLiteral("Câmara fria");
        break;
    case 9:
        a.tipo = TipoAlteracao::Contagem;
        a.valor = std::uniform_int_distribution<int>(1, 6)(sorte);
        if (!p.codBarra.isEmpty()) {
            a.codigo = 0;
            a.codBarra = p.codBarra;
        }
        break;
    default:
        a.tipo = TipoAlteracao::Movimento;
        a.movimento = i % 2 ? QStringLiteral("SAIDA") : QStringLiteral("ENTRADA");
        a.valor = std::uniform_int_distribution<int>(1, 50)(sorte) / 2.0;
        a.qtdAtual = 0;
        break;
    }
    return a;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString modo = args[1];
    const QUrl url(args[3]);
    const QString senha = qEnvironmentVariable("TALLYRA_SENHA");

    EnviadorAlteracoes::Ligacoes ligacoes;
    ligacoes.destino = [url] {
        return DestinoEnvio{url, {}};
    };
    ligacoes.senha = [senha](const QString&) {
        return std::optional<QString>(senha);
    };
    EnviadorAlteracoes::Ajustes ajustes;
    ajustes.tempoLimite = std::chrono::milliseconds(2000);
    ajustes.pausaInicial = std::chrono::milliseconds(50);
    ajustes.pausaMaxima = std::chrono::milliseconds(400);
    ajustes.locale = QLocale(QStringLiteral("pt_BR"));
    FilaAlteracoes fila(args[2], ligacoes, ajustes);
    fila.iniciar();

    if (modo == u"registrar" && args.size() >= 6) {
        const std::vector<ProdutoDoPlano> produtos = lerPlano(args[4]);
        const int n = args[5].toInt();
        std::mt19937 sorte(23);
        for (int i = 0; i < n && !produtos.empty(); ++i) {
            std::vector<Alteracao> uma{alteracao(i, produtos, sorte)};
            QString erro;
            if (!fila.registrar(uma, erro)) {
                std::fprintf(stderr, "%s\n", erro.toUtf8().constData());
                return 1;
            }
            app.processEvents();
        }
        std::printf("registradas %d\n", n);
        std::fflush(stdout);
        return app.exec(); // until killed
    }
    if (modo == u"enviar") {
        auto terminar = [&] {
            int recusadas = 0;
            for (const Alteracao& a : fila.alteracoes())
                recusadas += a.estado == EstadoAlteracao::Recusada ? 1 : 0;
            if (fila.quantidade() == recusadas)
                app.exit(recusadas ? 3 : 0);
        };
        QObject::connect(&fila, &FilaAlteracoes::quantidadeMudou, &app, terminar);
        QTimer::singleShot(0, &app, terminar);
        return app.exec();
    }
    return 2;
}
