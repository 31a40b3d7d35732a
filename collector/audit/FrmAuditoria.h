#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QToolButton;

namespace tallyra::collector {

class TapLabel;
class TFrmPesquisaProduto;
struct TProdutoItem;

// The stock audit screen: the user books an "ENTRADA" or "SAIDA" of a quantity for the product
// tapped in the search list and may correct its sale price, then saves.
//
// The screen keeps its working values in the texts of its labels (quantity in lblQtde, sale
// price in lblPreco, stock in lblEstoque). One instance, FrmAuditoria, is created on the first
// product tap and only hidden when it closes; every hand-over refills it except for the
// movement choice, which stays from product to product.
//
// Saving sends, on the UI thread and in this order: the sale price, only when the user changed
// it in the field editor since the hand-over, then the stock movement. A price set at the back
// office after the list was loaded is thus never overwritten by a stock booking. On success the
// search list reloads from page 1, "Produto Atualizado!" is shown and the screen closes; on a
// failure the data module's error is shown and the screen stays open with its values.
// UI thread only.
class TFrmAuditoria final : public QWidget {
    Q_OBJECT
public:
    explicit TFrmAuditoria(QWidget* parent = nullptr);
    ~TFrmAuditoria() override;

    // The product code as the search list shows it ("#000000"); read as an integer per call.
    QString CodProduto;
    // The stock shown, read from lblEstoque by a save.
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

    // Fills the screen from a tapped list row (the movement choice stays) and shows it.
    // False, with nothing changed, when the row's stock text is not a number.
    bool Preencher(const TProdutoItem& AItem);

    // Whether the sale price on screen differs from the one handed over, so a save sends it.
    bool precoAlterado() const;

signals:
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

    // The sale price text of the last hand-over (or of the last price the server accepted).
    QString m_precoListado;
    // A save is under way: further taps on the save icon are dropped.
    bool m_salvando = false;
};

// The one audit screen; created by the first hand-over, cleared when it is destroyed.
extern QPointer<TFrmAuditoria> FrmAuditoria;

// The search list's row tap: creates FrmAuditoria on first use (owned by the main form
// FrmPrincipal when there is one), fills it from the row's texts and shows it over the list.
void AbrirAuditoria(TFrmPesquisaProduto& Sender, const TProdutoItem& AItem);

} // namespace tallyra::collector
