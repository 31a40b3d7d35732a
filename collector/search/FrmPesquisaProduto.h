#pragma once

#include "collector/search/TProdutoItem.h"

#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;

namespace tallyra::collector {

class TPermissions;
class TProdutoDelegate;
class TProdutoListModel;
class TProdutoListView;
class TTapImage;

// The product search screen. The user types part of a description or a barcode, or scans a
// barcode with the camera, and the list shows the matching products one server page (ten
// rows) at a time, asking for the next page by itself as the user scrolls towards its end.
//
// Each page is one call of the data module's ListarProduto on a background worker, whose rows
// are handed to the UI thread one at a time. The load state lives in the list's two tags:
// Tag is the page counter (0: nothing asked since the last reset, n: page n was the last
// asked, -1: no more pages) and TagString the busy marker ("processando" while a page loads).
//
// The screen frees itself when it closes. Nothing a running worker does once the screen has
// closed reaches it.
// UI thread only.
class TFrmPesquisaProduto final : public QWidget {
    Q_OBJECT

public:
    explicit TFrmPesquisaProduto(QWidget* parent = nullptr);
    ~TFrmPesquisaProduto() override;

    // Controls, top to bottom.
    QWidget* rectOSToolbar = nullptr;
    QLabel* lblTitulo = nullptr;
    TTapImage* imgVoltar = nullptr;
    QFrame* Rectangle2 = nullptr;
    QLineEdit* edtBuscaProduto = nullptr;
    TTapImage* rectBuscaProduto = nullptr;
    TProdutoListView* lv_produto = nullptr;
    TTapImage* Img_NomeCod = nullptr;
    TTapImage* img_no_produto = nullptr; // child of the list
    TTapImage* rectCamera = nullptr;
    TTapImage* Rectangle1 = nullptr; // toolbar camera icon; reacts to nothing

    // The search mode sent with every page: empty until the user toggles the mode or scans,
    // then "NUMEROS" (by barcode) or "ALFA" (by description).
    QString CameraBarras;

    // The rows of lv_produto.
    TProdutoListModel* model() const { return m_model; }

    static inline const QString busyMarker = QStringLiteral("processando");
    static inline const QString promptProdutos = QStringLiteral("Pesquisar Produtos");
    static inline const QString promptBarras = QStringLiteral("Pesquisar barras");

    void FormCreate();
    void FormShow();
    void FormClose();
    void imgVoltarClick();
    void Img_NomeCodClick();
    // Starts a search with the text and mode the screen holds: the loading overlay covers the
    // start of the load. Sender may be null.
    void rectBuscaProdutoClick(QObject* Sender);
    void TerminateCarregaLista(const std::optional<QString>& erro);
    // Starts loading a page unless one is loading. ind_clear: empty the list and start again
    // from page 1 with the current search text and mode (what a booking elsewhere calls to
    // show the new stock); otherwise the page after the last one asked for.
    void ListarProduto(bool ind_clear);
    void AddProdutoLv(int id_produto, double entrada, const QString& descricao,
                      const QString& barras, double preco, double precoCusto);
    void ThreadEnd(const std::optional<QString>& erro);
    void lv_produtoPaint();
    void lv_produtoUpdateObjects(TProdutoItem& AItem);
    void rectCameraClick(QObject* Sender);
    void lv_produtoItemClick(const TProdutoItem& AItem);

    // What a row tap does: the screen that takes a product over registers itself here. It
    // receives the screen and a copy of the tapped row's texts. Unset: a tap does nothing.
    using TItemClickHandler =
        std::function<void(TFrmPesquisaProduto& Sender, const TProdutoItem& AItem)>;
    static inline TItemClickHandler ItemClickHandler;

signals:
    // A page load has started on the worker (page number as sent).
    void carregamentoIniciado(int pagina);
    // A page load has ended, its rows added (sucesso) or its error shown.
    void carregamentoTerminado(bool sucesso);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeControls();
    void rowTapped(const QModelIndex& index);

    std::unique_ptr<TPermissions> permissao;
    // Owner of the screen's background threads: deleted when the screen closes, which drops
    // every later hand-off and end handler of those threads at once.
    QObject* m_cargas = nullptr;
    TProdutoListModel* m_model = nullptr;
    TProdutoDelegate* m_delegate = nullptr;
};

// The open search screen, set by whoever opens it; null once it has closed.
extern QPointer<TFrmPesquisaProduto> FrmPesquisaProduto;

} // namespace tallyra::collector
