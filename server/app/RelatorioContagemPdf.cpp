#include "server/app/RelatorioContagemPdf.h"

#include "server/app/FormatoBrasileiro.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace tallyra::app {

using tallyra::events::ContagemSessao;
using tallyra::events::LinhaContagem;
using tallyra::events::TotaisContagem;

namespace {

// Points: at 72 dots per inch one unit of the page is one point.
constexpr double kLargura = 595.0; // A4
constexpr double kAltura = 842.0;
constexpr double kMargem = 40.0;
constexpr double kLinha = 13.0;      // a row of the table
constexpr double kCabecalho = 18.0;  // the table's header row
constexpr double kTopoPagina = 34.0; // the title line of the following pages
constexpr double kRodape = 24.0;     // the page number line
constexpr double kAssinatura = 96.0; // the signature block

struct Coluna {
    const char* titulo;
    double largura;
    bool direita;
};

// Printed for a person: the words, not the CSV's column names.
const Coluna kColunas[] = {
    {"Código", 40, true},  {"Descrição", 170, false}, {"Esperado", 48, true},
    {"Contado", 48, true}, {"Diferença", 50, true},   {"Custo", 55, true},
    {"Valor", 70, true},   {"Mov.", 34, false},
};

QString fromStd(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString situacaoTexto(const ContagemSessao& s) {
    if (s.situacao == "ABERTA")
        return QStringLiteral("aberta");
    if (s.situacao == "APLICANDO")
        return QStringLiteral("sendo aplicada");
    if (s.situacao == "APLICADA")
        return QStringLiteral("aplicada em %1 por %2")
            .arg(fromStd(s.encerradaEm), fromStd(s.encerradaPor));
    return QStringLiteral("cancelada em %1 por %2")
        .arg(fromStd(s.encerradaEm), fromStd(s.encerradaPor));
}

QStringList blocoSessao(const ContagemSessao& s, const TotaisContagem& t) {
    const QLocale br = localeBrasileiro();
    return {
        QStringLiteral("Contagem %1: %2").arg(s.id).arg(fromStd(s.nome)),
        QString::fromUtf8("Contagem cega: %1")
            .arg(s.cega ? QStringLiteral("sim") : QString::fromUtf8("não")),
        QStringLiteral("Aberta em %1 por %2").arg(fromStd(s.abertaEm), fromStd(s.abertaPor)),
        QString::fromUtf8("Situação: %1").arg(situacaoTexto(s)),
        QString(),
        QStringLiteral("Produtos contados: %1 de %2 (%3 leituras, %4 contadores)")
            .arg(br.toString(t.produtosContados), br.toString(t.produtosCatalogo),
                 br.toString(t.leituras), br.toString(t.contadores)),
        QString::fromUtf8("Produtos com diferença: %1").arg(br.toString(t.comDiferenca)),
        QString::fromUtf8("Valor das diferenças a custo: sobra %1, falta %2, total %3")
            .arg(valorBr(t.valorSobra), valorBr(std::abs(t.valorFalta)),
                 valorBr(t.valorSobra + t.valorFalta)),
        QString::fromUtf8(
            "Movimentados depois da primeira leitura: %1; códigos não cadastrados: %2")
            .arg(br.toString(t.movimentados), br.toString(t.desconhecidos)),
    };
}

QString celula(const LinhaContagem& l, int coluna) {
    switch (coluna) {
    case 0:
        return QString::number(l.codigo);
    case 1:
        return fromStd(l.descricao);
    case 2:
        return quantidadeBr(l.esperado);
    case 3:
        return quantidadeBr(l.contado);
    case 4:
        return quantidadeBr(l.diferenca());
    case 5:
        return l.precoCusto ? valorBr(*l.precoCusto) : QString();
    case 6:
        return valorBr(l.valorDiferenca());
    default:
        return l.movimentada ? QStringLiteral("SIM") : QString();
    }
}

// Where each page's rows begin and end: the first page below the session's block, the others
// below a title line; the signature on the last page, or on a page of its own when it does not
// fit under the last rows.
struct Paginacao {
    std::vector<std::pair<std::size_t, std::size_t>> paginas; // [first, last) rows
    bool assinaturaSozinha = false;
};

Paginacao paginar(std::size_t linhas, double topoPrimeira) {
    const double fundo = kAltura - kMargem - kRodape;
    auto cabem = [&](double topo) {
        return static_cast<std::size_t>(
            std::max(1.0, std::floor((fundo - topo - kCabecalho) / kLinha)));
    };
    Paginacao p;
    std::size_t inicio = 0;
    double topo = topoPrimeira;
    do {
        const std::size_t fim = std::min(linhas, inicio + cabem(topo));
        p.paginas.emplace_back(inicio, fim);
        inicio = fim;
        topo = kMargem + kTopoPagina;
    } while (inicio < linhas);
    const auto [primeira, ultima] = p.paginas.back();
    const double topoUltima = p.paginas.size() == 1 ? topoPrimeira : kMargem + kTopoPagina;
    const double ocupado =
        topoUltima + kCabecalho + static_cast<double>(ultima - primeira) * kLinha;
    p.assinaturaSozinha = ocupado + kAssinatura > fundo;
    return p;
}

} // namespace

std::vector<LinhaContagem> diferencasDoRelatorio(const std::vector<LinhaContagem>& linhas) {
    std::vector<LinhaContagem> result;
    for (const LinhaContagem& l : linhas)
        if (l.contada && l.diferenca() != 0)
            result.push_back(l);
    std::stable_sort(
        result.begin(), result.end(), [](const LinhaContagem& a, const LinhaContagem& b) {
            const double va = std::fabs(a.valorDiferenca()), vb = std::fabs(b.valorDiferenca());
            if (va != vb)
                return va > vb;
            const double da = std::fabs(a.diferenca()), db = std::fabs(b.diferenca());
            if (da != db)
                return da > db;
            return a.codigo < b.codigo;
        });
    return result;
}

int escreverRelatorioPdf(const QString& arquivo, const ContagemSessao& sessao,
                         const TotaisContagem& totais, const std::vector<LinhaContagem>& linhas) {
    const std::vector<LinhaContagem> diferencas = diferencasDoRelatorio(linhas);

    QPdfWriter writer(arquivo);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    writer.setTitle(QStringLiteral("Relatório de contagem %1").arg(sessao.id));
    writer.setCreator(QStringLiteral("ServerTallyra"));
    QPainter painter;
    if (!painter.begin(&writer))
        throw std::runtime_error("Não foi possível gravar o relatório em " + arquivo.toStdString() +
                                 ".");

    QFont titulo(QStringLiteral("DejaVu Sans"));
    titulo.setPointSizeF(16);
    titulo.setBold(true);
    QFont texto(titulo);
    texto.setPointSizeF(10);
    texto.setBold(false);
    QFont tabela(texto);
    tabela.setPointSizeF(8);
    QFont tabelaNegrito(tabela);
    tabelaNegrito.setBold(true);
    QFont cabecalho(tabelaNegrito);
    cabecalho.setPointSizeF(7.5);
    QFont rodape(tabela);
    rodape.setPointSizeF(7);

    const QStringList bloco = blocoSessao(sessao, totais);
    const double topoPrimeira = kMargem + 30 + static_cast<double>(bloco.size()) * 15 + 22;
    const Paginacao paginacao = paginar(diferencas.size(), topoPrimeira);
    const int total =
        static_cast<int>(paginacao.paginas.size()) + (paginacao.assinaturaSozinha ? 1 : 0);
    const double larguraUtil = kLargura - 2 * kMargem;

    auto desenharRodape = [&](int pagina) {
        painter.setFont(rodape);
        painter.setPen(QColor(0x55, 0x5B, 0x66));
        painter.drawText(QRectF(kMargem, kAltura - kMargem - 12, larguraUtil, 12),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Tallyra · Relatório de contagem %1").arg(sessao.id));
        painter.drawText(QRectF(kMargem, kAltura - kMargem - 12, larguraUtil, 12),
                         Qt::AlignRight | Qt::AlignVCenter,
                         QString::fromUtf8("Página %1 de %2").arg(pagina).arg(total));
        painter.setPen(Qt::black);
    };
    auto desenharCabecalhoTabela = [&](double y) {
        painter.fillRect(QRectF(kMargem, y, larguraUtil, kCabecalho - 2), QColor(0xE7, 0xEB, 0xF1));
        painter.setFont(cabecalho);
        double x = kMargem;
        for (const Coluna& c : kColunas) {
            painter.drawText(QRectF(x + 2, y, c.largura - 4, kCabecalho - 2),
                             (c.direita ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                             QString::fromUtf8(c.titulo));
            x += c.largura;
        }
        return y + kCabecalho;
    };

    auto desenharContinuacao = [&] {
        writer.newPage();
        painter.setFont(texto);
        painter.drawText(QRectF(kMargem, kMargem, larguraUtil, 16),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Relatório de contagem %1: %2 (continuação)")
                             .arg(sessao.id)
                             .arg(fromStd(sessao.nome)));
        return kMargem + kTopoPagina;
    };

    double y = kMargem;
    for (std::size_t p = 0; p < paginacao.paginas.size(); ++p) {
        if (p > 0) {
            y = desenharContinuacao();
        } else {
            painter.setFont(titulo);
            painter.drawText(QRectF(kMargem, y, larguraUtil, 24), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("Relatório de contagem"));
            y += 30;
            painter.setFont(texto);
            for (const QString& line : bloco) {
                painter.drawText(QRectF(kMargem, y, larguraUtil, 15),
                                 Qt::AlignLeft | Qt::AlignVCenter, line);
                y += 15;
            }
            y += 4;
            painter.setFont(tabelaNegrito);
            painter.drawText(QRectF(kMargem, y, larguraUtil, 16), Qt::AlignLeft | Qt::AlignVCenter,
                             diferencas.empty()
                                 ? QString::fromUtf8("Nenhuma diferença: os produtos contados "
                                                     "conferem com o estoque esperado.")
                                 : QString::fromUtf8("Diferenças, maior valor a custo primeiro"));
            y = topoPrimeira;
        }
        y = desenharCabecalhoTabela(y);
        painter.setFont(tabela);
        // Measured on the page itself, so a description is cut where the page runs out.
        const QFontMetricsF metrics(tabela, &writer);
        for (std::size_t i = paginacao.paginas[p].first; i < paginacao.paginas[p].second; ++i) {
            const LinhaContagem& l = diferencas[i];
            if ((i - paginacao.paginas[p].first) % 2 == 1)
                painter.fillRect(QRectF(kMargem, y, larguraUtil, kLinha), QColor(0xF6, 0xF7, 0xF9));
            double x = kMargem;
            for (int c = 0; c < static_cast<int>(std::size(kColunas)); ++c) {
                const Coluna& col = kColunas[c];
                const QString text =
                    metrics.elidedText(celula(l, c), Qt::ElideRight, col.largura - 4);
                painter.drawText(QRectF(x + 2, y, col.largura - 4, kLinha),
                                 (col.direita ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                                 text);
                x += col.largura;
            }
            y += kLinha;
        }
        desenharRodape(static_cast<int>(p) + 1);
    }
    if (paginacao.assinaturaSozinha) {
        y = desenharContinuacao();
        desenharRodape(total);
    }
    // The manager signs under the figures above.
    painter.setFont(texto);
    painter.drawText(
        QRectF(kMargem, y + 10, larguraUtil, 14), Qt::AlignLeft | Qt::AlignVCenter,
        QString::fromUtf8("Conferi as diferenças acima e autorizo o ajuste do estoque."));
    y += 56;
    painter.drawLine(QPointF(kMargem, y), QPointF(kMargem + 260, y));
    painter.drawLine(QPointF(kMargem + 320, y), QPointF(kMargem + 440, y));
    painter.drawText(QRectF(kMargem, y + 4, 260, 14), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Assinatura do gerente"));
    painter.drawText(QRectF(kMargem + 320, y + 4, 120, 14), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Data"));
    if (!painter.end())
        throw std::runtime_error("Não foi possível gravar o relatório em " + arquivo.toStdString() +
                                 ".");
    return total;
}

} // namespace tallyra::app
