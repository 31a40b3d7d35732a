/*
 * Keeps the quantity and place for the next read, puts them on the entry that read makes, and
 * turns entries and replies into the screen's strings. What the setters and steps leave behind
 * lasts until novaLeitura, which uses up the quantity but leaves the place and the add-one switch
 * as they are. The session, read and panel texts are static and touch none of that state, so they
 * can be built for any entry or reply in any order.
 */
#include "collector/contagem/ModeloContagem.h"

#include "collector/contagem/TextosContagem.h"
#include "collector/data/NumberText.h"
#include "collector/widgets/AmountText.h"

#include <cmath>
#include <optional>
#include <utility>

#include <QLocale>
#include <QStringList>
#include <QUuid>

namespace tallyra::collector {

bool ModeloContagem::setLocal(const QString& local) {
    const QString limpo = local.trimmed();
    if (limpo == m_local)
        return false;
    m_local = limpo;
    return true;
}

void ModeloContagem::passo(int passo) {
    // Rounding against the step's direction first makes a fraction land on its neighbouring whole
    // number: 2.5 becomes 2 + 1 = 3 going up and 3 - 1 = 2 going down.
    double novo = passo >= 0 ? std::floor(m_quantidade) + passo : std::ceil(m_quantidade) + passo;
    // The negated comparison catches NaN as well as negatives; a plain "novo < 0" would let NaN
    // through.
    if (!(novo >= 0.0))
        novo = 0.0;
    m_quantidade = novo;
}

void ModeloContagem::quantidadeDigitada(const QString& texto) {
    const std::optional<double> quantidade = parseAmount(texto);
    m_quantidade = quantidade && *quantidade >= 0 ? *quantidade : 1.0;
}

QString ModeloContagem::textoQuantidade() const {
    return generalNumberText(m_somarUm ? 1.0 : m_quantidade, QLocale());
}

QString ModeloContagem::quantidadeParaEditar() const {
    return generalNumberText(m_quantidade, QLocale());
}

PedidoContagem ModeloContagem::novaLeitura(PedidoContagem produto) {
    // With m_somarUm on, a typed 5 is not counted, and the reset further down still discards it.
    produto.qtde = m_somarUm ? 1.0 : m_quantidade;
    produto.local = m_local;
    // Made now, with the entry: sent again (a lost reply) it is counted once.
    produto.idOperacao = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A typed quantity is for one read; the next counts 1 again unless typed anew.
    m_quantidade = 1;
    return produto;
}

QString ModeloContagem::textoSessao(const SessaoContagem& sessao) {
    return sessao.cega ? sessao.nome + QStringLiteral(" · cega") : sessao.nome;
}

QString ModeloContagem::codigoLido(const PedidoContagem& pedido) {
    // The digits go through a number so that productCodeText can pad them; a barcode stays text,
    // which keeps its leading zeros and letters.
    return pedido.tipo == PedidoContagem::Tipo::Codigo ? productCodeText(pedido.codigo.toLongLong())
                                                       : pedido.codigo;
}

QString ModeloContagem::textoLeitura(const PedidoContagem& pedido) {
    QStringList partes{codigoLido(pedido), generalNumberText(pedido.qtde, QLocale())};
    if (!pedido.local.isEmpty())
        partes << pedido.local;
    return partes.join(QStringLiteral(" · "));
}

ModeloContagem::Painel ModeloContagem::painelContado(const ResultadoContagem& resultado,
                                                     const QString& usuario) {
    Painel painel;
    // A reply naming no product leaves this line empty, and that also holds back the "Sua
    // contagem" line below.
    if (resultado.codigo != 0 || !resultado.descricao.isEmpty())
        painel.produto =
            productCodeText(resultado.codigo) + QStringLiteral(" · ") + resultado.descricao;
    // Empty when the reply has no total, so this line and "Sua contagem" never show together.
    painel.contado = textoContado(resultado, QLocale());
    // A blind count tells only what this person counted.
    if (!resultado.contado && !painel.produto.isEmpty())
        painel.meu = QStringLiteral("Sua contagem: ") + generalNumberText(resultado.meu, QLocale());
    painel.aviso = textoJaContado(resultado, usuario);
    return painel;
}

ModeloContagem::Painel ModeloContagem::painelRecusado(const QString& motivo) {
    Painel painel;
    painel.erro = motivo.isEmpty() ? QStringLiteral("A leitura não foi contada.") : motivo;
    return painel;
}

ModeloContagem::Painel ModeloContagem::painelAviso(const QString& texto) {
    Painel painel;
    painel.aviso = texto;
    return painel;
}

ModeloContagem::Painel ModeloContagem::painelGuardado(const PedidoContagem& pedido) {
    return painelAviso(textoLeitura(pedido) + QStringLiteral(" — sem rede, será enviada"));
}

} // namespace tallyra::collector
