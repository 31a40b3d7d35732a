/*
 * Holds a copy of the queue's changes as a flat, read-only list and puts them into words. The
 * three static text functions serve both data() and the delegate, which measures and paints with
 * them, so a wording change also affects row heights.
 */
#include "collector/pendencias/TPendenciasModel.h"

#include "collector/data/NumberText.h"
#include "collector/widgets/AmountText.h"

#include <QLocale>

namespace tallyra::collector {

// A valid parent is a row, and rows have no children.
int TPendenciasModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant TPendenciasModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return QVariant();
    const Alteracao& a = alteracao(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return textoProduto(a);
    case Qt::AccessibleTextRole:
        // The painted row is not visible to a screen reader, so the three texts are joined here.
        return textoProduto(a) + u' ' + textoAlteracao(a) + u' ' + textoSituacao(a);
    default:
        return QVariant();
    }
}

// The reset makes views drop their old indexes and measure the rows again.
void TPendenciasModel::setAlteracoes(std::vector<Alteracao> alteracoes) {
    beginResetModel();
    m_alteracoes = std::move(alteracoes);
    endResetModel();
}

QString TPendenciasModel::textoProduto(const Alteracao& a) {
    if (a.tipo == TipoAlteracao::DesfazerContagem)
        return a.descricao.isEmpty() ? QStringLiteral("Leitura da contagem") : a.descricao;
    // Without a positive code the barcode stands in: codBarra 789 and no description give "Produto
    // barras 789".
    const QString codigo =
        a.codigo > 0 ? productCodeText(a.codigo) : QStringLiteral("barras %1").arg(a.codBarra);
    return a.descricao.isEmpty() ? QStringLiteral("Produto %1").arg(codigo)
                                 : codigo + QStringLiteral(" · ") + a.descricao;
}

QString TPendenciasModel::textoAlteracao(const Alteracao& a) {
    const QLocale local;
    const QString quantidade = generalNumberText(a.valor, local);
    const QString hora = a.momento.toLocalTime().toString(QStringLiteral("dd/MM HH:mm"));
    QString oque;
    switch (a.tipo) {
    case TipoAlteracao::Movimento:
        // Any movement other than SAIDA is worded as an entry.
        oque = (a.movimento == u"SAIDA" ? QStringLiteral("Saída de ")
                                        : QStringLiteral("Entrada de ")) +
               quantidade;
        break;
    case TipoAlteracao::Preco:
        oque = QStringLiteral("Preço %1").arg(formatAmount(a.valor));
        break;
    case TipoAlteracao::Contagem:
        oque = QStringLiteral("Contagem: %1").arg(quantidade);
        if (!a.local.isEmpty())
            oque += QStringLiteral(" em ") + a.local;
        break;
    case TipoAlteracao::DesfazerContagem:
        oque = QStringLiteral("Desfazer leitura");
        break;
    }
    return oque + QStringLiteral(" · ") + hora + QStringLiteral(" · ") + a.usuario;
}

QString TPendenciasModel::textoSituacao(const Alteracao& a) {
    if (a.estado == EstadoAlteracao::Recusada)
        return QStringLiteral("Recusada: ") + a.erro;
    if (a.erro.isEmpty())
        return QStringLiteral("Aguardando envio");
    // The error goes in last, so a "%1" inside the server's text is not taken for a placeholder.
    return QStringLiteral("Aguardando envio (%1 tentativas): %2").arg(a.tentativas).arg(a.erro);
}

} // namespace tallyra::collector
