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

using tallyra::events::CodigoDesconhecido;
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

// Printed for a person: the words, not the CSV's column names. The numbers get the width their
// largest values take at this size ("-74.437,38"); the description has the rest of the line.
const Coluna kColunas[] = {
    {"Código", 36, true},  {"Descrição", 237, false}, {"Esperado", 40, true},
    {"Contado", 40, true}, {"Diferença", 42, true},   {"Custo", 44, true},
    {"Valor", 52, true},   {"Mov.", 24, false},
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
        return l.movimentada ? QStringLiteral("Sim") : QString();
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

QStringList linhasDesconhecidos(const std::vector<CodigoDesconhecido>& desconhecidos) {
    if (desconhecidos.empty())
        return {};
    QStringList linhas{
        QString::fromUtf8("Códigos não cadastrados (%1): cadastre-os ou confira "
                          "as leituras antes de aplicar")
            .arg(localeBrasileiro().toString(static_cast<qlonglong>(desconhecidos.size())))};
    for (const CodigoDesconhecido& d : desconhecidos) {
        QString quem;
        for (const auto& [usuario, qtde] : d.porUsuario)
            quem += (quem.isEmpty() ? QString() : QStringLiteral(", ")) + fromStd(usuario) +
                    QStringLiteral(" (") + quantidadeBr(qtde) + QLatin1Char(')');
        QString onde;
        for (const auto& local : d.locais)
            if (!local.empty())
                onde += (onde.isEmpty() ? QString() : QStringLiteral(", ")) + fromStd(local);
        QString linha = fromStd(d.codigo) +
                        (d.codBarra ? QString::fromUtf8(" (código de barras)")
                                    : QString::fromUtf8(" (código)")) +
                        QString::fromUtf8(" · quantidade ") + quantidadeBr(d.qtde);
        if (!quem.isEmpty())
            linha += QString::fromUtf8(" · ") + quem;
        if (!onde.isEmpty())
            linha += QString::fromUtf8(" · ") + onde;
        linhas << linha;
    }
    return linhas;
}

int escreverRelatorioPdf(const QString& arquivo, const ContagemSessao& sessao,
                         const TotaisContagem& totais, const std::vector<LinhaContagem>& linhas,
                         const std::vector<CodigoDesconhecido>& desconhecidos) {
    const std::vector<LinhaContagem> diferencas = diferencasDoRelatorio(linhas);
    // The unknown codes follow the table, a line each after a blank one, on as many pages as
    // they need.
    QStringList depois = linhasDesconhecidos(desconhecidos);
    if (!depois.isEmpty())
        depois.prepend(QString());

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
    const Paginacao paginacao =
        paginar(diferencas.size() + static_cast<std::size_t>(depois.size()), topoPrimeira);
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
