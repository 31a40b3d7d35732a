/*
 * Words a reply's totals and earlier counters for the screen, and parses what was read into an
 * entry's product. The functions keep no state and work only on their arguments. An empty result
 * from the two reply texts means there is nothing to show, while from interpretarCodigo it means
 * success.
 */
#include "collector/contagem/TextosContagem.h"

#include "collector/data/NumberText.h"

#include <QStringList>

namespace tallyra::collector {

namespace {

// The refusal text in interpretarCodigo spells this number out, so the two must change together.
constexpr int kMaxCodigo = 60;

} // namespace

QString textoContado(const ResultadoContagem& resultado, const QLocale& locale) {
    if (!resultado.contado)
        return QString();
    QString texto = QStringLiteral("Contado: ") + generalNumberText(*resultado.contado, locale);
    if (resultado.contadoPor.empty())
        return texto;
    QStringList partes;
    for (const ResultadoContagem::Contador& contador : resultado.contadoPor)
        partes << contador.usuario + u' ' + generalNumberText(contador.qtde, locale);
    return texto + QStringLiteral(" (") + partes.join(QStringLiteral(", ")) + u')';
}

QString textoJaContado(const ResultadoContagem& resultado, const QString& usuario) {
    if (resultado.jaContadoPor.empty())
        return QString();
    QStringList partes;
    for (const ResultadoContagem::ContadoAntes& antes : resultado.jaContadoPor) {
        QString parte = QStringLiteral("por ") +
                        (antes.usuario == usuario ? QStringLiteral("você") : antes.usuario);
        if (!antes.local.isEmpty())
            parte += QStringLiteral(" em ") + antes.local;
        partes << parte;
    }
    // The list cannot be empty here, given the early return. The last part is set aside to be
    // joined with " e ": three counters read "por ana, por bia e por você".
    QString lista = partes.takeLast();
    if (!partes.isEmpty())
        lista = partes.join(QStringLiteral(", ")) + QStringLiteral(" e ") + lista;
    return QStringLiteral("Já contado ") + lista + QStringLiteral(": esta contagem será somada");
}

QString interpretarCodigo(const QString& lido, PedidoContagem& pedido) {
    const QString texto = lido.trimmed();
    if (texto.isEmpty())
        return QStringLiteral("Nenhum código lido.");
    if (texto.startsWith(u'#')) {
        const QString digitos = texto.mid(1).trimmed();
        // Any 18 digits fit a qint64, so ModeloContagem::codigoLido can convert them without
        // overflow.
        bool numero = !digitos.isEmpty() && digitos.size() <= 18;
        // Accepts ASCII digits only; QChar::isDigit would also let through digits of other
        // scripts.
        for (const QChar c : digitos)
            numero = numero && c >= u'0' && c <= u'9';
        if (!numero)
            return QStringLiteral("Código inválido: ") + texto;
        // Written only after the checks, so a rejected text leaves `pedido` as it was.
        pedido.tipo = PedidoContagem::Tipo::Codigo;
        pedido.codigo = digitos;
        return QString();
    }
    if (texto.size() > kMaxCodigo)
        return QStringLiteral("Código de barras com mais de 60 caracteres.");
    pedido.tipo = PedidoContagem::Tipo::CodBarra;
    pedido.codigo = texto;
    return QString();
}

} // namespace tallyra::collector
