/*
 * Builds the price conflict question and turns its answer into a call on the queue. The change is
 * identified by its operation id, copied before the box is answered, so the caller's Alteracao
 * need not live that long.
 */
#include "collector/pendencias/TConflitoPreco.h"

#include "collector/data/FilaAlteracoes.h"
#include "collector/pendencias/TPergunta.h"
#include "collector/widgets/AmountText.h"
#include "collector/widgets/ShowMessage.h"

#include <QPointer>

namespace tallyra::collector {

QString TConflitoPreco::texto(const Alteracao& a) {
    // Both amounts go in with a single arg call. A missing server price would read as zero, so
    // callers check precoServidor first.
    return QStringLiteral("O preço foi alterado para %1 enquanto você estava sem rede. Manter %2?")
        .arg(formatAmount(a.precoServidor.value_or(0)), formatAmount(a.valor));
}

TPergunta* TConflitoPreco::perguntar(QWidget* sobre, const Alteracao& alteracao,
                                     FilaAlteracoes& fila) {
    TPergunta* pergunta =
        TPergunta::abrir(sobre, QStringLiteral("Preço alterado"), texto(alteracao),
                         {{QStringLiteral("btnDescartar"), QStringLiteral("Descartar"), false},
                          {QStringLiteral("btnManter"), QStringLiteral("Manter"), true}});
    pergunta->setObjectName(QStringLiteral("conflitoPreco"));
    const QString id = alteracao.idOperacao;
    // The answer comes after this function has returned, when queue or screen may be gone;
    // QPointer makes that detectable.
    QPointer<FilaAlteracoes> destino(&fila);
    QPointer<QWidget> tela(sobre);
    QObject::connect(pergunta, &TPergunta::escolhido, pergunta,
                     [id, destino, tela](const QString& nome) {
                         if (!destino)
                             return;
                         // Any answer other than btnManter discards the change.
                         if (nome == u"btnManter") {
                             QString erro;
                             if (!destino->manterPreco(id, erro))
                                 ShowMessage(tela, erro);
                         } else {
                             destino->descartar(id);
                         }
                     });
    return pergunta;
}

} // namespace tallyra::collector
