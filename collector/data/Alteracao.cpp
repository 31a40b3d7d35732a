/*
 * Maps each kind of change to its text and back. Reading searches through textoTipo itself, so the
 * two directions cannot drift apart.
 */
#include "collector/data/Alteracao.h"

namespace tallyra::collector {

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
    // A kind added to the enum must join this list too, or its text would be written but never
    // recognised when read.
    for (TipoAlteracao tipo : {TipoAlteracao::Movimento, TipoAlteracao::Preco,
                               TipoAlteracao::Contagem, TipoAlteracao::DesfazerContagem}) {
        if (textoTipo(tipo) == texto)
            return tipo;
    }
    return std::nullopt;
}

} // namespace tallyra::collector
