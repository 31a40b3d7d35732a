#pragma once

#include "collector/contagem/LeituraContagem.h"
#include "collector/contagem/ResultadoContagem.h"
#include "collector/contagem/SessaoContagem.h"

#include <vector>

#include <QJsonValue>
#include <QString>

namespace tallyra::collector {

// Reading the stock count's replies. A reply of another shape raises std::runtime_error naming
// what is wrong; optional fields that are missing are left empty.

// {"ID", "NOME", "CEGA"} or {} (no count open); fills the session's fields, not ok/erro.
void lerSessaoContagem(const QJsonValue& resposta, SessaoContagem& sessao);

// {"CODIGO", "DESCRICAO", "MEU", "CONTADO"?, "ESPERADO"?, "JA_CONTADO_POR"?, "CONTADO_POR"?};
// fills the product's fields, not ok/erro/status.
void lerResultadoContagem(const QJsonValue& resposta, ResultadoContagem& resultado);

// [{"ID_OPERACAO", "CODIGO", "DESCRICAO", "QTDE", "LOCAL", "HORA", "DESFEITA"}, ...]
std::vector<LeituraContagem> lerLeiturasContagem(const QJsonValue& resposta);

} // namespace tallyra::collector
