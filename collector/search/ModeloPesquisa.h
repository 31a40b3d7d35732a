#pragma once

#include <QString>

namespace tallyra::collector {

// What the search screen decides without its widgets: the search mode the toggle moves to and
// the field's prompt for it, and the line under the title (who is signed in, whether the server
// is out of reach). TFrmPesquisaProduto binds its controls to it; another face can bind its own.
class ModeloPesquisa final {
public:
    static inline const QString kNumeros = QStringLiteral("NUMEROS");
    static inline const QString kAlfa = QStringLiteral("ALFA");
    static inline const QString kPromptProdutos = QStringLiteral("Pesquisar Produtos");
    static inline const QString kPromptBarras = QStringLiteral("Pesquisar barras");

    // The toggle between searching descriptions and barcodes (descriptions first): answers the
    // mode sent from now on, "NUMEROS" or "ALFA".
    QString alternarModo();
    // Whether the field now asks for a barcode (the numeric keyboard), and its prompt.
    bool porBarras() const { return m_porBarras; }
    const QString& prompt() const { return m_porBarras ? kPromptBarras : kPromptProdutos; }

    void setUsuario(const QString& usuario) { m_usuario = usuario; }
    const QString& usuario() const { return m_usuario; }
    // Answers whether it changed.
    bool setSemRede(bool semRede);
    bool semRede() const { return m_semRede; }
    // "Usuário: ana", and while no server answers "· Sem rede" in yellow, so the person knows
    // before saving that what they do waits on the handheld; empty with neither.
    QString textoUsuario() const;

private:
    bool m_porBarras = false;
    QString m_usuario;
    bool m_semRede = false;
};

} // namespace tallyra::collector
