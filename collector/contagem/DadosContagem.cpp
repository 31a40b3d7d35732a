/*
 * Makes the stock count's four requests through Tdm::chamar. Each method passes the call, a
 * function that builds the form fields and a function that parses the reply into a local result,
 * then copies the error over it. The parsers capture that local by reference, which works because
 * chamar blocks until the round trip is done.
 */
#include "collector/contagem/DadosContagem.h"

#include "collector/contagem/ContagemJson.h"
#include "collector/data/Protocolo.h"
#include "collector/data/Tdm.h"

#include <optional>

namespace tallyra::collector {

// Being noexcept, this and the other methods would end the program if an exception left chamar, so
// failures have to come back in resposta.erro.
SessaoContagem DadosContagem::contagemAberta() const noexcept {
    SessaoContagem sessao;
    const Tdm::Resposta resposta = m_dm->chamar(
        kContagemAberta, [](const QLocale&) { return CamposFormulario{}; },
        [&sessao](const QJsonValue& json) { lerSessaoContagem(json, sessao); });
    // Parsing can stop halfway through the fields, so they count only when ok is true.
    sessao.ok = !resposta.erro;
    sessao.erro = resposta.erro.value_or(QString());
    return sessao;
}

ResultadoContagem DadosContagem::RegistrarContagem(const PedidoContagem& pedido) const noexcept {
    ResultadoContagem resultado;
    const Tdm::Resposta resposta = m_dm->chamar(
        kRegistrarContagem,
        [&pedido](const QLocale& locale) {
            // The number is given only for an entry by product code and is nullopt for a barcode;
            // the text goes along in both cases. toLongLong gives 0 for text that is not a number.
            const std::optional<qint64> codigo =
                pedido.tipo == PedidoContagem::Tipo::Codigo
                    ? std::optional<qint64>(pedido.codigo.toLongLong())
                    : std::nullopt;
            return camposContagem(codigo, pedido.codigo, pedido.qtde, pedido.local,
                                  pedido.idOperacao, locale);
        },
        [&resultado](const QJsonValue& json) { lerResultadoContagem(json, resultado); });
    resultado.ok = !resposta.erro;
    resultado.erro = resposta.erro.value_or(QString());
    resultado.status = resposta.status;
    return resultado;
}

ResultadoContagem DadosContagem::DesfazerContagem(const QString& idOperacao) const noexcept {
    ResultadoContagem resultado;
    const Tdm::Resposta resposta = m_dm->chamar(
        kDesfazerContagem, [&idOperacao](const QLocale&) { return camposDesfazer(idOperacao); },
        [&resultado](const QJsonValue& json) { lerResultadoContagem(json, resultado); });
    resultado.ok = !resposta.erro;
    resultado.erro = resposta.erro.value_or(QString());
    resultado.status = resposta.status;
    return resultado;
}

PaginaContagem DadosContagem::listarContagem(int pagina) const noexcept {
    PaginaContagem lida;
    // The list is assigned whole, so a reply that fails to parse leaves leituras empty.
    const Tdm::Resposta resposta = m_dm->chamar(
        kListarContagem, [pagina](const QLocale&) { return camposListarContagem(pagina); },
        [&lida](const QJsonValue& json) { lida.leituras = lerLeiturasContagem(json); });
    lida.ok = !resposta.erro;
    lida.erro = resposta.erro.value_or(QString());
    lida.status = resposta.status;
    return lida;
}

} // namespace tallyra::collector
