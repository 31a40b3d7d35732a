// The count screen's texts from the values of a reply, and how a read is told apart.
#include "collector/contagem/TextosContagem.h"
#include "collector/contagem/TSomContagem.h"

#include <gtest/gtest.h>

#include <QLocale>

using namespace tallyra::collector;

namespace {

// Handed to textoContado explicitly, so these cases need no change to the process's default
// locale.
const QLocale kBrasil(QLocale::Portuguese, QLocale::Brazil);

// Builds a successful reply with only the total and the names set. A total of nullopt stands for a
// blind count, which differs from a total of 0.
ResultadoContagem contado(std::optional<double> total,
                          std::vector<ResultadoContagem::Contador> por) {
    ResultadoContagem r;
    r.ok = true;
    r.contado = total;
    r.contadoPor = std::move(por);
    return r;
}

TEST(TextosContagem, CountedLine) {
    struct Case {
        ResultadoContagem resultado;
        QString esperado;
    };
    // A total of 0 still gives a line, while a missing total gives an empty text. Without names
    // the brackets go too.
    const Case cases[] = {
        {contado(12, {{"ana", 8}, {"bia", 4}}), "Contado: 12 (ana 8, bia 4)"},
        {contado(2.5, {{"ana", 2.5}}), "Contado: 2,5 (ana 2,5)"},
        {contado(0, {{"ana", 0}}), "Contado: 0 (ana 0)"},
        {contado(3, {}), "Contado: 3"},         // a reply without the users
        {contado(std::nullopt, {}), QString()}, // a blind count
    };
    for (const Case& c : cases)
        EXPECT_EQ(textoContado(c.resultado, kBrasil), c.esperado) << c.esperado.toStdString();
}

TEST(TextosContagem, AlreadyCountedLine) {
    struct Case {
        std::vector<ResultadoContagem::ContadoAntes> antes;
        QString esperado;
    };
    // The rows grow from none to three earlier counters to pin the joining: two are linked by "e",
    // three by a comma and then "e". An empty place drops its "em" part.
    const Case cases[] = {
        {{}, QString()},
        {{{"bia", "Corredor 3"}}, "Já contado por bia em Corredor 3: esta contagem será somada"},
        {{{"bia", ""}}, "Já contado por bia: esta contagem será somada"},
        {{{"eu", "Depósito"}}, "Já contado por você em Depósito: esta contagem será somada"},
        {{{"bia", "Corredor 3"}, {"ana", "Depósito"}},
         "Já contado por bia em Corredor 3 e por ana em Depósito: esta contagem será somada"},
        {{{"bia", "A"}, {"ana", "B"}, {"eu", "C"}},
         "Já contado por bia em A, por ana em B e por você em C: esta contagem será somada"},
    };
    for (const Case& c : cases) {
        ResultadoContagem r;
        r.jaContadoPor = c.antes;
        // "eu" is the user name of the person reading, so an entry under that name comes out as
        // "você" instead of the name.
        EXPECT_EQ(textoJaContado(r, QStringLiteral("eu")), c.esperado) << c.esperado.toStdString();
    }
}

TEST(TextosContagem, AReadIsABarcodeUnlessMarkedAsACode) {
    using Tipo = PedidoContagem::Tipo;
    struct Case {
        QString lido;
        QString erro; // empty: read as tipo/codigo
        Tipo tipo;
        QString codigo;
    };
    // Blanks and line ends around the read, and after the #, are dropped, but leading zeros stay.
    // After # only digits pass, and nineteen of them are refused as too many. The 61 sevens are
    // one character over the limit for a barcode.
    const Case cases[] = {
        {"7891000100103", {}, Tipo::CodBarra, "7891000100103"},
        {"12345678", {}, Tipo::CodBarra, "12345678"}, // EAN-8
        {"17891000100100", {}, Tipo::CodBarra, "17891000100100"},
        {"15", {}, Tipo::CodBarra, "15"}, // digits alone are always a barcode
        {" 789 \n", {}, Tipo::CodBarra, "789"},
        {"ABC-123", {}, Tipo::CodBarra, "ABC-123"}, // Code 128 carries letters
        {"#15", {}, Tipo::Codigo, "15"},
        {"#000015", {}, Tipo::Codigo, "000015"},
        {"# 15", {}, Tipo::Codigo, "15"},
        {"#", "Código inválido: #", Tipo::CodBarra, {}},
        {"#12a", "Código inválido: #12a", Tipo::CodBarra, {}},
        {"#1234567890123456789", "Código inválido: #1234567890123456789", Tipo::CodBarra, {}},
        {"", "Nenhum código lido.", Tipo::CodBarra, {}},
        {QString(61, u'7'), "Código de barras com mais de 60 caracteres.", Tipo::CodBarra, {}},
    };
    for (const Case& c : cases) {
        PedidoContagem pedido;
        EXPECT_EQ(interpretarCodigo(c.lido, pedido), c.erro) << c.lido.toStdString();
        // On a refusal only the message counts. The type and code in those rows are fillers, so
        // pedido is not compared.
        if (c.erro.isEmpty()) {
            EXPECT_EQ(pedido.tipo, c.tipo) << c.lido.toStdString();
            EXPECT_EQ(pedido.codigo, c.codigo) << c.lido.toStdString();
        }
    }
}

// The two sounds: 16-bit mono PCM WAVs, a short one for a count and a longer, lower one for
// a read that counted nothing.
TEST(SomContagem, TwoDifferentShortWavs) {
    struct Case {
        QByteArray wav;
        double minMs, maxMs;
    };
    // The two ranges do not overlap (at most 150 ms against at least 300 ms), so passing both also
    // proves that the error sound is the longer one.
    const Case cases[] = {{TSomContagem::wavSucesso(), 40, 150},
                          {TSomContagem::wavErro(), 300, 600}};
    for (const Case& c : cases) {
        // 44 bytes is the plain PCM WAV header. The assertion must stop the test here, because the
        // reads below index into that header.
        ASSERT_GE(c.wav.size(), 44);
        EXPECT_EQ(c.wav.left(4), QByteArray("RIFF"));
        EXPECT_EQ(c.wav.mid(8, 8), QByteArray("WAVEfmt "));
        // WAV numbers are little-endian. The quint8 casts keep a byte of 0x80 or more from being
        // sign-extended and setting the high bits; the bytes 0x10 0x00 give 16.
        const auto u16 = [&](int at) {
            return quint16(quint8(c.wav[at]) | quint8(c.wav[at + 1]) << 8);
        };
        // Joins two 16-bit halves, the low one first.
        const auto u32 = [&](int at) {
            return quint32(u16(at)) | quint32(u16(at + 2)) << 16;
        };
        EXPECT_EQ(u16(20), 1);  // PCM
        EXPECT_EQ(u16(22), 1);  // mono
        EXPECT_EQ(u16(34), 16); // bits
        // The data chunk's length must cover everything behind the header, with no bytes missing
        // or left over.
        EXPECT_EQ(u32(40), quint32(c.wav.size() - 44));
        // Data bytes over 2 give the samples, and these over the sample rate at offset 24 give the
        // time. For example, 1600 bytes at 8000 Hz are 800 samples, or 100 ms.
        const double ms = 1000.0 * u32(40) / 2 / u32(24);
        EXPECT_GE(ms, c.minMs);
        EXPECT_LE(ms, c.maxMs);
    }
    EXPECT_NE(TSomContagem::wavSucesso(), TSomContagem::wavErro());
}

} // namespace
