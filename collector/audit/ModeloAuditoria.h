#pragma once

#include "collector/data/Alteracao.h"
#include "collector/data/Produto.h"
#include "collector/data/ResultadoEnvio.h"

#include <optional>
#include <variant>
#include <vector>

#include <QString>

namespace tallyra::collector {

// What the stock audit screen holds and decides, without widgets: the product handed over, the
// movement chosen, the quantity, a sale price typed since, the person who books; the rules of
// the quantity's steps and of the typed values; the texts the screen shows; and the changes a
// save writes to the queue. The screen (TFrmAuditoria) binds its controls to it; another face
// can bind its own. Texts follow the default locale (QLocale()).
class ModeloAuditoria final {
public:
    static inline const QString kEntrada = QStringLiteral("ENTRADA");
    static inline const QString kSaida = QStringLiteral("SAIDA");
    static inline const QString kAtualizado = QStringLiteral("Produto Atualizado!");
    static inline const QString kSalvoNoColetor =
        QStringLiteral("Sem conexão: salvo no coletor. Será enviado quando a rede voltar.");

    // A product handed over: quantity 1, its own sale price; the movement stays.
    void preencher(const Produto& produto);
    const Produto& produto() const { return m_produto; }

    // The person signed in. Another person than before starts from the defaults: answers true
    // when the movement went back to "ENTRADA".
    bool mudarUsuario(const QString& usuario);
    const QString& usuario() const { return m_usuario; }

    // "ENTRADA" or "SAIDA" (anything else reads as "SAIDA").
    void setMovimento(const QString& movimento) { m_movimento = movimento; }
    const QString& movimento() const { return m_movimento; }

    // While a blind count is open for someone who does not manage it, no stock figure is shown.
    void setEstoqueOculto(bool oculto) { m_estoqueOculto = oculto; }
    bool estoqueOculto() const { return m_estoqueOculto; }

    // Whole steps: a typed fraction moves to the next whole number in the step's direction (2,5
    // gives 3 with +1 and 2 with -1), never below 1.
    void passo(int passo);
    // The quantity editor's answer: any number stands, 0 included; a text that is no number
    // gives 1.
    void quantidadeDigitada(const QString& texto);
    double quantidade() const { return m_quantidade; }
    // The price editor's answer (the grouping separator accepted). A text that is no number is
    // kept as typed, and the answer is the error to show; a save refuses it.
    std::optional<QString> precoDigitado(const QString& texto);
    // The sale price on screen: the product's, or the number typed; nothing while the typed text
    // is no number.
    std::optional<double> precoNaTela() const;
    // Whether the sale price on screen differs from the product's (compared as shown), so a save
    // sends it.
    bool precoAlterado() const;

    // What the screen shows.
    QString textoDescricao() const { return m_produto.descricao; }
    QString textoBarras() const { return m_produto.codBarra; }
    QString textoEstoque() const;
    QString textoQuantidade() const;
    QString textoPreco() const;
    QString textoPrecoCusto() const;
    QString textoUsuario() const; // "Usuário: <b>ana</b>"; empty with nobody
    // What the field editor is offered: the quantity in the general form, the price without
    // grouping (the editor turns the first "." into the decimal comma, so "1.234,56" would come
    // back as no number).
    QString quantidadeParaEditar() const;
    QString precoParaEditar() const;

    // A save: the changes to write to the queue, in order (the sale price, only when it changed,
    // with the price the person saw; then the movement), or why nothing can be saved.
    std::variant<std::vector<Alteracao>, QString> salvar() const;
    // The queue took the changes: the product holds the price sent from now on.
    void salvo();
    // How a send the screen waited for ended, as the person reads it.
    static QString textoDoEnvio(const ResultadoEnvio& resultado);
    static QString naoNumero(const QString& texto);

private:
    Produto m_produto;
    QString m_usuario;
    QString m_movimento = kEntrada;
    bool m_estoqueOculto = false;
    double m_quantidade = 1;
    // What the user typed as the sale price since the hand-over: nothing (the product's price
    // stands), a number, or a text that is no number (shown as typed; a save refuses it).
    std::variant<std::monostate, double, QString> m_precoDigitado;
};

} // namespace tallyra::collector
