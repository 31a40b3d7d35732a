#pragma once

#include "collector/contagem/SessaoContagem.h"
#include "collector/data/PaginaProdutos.h"
#include "collector/data/Produto.h"
#include "collector/search/ModeloPesquisa.h"
#include "collector/search/PaginacaoProdutos.h"

#include <chrono>
#include <memory>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QTimer;
class QLineEdit;
class Tdm;

namespace tallyra::collector {

class TActionSheet;
class VigiaContagem;
class TBarraProgresso;
class TPermissions;
class TProdutoDelegate;
class TProdutoListModel;
class TProdutoListView;
class TTapImage;
class TapLabel;

// The product search screen. The user types part of a description or a barcode, or scans a
// barcode with the camera, and the list shows the matching products one server page (ten
// rows) at a time, asking for the next page by itself as the user scrolls towards its end.
//
// Each page is one call of the data module's ListarProduto on a pool thread; the products of
// the page reach the UI thread in one step and are appended to the list at once. While a page
// is on its way a thin bar under the search box runs. A page that fails leaves a row at the end
// of the list that fetches it again when tapped.
//
// The screen frees itself when it closes; a page still on its way is then dropped.
// UI thread only.
class TFrmPesquisaProduto final : public QWidget {
    Q_OBJECT

public:
    // dm: the data module the pages come from; it outlives the screen.
    explicit TFrmPesquisaProduto(Tdm& dm, QWidget* parent = nullptr);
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
    TTapImage* Rectangle1 = nullptr;           // toolbar camera icon; reacts to nothing
    TTapImage* imgSemProtecao = nullptr;       // open lock in the toolbar; hidden over HTTPS
    TBarraProgresso* barraProgresso = nullptr; // under the search box, while a page loads
    // The menu of the screen's other tasks (an action sheet); shown only while it has any:
    // "Contagem de estoque" while a stock count is open on the server.
    TTapImage* imgMenu = nullptr;
    TapLabel* lblPendencias = nullptr; // badge of the changes not yet sent; hidden at 0
    QLabel* lblUsuario = nullptr;      // under the title: who is signed in, and "Sem rede"

    // The search mode sent with every page: empty until the user toggles the mode or scans,
    // then "NUMEROS" (by barcode) or "ALFA" (by description).
    QString CameraBarras;

    // The rows of lv_produto.
    TProdutoListModel* model() const { return m_model; }

    // The paging state.
    int ultimaPagina() const {
        return m_paginacao->ultimaPagina();
    } // the last page whose rows arrived
    bool carregando() const { return m_paginacao->carregando(); } // a page is on its way
    bool fimDaLista() const { return m_paginacao->fimDaLista(); } // an empty page ended the paging
    bool falhou() const { return m_paginacao->falhou(); }         // the last page failed

    static constexpr const QString& promptProdutos = ModeloPesquisa::kPromptProdutos;
    static constexpr const QString& promptBarras = ModeloPesquisa::kPromptBarras;

    // Shows the open-lock mark in the title bar while the data module reaches its server without
    // protection (plain HTTP, as the person agreed); hides it over HTTPS.
    void MostrarSemProtecao(bool semProtecao);
    // The number of changes waiting on the handheld, on the title bar's badge (hidden at 0);
    // tapped, the badge asks for "Pendências" (opcaoEscolhida("PENDENCIAS")).
    void MostrarPendencias(int quantidade);
    // Who is signed in, under the title as "Usuário: ana" (nobody: hidden).
    void MostrarUsuario(const QString& usuario);
    // Whether the server is known to be out of reach: "Sem rede" beside the name.
    void MostrarSemRede(bool semRede);
    bool semRede() const { return m_modelo.semRede(); }
    // A choice of the menu's action sheet, after the count's; its tap is told by
    // opcaoEscolhida(codigo). The menu button shows while the menu has any choice.
    void AdicionarOpcao(const QString& codigo, const QString& texto);
    // With the changes kept on the handheld, a search the server did not answer says so
    // briefly ("Sem conexão com o servidor") and the list keeps what it showed.
    void setListaMantidaSemConexao(bool manter) { m_paginacao->setManterSemConexao(manter); }

    void FormCreate();
    void FormShow();
    void FormClose();
    void imgVoltarClick();
    void Img_NomeCodClick();
    // Starts a search with the text and mode the screen holds: the loading overlay covers the
    // start of the load. Sender may be null.
    void rectBuscaProdutoClick(QObject* Sender);
    // The start of a search has run: the overlay goes.
    void TerminateCarregaLista();
    // Starts loading a page unless one is loading. ind_clear: empty the list and start again
    // from page 1 with the current search text and mode; otherwise the page after the last one
    // that arrived.
    void ListarProduto(bool ind_clear);
    void lv_produtoPaint();
    void rectCameraClick(QObject* Sender);
    void lv_produtoItemClick(const Produto& AItem);

    // The list again from page 1 with the current search (after a stock change elsewhere).
    // A page on its way is let finish first, so the reload is never dropped.
    void recarregar();
    // Fetches the page that failed again (the retry row's tap).
    void tentarDeNovo();
    // Asks the server in the background whether a stock count is open; the menu offers it
    // once the answer is in. Runs whenever the screen is shown; then the count's watcher
    // (VigiaContagem) follows the open count, asking again when the server's replies name
    // another one or, when none came for intervaloContagem (5 s), anyway.
    void VerificarContagem();
    void setIntervaloContagem(std::chrono::milliseconds intervalo);
    // The menu as the answer says: "Contagem de estoque" only while a count is open; the list
    // without stock figures while a blind count is open for someone who does not manage it.
    void MostrarContagem(const SessaoContagem& sessao);
    // The open count the menu offers, if any.
    const SessaoContagem& contagem() const { return m_contagem; }
    // The action sheet behind imgMenu, while there is one.
    TActionSheet* menu() const;
    void imgMenuClick();

    // The end of a scan: the code read by the camera (empty when the scan was cancelled) is put
    // into the search field whole (the field's limit is for typing) and searched by barcode.
    void codigoLido(const QString& codigo);

signals:
    // A page load has started (page number as sent).
    void carregamentoIniciado(int pagina);
    // A page load has ended, its rows added (sucesso) or its error shown.
    void carregamentoTerminado(bool sucesso);
    // A page arrived: the server answers.
    void servidorRespondeu();
    // A page found no server.
    void servidorSemResposta();
    // A choice of the menu was tapped.
    void opcaoEscolhida(const QString& codigo);
    // A product row was tapped.
    void produtoEscolhido(const tallyra::collector::Produto& produto);
    // The camera button was tapped with camera access granted: a scan is due, whose end comes
    // back to codigoLido.
    void leituraPedida();
    // "Contagem de estoque" was chosen in the menu: the stock count screen is due.
    void contagemPedida(const tallyra::collector::SessaoContagem& sessao);
    // The server answered that another count is open now, or none (it was applied or
    // cancelled), or the same count with other terms.
    void contagemMudou(const tallyra::collector::SessaoContagem& sessao);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeControls();
    void rowTapped(const QModelIndex& index);
    void paginaRecebida(int pagina, PaginaProdutos recebida);
    void setCarregando(bool carregando);
    // The menu made anew: the count's choice while one is open, then the app's.
    void montarMenu();
    void mostrarLinhaDoUsuario();

    Tdm* m_dm;
    std::unique_ptr<TPermissions> permissao;
    // Receiver of the page on its way: deleted when the screen closes, which drops the page.
    QObject* m_cargas = nullptr;
    TProdutoListModel* m_model = nullptr;
    TProdutoDelegate* m_delegate = nullptr;

    // Which page is due and what each arrival does to the rows of m_model.
    std::unique_ptr<PaginacaoProdutos> m_paginacao;
    // The stock count offered in the menu (aberta false: none), the menu made for it, and
    // the receiver of the question on its way.
    SessaoContagem m_contagem;
    QPointer<TActionSheet> m_menu;
    VigiaContagem* m_vigiaContagem = nullptr;
    bool m_contagemRespondida = false; // an answer to VerificarContagem came at least once
    // The app's choices of the menu (code, text), after the count's.
    std::vector<std::pair<QString, QString>> m_opcoes;
    // The search mode's toggle and the line under the title.
    ModeloPesquisa m_modelo;
};

// The open search screen, set by whoever opens it; null once it has closed.
extern QPointer<TFrmPesquisaProduto> FrmPesquisaProduto;

} // namespace tallyra::collector
