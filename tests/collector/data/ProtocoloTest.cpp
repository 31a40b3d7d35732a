// The wire the data module and the queue share: how a refusal's body, the reply headers and a
// change's fields read and are written.
#include "collector/data/Protocolo.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace tallyra::collector;

TEST(ProtocoloRecusa, ARefusalReadsAsTheServerWroteIt) {
    const struct {
        int status;
        const char* corpo;
        const char* daContagem;  // a count operation's refusal
        const char* daAlteracao; // a queued change's refusal
        std::optional<double> precoServidor;
        bool contagemEncerrada;
    } cases[] = {
        {404, "Código de barras 789 não encontrado.\n", "Código de barras 789 não encontrado.",
         "Código de barras 789 não encontrado.", std::nullopt, false},
        {409, "", "Erro 409", "O servidor recusou a alteração (409).", std::nullopt, false},
        {409, R"({"MENSAGEM": "O preço foi alterado para 13,50.", "PRECOVENDA": 13.5})",
         R"({"MENSAGEM": "O preço foi alterado para 13,50.", "PRECOVENDA": 13.5})",
         R"({"MENSAGEM": "O preço foi alterado para 13,50.", "PRECOVENDA": 13.5})", 13.5, false},
        // A price that is no number is no conflict: the body is the text.
        {409, R"({"MENSAGEM": "x", "PRECOVENDA": "13,5"})",
         R"({"MENSAGEM": "x", "PRECOVENDA": "13,5"})", R"({"MENSAGEM": "x", "PRECOVENDA": "13,5"})",
         std::nullopt, false},
        {409, " Nenhuma contagem aberta. ", "Nenhuma contagem aberta.", "Nenhuma contagem aberta.",
         std::nullopt, true},
        {409, "A contagem 3 já foi aplicada.", "A contagem 3 já foi aplicada.",
         "A contagem 3 já foi aplicada.", std::nullopt, true},
        {409, "A contagem 3 foi cancelada.", "A contagem 3 foi cancelada.",
         "A contagem 3 foi cancelada.", std::nullopt, true},
        // The same words under another status, or about something else, close nothing.
        {404, "Nenhuma contagem aberta.", "Nenhuma contagem aberta.", "Nenhuma contagem aberta.",
         std::nullopt, false},
        {409, "A contagem 3 já foi aplicada por outro.", "A contagem 3 já foi aplicada por outro.",
         "A contagem 3 já foi aplicada por outro.", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corpo);
        const QByteArray corpo(c.corpo);
        EXPECT_EQ(textoDaRecusa(c.status, corpo), QString::fromUtf8(c.daContagem));
        EXPECT_EQ(textoDaRecusaDaAlteracao(c.status, corpo), QString::fromUtf8(c.daAlteracao));
        const auto conflito = conflitoDePreco(corpo);
        EXPECT_EQ(conflito ? std::optional<double>(conflito->second) : std::nullopt,
                  c.precoServidor);
        EXPECT_EQ(recusaDeContagemEncerrada(c.status, textoDaRecusaDaAlteracao(c.status, corpo)),
                  c.contagemEncerrada);
    }
}

TEST(ProtocoloCabecalhos, TheOpenCountAndTheSecurePortReadFromTheirHeaders) {
    const struct {
        const char* valor;
        std::optional<qint64> contagem;
        int porta;
    } cases[] = {
        {"0", 0, 0},
        {" 3 ", 3, 3},
        {"8183", 8183, 8183},
        {"65536", 65536, 0},
        {"-1", std::nullopt, 0},
        {"", std::nullopt, 0},
        {"x", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.valor);
        EXPECT_EQ(contagemDoCabecalho(QByteArray(c.valor)), c.contagem);
        EXPECT_EQ(portaSeguraDoCabecalho(QByteArray(c.valor)), c.porta);
    }
}

// A change goes the same way whether the data module sends it at once or the queue sends it
// later: the queue only adds when it was made.
TEST(ProtocoloCampos, TheQueueSendsAChangeAsTheDataModuleDoesAndSaysWhenItWasMade) {
    const QLocale br(QStringLiteral("pt_BR"));
    const QDateTime feito =
        QDateTime::fromString(QStringLiteral("2026-12-17T23:16:34.120Z"), Qt::ISODateWithMs);
    const CamposFormulario feitoEm{
        {QStringLiteral("FEITO_EM"), QStringLiteral("2026-12-17T23:16:34.120Z")}};
    auto seguidos = [](CamposFormulario a, const CamposFormulario& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    Alteracao movimento;
    movimento.tipo = TipoAlteracao::Movimento;
    movimento.idOperacao = QStringLiteral("m-1");
    movimento.momento = feito;
    movimento.codigo = 7;
    movimento.valor = 1.5;
    movimento.qtdAtual = -2.5;
    movimento.movimento = QStringLiteral("SAIDA");
    EXPECT_EQ(recursoDe(movimento), kAlterarQtde);
    EXPECT_EQ(
        camposDe(movimento, br),
        seguidos(camposQtde({7, 1.5, -2.5, QStringLiteral("SAIDA"), QStringLiteral("m-1")}, br),
                 feitoEm));
    EXPECT_EQ(camposQtde({7, 1.5, -2.5, QStringLiteral("SAIDA"), QStringLiteral("m-1")}, br),
              (CamposFormulario{{QStringLiteral("CODIGO"), QStringLiteral("000007")},
                                {QStringLiteral("QTDE"), QStringLiteral("1,5")},
                                {QStringLiteral("QTD_ATUAL"), QStringLiteral("-2,5")},
                                {QStringLiteral("MOVIMENTO"), QStringLiteral("SAIDA")},
                                {QStringLiteral("ID_OPERACAO"), QStringLiteral("m-1")}}));

    Alteracao preco = movimento;
    preco.tipo = TipoAlteracao::Preco;
    preco.valor = 13.5;
    preco.precoAnterior = 14;
    EXPECT_EQ(recursoDe(preco), kAlterarPreco);
    EXPECT_EQ(camposDe(preco, br),
              seguidos(camposPreco({7, 13.5, QStringLiteral("m-1"), 14.0}, br), feitoEm));

    // A count entry by its code names the product as the screen sends it at once.
    Alteracao contagem = movimento;
    contagem.tipo = TipoAlteracao::Contagem;
    contagem.valor = 2;
    contagem.local = QStringLiteral("Corredor 3");
    contagem.idContagem = 4;
    EXPECT_EQ(recursoDe(contagem), kRegistrarContagem);
    EXPECT_EQ(camposDe(contagem, br),
              seguidos(camposContagem(7, QString(), 2, QStringLiteral("Corredor 3"),
                                      QStringLiteral("m-1"), br),
                       seguidos(feitoEm, {{QStringLiteral("ID_CONTAGEM"), QStringLiteral("4")}})));
}
