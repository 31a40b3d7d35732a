#pragma once

#include "collector/data/Produto.h"

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QToolButton;
class Tdm;

namespace tallyra::collector {

class TapLabel;

// The stock audit screen: the user books an "ENTRADA" or "SAIDA" of a quantity for the product
// tapped in the search list and may correct its sale price, then saves.
//
// The screen keeps the product it was handed and the quantity as values; its labels show them.
// One instance, FrmAuditoria, is created on the first product tap and only hidden when it
// closes; every hand-over refills it except for the movement choice, which stays from product
// to product.
//
// Saving sends, on the UI thread and in this order: the sale price, only when the user changed
// it in the field editor since the hand-over, then the stock movement. A price set at the back
// office after the list was loaded is thus never overwritten by a stock booking. On success
// estoqueAlterado is emitted (the app reloads the search list with it), "Produto Atualizado!"
// is shown over the screen the product came from and the screen closes; on a failure the data
// module's error is shown and the screen stays open with its values.
// UI thread only.
class TFrmAuditoria final : public QWidget {
    Q_OBJECT
public:
    // The field editor's launcher: edits the text of `objeto` (a label of this screen) in mode
    // `tipo` and runs `callback` after an accepted edit.
    using TEditarCampo =
        std::function<void(QObject* objeto, const QString& tipo, const QString& titulo,
                           const QString& prompt, const QString& obrigatorio, const QString& valor,
                           int tamanho, std::function<void(QObject* Sender)> callback)>;

    // dm: the data module a save goes through; EditarCampo: the field editor's launcher. Both
    // outlive the screen.
    TFrmAuditoria(Tdm& dm, TEditarCampo EditarCampo, QWidget* parent = nullptr);
    ~TFrmAuditoria() override;

    // The product's code, sent with both calls of a save.
    qint32 CodProduto = 0;
    // The stock shown, taken by a save.
    double EstAtual = 0;
    // The product's stock as the list received it; sent as the current stock with the movement.
    double Entradas = 0;

    // Title bar.
    QFrame* Rectangle3 = nullptr;
    QToolButton* imgVoltar = nullptr;
    QLabel* lbl_titulo = nullptr;
    QToolButton* img_salvar = nullptr;
    // Product.
    QLabel* lblBarras = nullptr;
    QLabel* lbl_produto = nullptr;
    // Movement and stock.
    QComboBox* cbxMovimento = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lblEstoque = nullptr;
    // Quantity row. img_menos and img_mais carry their step in the property "Tag".
    QFrame* rect_qtd = nullptr;
    QLabel* Label4 = nullptr;
    QToolButton* img_menos = nullptr;
    QToolButton* img_mais = nullptr;
    TapLabel* lblQtde = nullptr;
    // Prices.
    QLabel* Label6 = nullptr;
    TapLabel* lblPreco = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lblPrecoCusto = nullptr;

    // Event handlers, wired to the controls; public so the hand-over or a test can run them.
    void img_maisClick(QObject* Sender);  // quantity step of the tapped image
    void img_menosClick(QObject* Sender); // the same step rule
    void lblQtdeClick();                  // field editor for the quantity
    void lblPrecoClick();                 // field editor for the sale price
    void img_salvarClick();               // save
    void imgVoltarClick();                // close without sending anything
    void FormKeyUp(QKeyEvent* event);     // the hardware Back key closes like imgVoltar

    // Callbacks of the field editor, run after an accepted edit.
    void ClickAlterarTotal(QObject* Sender);
    void ClikAlterarPreco(QObject* Sender);

    // Fills the screen with a product (the movement choice stays).
    void Preencher(const Produto& AItem);
    // Fills the screen with a product and shows it over `origem`, the screen it came from,
    // over which "Produto Atualizado!" is shown after a save.
    void Abrir(const Produto& AItem, QWidget* origem);

    // The product handed over, with the sale price the server holds as far as this screen knows.
    const Produto& produto() const { return m_produto; }
    // The quantity to book.
    double quantidade() const { return m_quantidade; }
    // Whether the sale price on screen differs from the product's, so a save sends it.
    bool precoAlterado() const;

signals:
    // The server accepted a stock movement of this product.
    void estoqueAlterado(qint32 codigo);
    // A save has ended: sucesso when the stock movement was accepted.
    void salvamentoTerminado(bool sucesso);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void buildTitleBar();
    QWidget* buildProductRows();
    QWidget* buildQuantityRow();
    QWidget* buildPriceRow(const QString& layoutName, QLabel* caption, QLabel* value);
    void passoQuantidade(QObject* Sender);
    void mostrarErro(const QString& texto);
    void concluirSalvamento();

    void mostrarQuantidade();

    Tdm* m_dm;
    TEditarCampo m_editarCampo;
    Produto m_produto;
    double m_quantidade = 1;
    // The sale price on screen; nothing while the editor's text there is no number.
    std::optional<double> m_preco;
    QPointer<QWidget> m_origem;
    // A save is under way: further taps on the save icon are dropped.
    bool m_salvando = false;
};

// The one audit screen; created by the first hand-over, cleared when it is destroyed.
extern QPointer<TFrmAuditoria> FrmAuditoria;

} // namespace tallyra::collector
