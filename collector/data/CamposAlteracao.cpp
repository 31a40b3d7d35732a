/*
 * Turns a queued change into the resource name and the ordered form fields of its request.
 * camposDe() chooses by kind: movements and prices are copied into a request value and built by
 * camposQtde() or camposPreco(), while count entries and undos are put together in place. Small
 * helpers append the operation id, the time and the count, and leave the field out when the value
 * is not known. No state is kept between calls.
 */
#include "collector/data/CamposAlteracao.h"

#include "collector/data/NumberText.h"

namespace tallyra::collector {

namespace {

// The operation id goes last, and only when there is one.
void comOperacao(CamposFormulario& campos, const QString& idOperacao) {
    if (!idOperacao.isEmpty())
        campos.emplace_back(QStringLiteral("ID_OPERACAO"), idOperacao);
}

} // namespace

QString textoTipo(TipoAlteracao tipo) {
    switch (tipo) {
    case TipoAlteracao::Movimento:
        return QStringLiteral("MOVIMENTO");
    case TipoAlteracao::Preco:
        return QStringLiteral("PRECO");
    case TipoAlteracao::Contagem:
        return QStringLiteral("CONTAGEM");
    case TipoAlteracao::DesfazerContagem:
        return QStringLiteral("DESFAZER");
    }
    return QString();
}

std::optional<TipoAlteracao> tipoDeTexto(const QString& texto) {
    for (TipoAlteracao tipo : {TipoAlteracao::Movimento, TipoAlteracao::Preco,
                               TipoAlteracao::Contagem, TipoAlteracao::DesfazerContagem}) {
        if (textoTipo(tipo) == texto)
            return tipo;
    }
    return std::nullopt;
}

CamposFormulario camposQtde(const PedidoQtde& pedido, const QLocale& locale) {
    CamposFormulario campos{
        {QStringLiteral("CODIGO"), productCodeText(pedido.codigo)},
        {QStringLiteral("QTDE"), generalNumberText(pedido.qtde, locale)},
        {QStringLiteral("QTD_ATUAL"), generalNumberText(pedido.qtdAtual, locale)},
        {QStringLiteral("MOVIMENTO"), pedido.movimento}};
    comOperacao(campos, pedido.idOperacao);
    return campos;
}

CamposFormulario camposPreco(const PedidoPreco& pedido, const QLocale& locale) {
    CamposFormulario campos{
        {QStringLiteral("CODIGO"), productCodeText(pedido.codigo)},
        {QStringLiteral("PRECOVENDA"), generalNumberText(pedido.precoVenda, locale)}};
    // The test is whether a price was given, not what it is: an earlier price of 0 is still sent
    // for the server to compare.
    if (pedido.precoAnterior)
        campos.emplace_back(QStringLiteral("PRECO_ANTERIOR"),
                            generalNumberText(*pedido.precoAnterior, locale));
    comOperacao(campos, pedido.idOperacao);
    return campos;
}

QString recursoDe(const Alteracao& alteracao) {
    switch (alteracao.tipo) {
    case TipoAlteracao::Movimento:
        return QStringLiteral("AlterarQtde");
    case TipoAlteracao::Preco:
        return QStringLiteral("AlterarPreco");
    case TipoAlteracao::Contagem:
        return QStringLiteral("RegistrarContagem");
    case TipoAlteracao::DesfazerContagem:
        return QStringLiteral("DesfazerContagem");
    }
    return QString();
}

namespace {

// When the change was made on the handheld, in UTC: it may reach the server long after.
void comMomento(CamposFormulario& campos, const Alteracao& a) {
    // A time never set adds no field. One made at 20:16:34.120 in a zone three hours behind UTC
    // goes as 23:16:34.120Z, so the handheld's zone does not matter to the server.
    if (a.momento.isValid())
        campos.emplace_back(QStringLiteral("FEITO_EM"),
                            a.momento.toUTC().toString(Qt::ISODateWithMs));
}

// The count a count entry or undo was made in, when known: the server refuses it once that
// count is closed rather than count it in another.
void comContagem(CamposFormulario& campos, const Alteracao& a) {
    // With 0, the count not known, the field is missing and the change names no count at all.
    if (a.idContagem > 0)
        campos.emplace_back(QStringLiteral("ID_CONTAGEM"), QString::number(a.idContagem));
}

} // namespace

// The field valor changes its meaning with the kind: the quantity of a movement or count entry,
// the new price of a price change. The request values are filled by position, so the order here
// must follow their declarations; in PedidoPreco the operation id comes before the earlier price.
CamposFormulario camposDe(const Alteracao& a, const QLocale& locale) {
    switch (a.tipo) {
    case TipoAlteracao::Movimento: {
        CamposFormulario campos = camposQtde(
            PedidoQtde{a.codigo, a.valor, a.qtdAtual, a.movimento, a.idOperacao}, locale);
        comMomento(campos, a);
        return campos;
    }
    case TipoAlteracao::Preco: {
        CamposFormulario campos =
            camposPreco(PedidoPreco{a.codigo, a.valor, a.idOperacao, a.precoAnterior}, locale);
        comMomento(campos, a);
        return campos;
    }
    case TipoAlteracao::Contagem: {
        CamposFormulario campos;
        // The product code wins when both are there, and exactly one of the two fields is sent:
        // codigo 42 goes as CODIGO even with a barcode beside it, codigo 0 goes as CODBARRA.
        if (a.codigo > 0)
            campos.emplace_back(QStringLiteral("CODIGO"), productCodeText(a.codigo));
        else
            campos.emplace_back(QStringLiteral("CODBARRA"), a.codBarra);
        campos.emplace_back(QStringLiteral("QTDE"), generalNumberText(a.valor, locale));
        if (!a.local.isEmpty())
            campos.emplace_back(QStringLiteral("LOCAL"), a.local);
        comOperacao(campos, a.idOperacao);
        comMomento(campos, a);
        comContagem(campos, a);
        return campos;
    }
    case TipoAlteracao::DesfazerContagem: {
        // Here ID_OPERACAO carries the id of the entry to undo. The undo's own idOperacao is not
        // sent and neither is its time; that id only identifies the change within the queue.
        CamposFormulario campos{{QStringLiteral("ID_OPERACAO"), a.idAlvo}};
        comContagem(campos, a);
        return campos;
    }
    }
    return {};
}

} // namespace tallyra::collector
