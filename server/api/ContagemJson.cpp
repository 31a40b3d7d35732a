/*
 * Adds a count session's identity, state and figures to a JSON object the caller owns. Each
 * function returns that same object, so contagemSituacao can run one after the other and build a
 * single reply.
 */
#include "server/api/ContagemJson.h"

#include "server/contagem/ContagemStore.h"

namespace tallyra::api {

using tallyra::json::JsonObject;

JsonObject& writeSessao(JsonObject& json, const tallyra::events::ContagemSessao& s) {
    return json.integer("ID", s.id).text("NOME", s.nome).boolean("CEGA", s.cega);
}

JsonObject& writeSituacao(JsonObject& json, const tallyra::events::ContagemSessao& s) {
    return json.text("SITUACAO", s.situacao)
        .text("ABERTA_EM", s.abertaEm)
        .text("ABERTA_POR", s.abertaPor)
        .text("ENCERRADA_EM", s.encerradaEm)
        .text("ENCERRADA_POR", s.encerradaPor);
}

// VALOR_DIFERENCAS is added up here from the two values written right after it, with their signs
// as they stand, so the three figures in a reply agree.
JsonObject& writeTotais(JsonObject& json, const tallyra::events::TotaisContagem& t) {
    return json.integer("PRODUTOS_CONTADOS", t.produtosContados)
        .integer("PRODUTOS_CATALOGO", t.produtosCatalogo)
        .integer("LEITURAS", t.leituras)
        .integer("CONTADORES", t.contadores)
        .integer("PRODUTOS_COM_DIFERENCA", t.comDiferenca)
        .number("VALOR_DIFERENCAS", t.valorSobra + t.valorFalta)
        .number("VALOR_SOBRA", t.valorSobra)
        .number("VALOR_FALTA", t.valorFalta)
        .integer("MOVIMENTADOS", t.movimentados)
        .integer("CODIGOS_DESCONHECIDOS", t.desconhecidos);
}

} // namespace tallyra::api
