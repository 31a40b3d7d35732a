#pragma once

#include "collector/data/Alteracao.h"
#include "collector/data/PedidoPreco.h"
#include "collector/data/PedidoQtde.h"

#include <utility>
#include <vector>

#include <QLocale>
#include <QString>

namespace tallyra::collector {

// The form fields of a request, in the order they are sent.
using CamposFormulario = std::vector<std::pair<QString, QString>>;

// AlterarQtde: CODIGO (zero-padded), QTDE, QTD_ATUAL, MOVIMENTO, then ID_OPERACAO when given.
// Numbers in the general form with `locale`'s decimal separator.
CamposFormulario camposQtde(const PedidoQtde& pedido, const QLocale& locale);
// AlterarPreco: CODIGO, PRECOVENDA, PRECO_ANTERIOR when given, then ID_OPERACAO when given.
CamposFormulario camposPreco(const PedidoPreco& pedido, const QLocale& locale);

// A queued change's resource ("AlterarQtde", "AlterarPreco", "RegistrarContagem",
// "DesfazerContagem") and fields. Movements and prices travel as the data module sends them; a
// count entry as CODIGO or CODBARRA, QTDE, LOCAL (when given) and ID_OPERACAO; each of the
// three then with FEITO_EM, when the change was made on the handheld (UTC, ISO 8601 with
// milliseconds: "2026-12-17T23:16:34.120Z"). An undo goes as the ID_OPERACAO of the entry it
// undoes.
QString recursoDe(const Alteracao& alteracao);
CamposFormulario camposDe(const Alteracao& alteracao, const QLocale& locale);

} // namespace tallyra::collector
