/*
 * Holds one product's audit: the values typed so far, the texts derived from them and the queue
 * entries a save turns them into. preencher starts an audit by replacing the product and dropping
 * what was typed for the last one. The shown price, the change test and the save all go through
 * precoNaTela, so they agree on one value. salvar only builds the entries and changes nothing
 * here; salvo belongs after the queue has taken them.
 */
#include "collector/audit/ModeloAuditoria.h"

#include "collector/data/NumberText.h"
#include "collector/widgets/AmountText.h"

#include <cmath>

#include <QLocale>

namespace tallyra::collector {

void ModeloAuditoria::preencher(const Produto& produto) {
    m_produto = produto;
    m_quantidade = 1;
    m_precoDigitado = std::monostate();
}

// The first sign-in, from an empty name, counts as no change of person, so a movement chosen
// before it stays. Going from "ana" to an empty name does count: it resets the movement and
// answers true.
bool ModeloAuditoria::mudarUsuario(const QString& usuario) {
    const bool outro = usuario != m_usuario && !m_usuario.isEmpty();
    if (outro)
        m_movimento = kEntrada;
    m_usuario = usuario;
    return outro;
}

void ModeloAuditoria::passo(int passo) {
    double novo = passo >= 0 ? std::floor(m_quantidade) + passo : std::ceil(m_quantidade) + passo;
    // Written as a negation so that NaN ends at 1 too. A typed 0,4 with -1 rounds up to 1, steps
    // to 0 and is raised to 1 here.
    if (!(novo >= 1.0))
        novo = 1.0;
    m_quantidade = novo;
}

void ModeloAuditoria::quantidadeDigitada(const QString& texto) {
    const std::optional<double> quantidade = parseAmount(texto);
    m_quantidade = quantidade ? *quantidade : 1.0;
}

std::optional<QString> ModeloAuditoria::precoDigitado(const QString& texto) {
    if (const std::optional<double> preco = parseAmount(texto)) {
        m_precoDigitado = *preco;
        return std::nullopt;
    }
    m_precoDigitado = texto;
    return naoNumero(texto);
}

std::optional<double> ModeloAuditoria::precoNaTela() const {
    if (const double* digitado = std::get_if<double>(&m_precoDigitado))
        return *digitado;
    if (std::holds_alternative<std::monostate>(m_precoDigitado))
        return m_produto.precoVenda;
    return std::nullopt;
}

bool ModeloAuditoria::precoAlterado() const {
    // Compared as shown: a price typed again as it was listed is no change.
    const std::optional<double> preco = precoNaTela();
    // A typed text that is no number counts as changed; salvar relies on this to reach its refusal
    // instead of booking the movement alone.
    return !preco || formatAmount(*preco) != formatAmount(m_produto.precoVenda);
}

QString ModeloAuditoria::textoEstoque() const {
    return m_estoqueOculto ? QStringLiteral("Contagem cega")
                           : generalNumberText(m_produto.qtdAtual, QLocale());
}

QString ModeloAuditoria::textoQuantidade() const {
    return generalNumberText(m_quantidade, QLocale());
}

QString ModeloAuditoria::textoPreco() const {
    if (const std::optional<double> preco = precoNaTela())
        return formatAmount(*preco);
    // precoNaTela is empty only while the variant holds the text, so this get cannot throw.
    return std::get<QString>(m_precoDigitado);
}

QString ModeloAuditoria::textoPrecoCusto() const {
    return formatAmount(m_produto.precoCusto);
}

QString ModeloAuditoria::textoUsuario() const {
    return m_usuario.isEmpty()
               ? QString()
               : QStringLiteral("Usuário: <b>%1</b>").arg(m_usuario.toHtmlEscaped());
}

QString ModeloAuditoria::quantidadeParaEditar() const {
    return generalNumberText(m_quantidade, QLocale());
}

QString ModeloAuditoria::precoParaEditar() const {
    if (const std::optional<double> preco = precoNaTela()) {
        QLocale semGrupos;
        semGrupos.setNumberOptions(semGrupos.numberOptions() | QLocale::OmitGroupSeparator);
        // Always two decimals: 1234.5 is offered as "1234,50" under a Brazilian locale.
        return semGrupos.toString(*preco, 'f', 2);
    }
    return std::get<QString>(m_precoDigitado);
}

std::variant<std::vector<Alteracao>, QString> ModeloAuditoria::salvar() const {
    // A price that is no number stops the save with nothing booked.
    const std::optional<double> preco = precoNaTela();
    const bool enviarPreco = precoAlterado();
    if (enviarPreco && !preco)
        return naoNumero(std::get<QString>(m_precoDigitado));

    std::vector<Alteracao> alteracoes;
    if (enviarPreco) {
        Alteracao alteracao;
        alteracao.tipo = TipoAlteracao::Preco;
        alteracao.codigo = m_produto.codigo;
        alteracao.descricao = m_produto.descricao;
        alteracao.valor = *preco;
        alteracao.precoAnterior = m_produto.precoVenda;
        alteracoes.push_back(alteracao);
    }
    Alteracao estoque;
    estoque.tipo = TipoAlteracao::Movimento;
    estoque.codigo = m_produto.codigo;
    estoque.descricao = m_produto.descricao;
    estoque.valor = m_quantidade;
    estoque.qtdAtual = m_produto.qtdAtual;
    estoque.movimento = m_movimento == kEntrada ? kEntrada : kSaida;
    alteracoes.push_back(estoque);
    return alteracoes;
}

// The typed value stays until preencher. Once the product holds the same price, precoAlterado
// turns false and a second save sends the movement alone.
void ModeloAuditoria::salvo() {
    if (precoAlterado()) {
        if (const std::optional<double> preco = precoNaTela())
            m_produto.precoVenda = *preco;
    }
}

QString ModeloAuditoria::textoDoEnvio(const ResultadoEnvio& resultado) {
    switch (resultado.desfecho) {
    case DesfechoEnvio::Aceita:
        return kAtualizado;
    case DesfechoEnvio::SemConexao:
        return kSalvoNoColetor;
    default:
        return resultado.texto + QStringLiteral("\nA alteração ficou em Pendências.");
    }
}

QString ModeloAuditoria::naoNumero(const QString& texto) {
    return QStringLiteral("'%1' não é um número válido.").arg(texto);
}

} // namespace tallyra::collector
