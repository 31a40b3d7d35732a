#include "server/app/RelatorioContagemPdf.h"

#include "server/contagem/RelatorioContagem.h"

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

using tallyra::events::CodigoDesconhecido;
using tallyra::events::ContagemSessao;
using tallyra::events::LinhaContagem;
using tallyra::events::RelatorioContagem;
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

// The width of each of the report's columns, in its order. The numbers get the width their
// largest values take at this size ("-74.437,38"); the description has the rest of the line.
const double kLarguras[] = {36, 237, 40, 40, 42, 44, 52, 24};

QString fromStd(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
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

QStringList linhasDesconhecidos(const std::vector<CodigoDesconhecido>& desconhecidos) {
    QStringList linhas;
    for (const std::string& linha : tallyra::events::desconhecidosDoRelatorio(desconhecidos))
        linhas << fromStd(linha);
    return linhas;
}

int escreverRelatorioPdf(const QString& arquivo, const ContagemSessao& sessao,
                         const TotaisContagem& totais, const std::vector<LinhaContagem>& linhas,
                         const std::vector<CodigoDesconhecido>& desconhecidos) {
    // What the report says is made with the count; this only draws it.
    const RelatorioContagem relatorio =
        tallyra::events::relatorioContagem(sessao, totais, linhas, desconhecidos);
    const std::vector<std::vector<std::string>>& diferencas = relatorio.celulas;
    // The unknown codes follow the table, a line each after a blank one, on as many pages as
    // they need.
    QStringList depois;
    for (const std::string& linha : relatorio.desconhecidos)
        depois << fromStd(linha);
    if (!depois.isEmpty())
        depois.prepend(QString());

    QPdfWriter writer(arquivo);
    writer.setResolution(72);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    writer.setTitle(fromStd(relatorio.titulo) + QLatin1Char(' ') + QString::number(sessao.id));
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

    QStringList bloco;
    for (const std::string& linha : relatorio.sessao)
        bloco << fromStd(linha);
    const double topoPrimeira = kMargem + 30 + static_cast<double>(bloco.size()) * 15 + 22;
    const Paginacao paginacao =
        paginar(diferencas.size() + static_cast<std::size_t>(depois.size()), topoPrimeira);
    const int total =
        static_cast<int>(paginacao.paginas.size()) + (paginacao.assinaturaSozinha ? 1 : 0);
    const double larguraUtil = kLargura - 2 * kMargem;

    auto desenharRodape = [&](int pagina) {
        painter.setFont(rodape);
        painter.setPen(QColor(0x55, 0x5B, 0x66));
        painter.drawText(QRectF(kMargem, kAltura - kMargem - 12, larguraUtil, 12),
                         Qt::AlignLeft | Qt::AlignVCenter, fromStd(relatorio.rodape));
        painter.drawText(QRectF(kMargem, kAltura - kMargem - 12, larguraUtil, 12),
                         Qt::AlignRight | Qt::AlignVCenter,
                         QString::fromUtf8("Página %1 de %2").arg(pagina).arg(total));
        painter.setPen(Qt::black);
    };
    auto desenharCabecalhoTabela = [&](double y) {
        painter.fillRect(QRectF(kMargem, y, larguraUtil, kCabecalho - 2), QColor(0xE7, 0xEB, 0xF1));
        painter.setFont(cabecalho);
        double x = kMargem;
        for (std::size_t c = 0; c < relatorio.colunas.size(); ++c) {
            const double largura = kLarguras[c];
            painter.drawText(QRectF(x + 2, y, largura - 4, kCabecalho - 2),
                             (relatorio.colunas[c].direita ? Qt::AlignRight : Qt::AlignLeft) |
                                 Qt::AlignVCenter,
                             fromStd(relatorio.colunas[c].titulo));
            x += largura;
        }
        return y + kCabecalho;
    };

    auto desenharContinuacao = [&] {
        writer.newPage();
        painter.setFont(texto);
        painter.drawText(QRectF(kMargem, kMargem, larguraUtil, 16),
                         Qt::AlignLeft | Qt::AlignVCenter, fromStd(relatorio.continuacao));
        return kMargem + kTopoPagina;
    };

    double y = kMargem;
    for (std::size_t p = 0; p < paginacao.paginas.size(); ++p) {
        if (p > 0) {
            y = desenharContinuacao();
        } else {
            painter.setFont(titulo);
            painter.drawText(QRectF(kMargem, y, larguraUtil, 24), Qt::AlignLeft | Qt::AlignVCenter,
                             fromStd(relatorio.titulo));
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
                             fromStd(relatorio.tituloTabela));
            y = topoPrimeira;
        }
        y = desenharCabecalhoTabela(y);
        painter.setFont(tabela);
        // Measured with the painter's own font on the page, so a description is cut only where
        // its column ends.
        const QFontMetricsF metrics = painter.fontMetrics();
        for (std::size_t i = paginacao.paginas[p].first; i < paginacao.paginas[p].second; ++i) {
            if (i >= diferencas.size()) {
                const QString& linha = depois[static_cast<qsizetype>(i - diferencas.size())];
                painter.setFont(i == diferencas.size() + 1 ? tabelaNegrito : tabela);
                painter.drawText(QRectF(kMargem, y, larguraUtil, kLinha),
                                 Qt::AlignLeft | Qt::AlignVCenter,
                                 painter.fontMetrics().elidedText(linha, Qt::ElideRight,
                                                                  static_cast<int>(larguraUtil)));
                painter.setFont(tabela);
                y += kLinha;
                continue;
            }
            const std::vector<std::string>& celulas = diferencas[i];
            if ((i - paginacao.paginas[p].first) % 2 == 1)
                painter.fillRect(QRectF(kMargem, y, larguraUtil, kLinha), QColor(0xF6, 0xF7, 0xF9));
            double x = kMargem;
            for (std::size_t c = 0; c < celulas.size(); ++c) {
                const double largura = kLarguras[c];
                const QString text =
                    metrics.elidedText(fromStd(celulas[c]), Qt::ElideRight, largura - 4);
                painter.drawText(QRectF(x + 2, y, largura - 4, kLinha),
                                 (relatorio.colunas[c].direita ? Qt::AlignRight : Qt::AlignLeft) |
                                     Qt::AlignVCenter,
                                 text);
                x += largura;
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
    painter.drawText(QRectF(kMargem, y + 10, larguraUtil, 14), Qt::AlignLeft | Qt::AlignVCenter,
                     fromStd(relatorio.declaracao));
    y += 56;
    painter.drawLine(QPointF(kMargem, y), QPointF(kMargem + 260, y));
    painter.drawLine(QPointF(kMargem + 320, y), QPointF(kMargem + 440, y));
    painter.drawText(QRectF(kMargem, y + 4, 260, 14), Qt::AlignLeft | Qt::AlignVCenter,
                     fromStd(relatorio.assinatura));
    painter.drawText(QRectF(kMargem + 320, y + 4, 120, 14), Qt::AlignLeft | Qt::AlignVCenter,
                     fromStd(relatorio.data));
    if (!painter.end())
        throw std::runtime_error("Não foi possível gravar o relatório em " + arquivo.toStdString() +
                                 ".");
    return total;
}

} // namespace tallyra::app
