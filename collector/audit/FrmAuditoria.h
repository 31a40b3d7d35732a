#pragma once

#include "collector/audit/ModeloAuditoria.h"
#include "collector/data/Produto.h"
#include "collector/widgets/TOpcoesEdicao.h"

#include <chrono>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QTimer;
class QToolButton;

namespace tallyra::collector {

class FilaAlteracoes;
class TapLabel;
struct Alteracao;
struct ResultadoEnvio;

// The stock audit screen: the user books an "ENTRADA" or "SAIDA" of a quantity for the product
// tapped in the search list and may correct its sale price, then saves.
//
// The screen keeps the product it was handed, the quantity and a sale price typed since as
// values; its labels only show them. The field editor is asked for with editarCampo and
// answers through campoEditado (the app wires both). One instance, FrmAuditoria, is created on
// the first product tap and only hidden when it closes; every hand-over refills it except for
// the movement choice, which stays from product to product while the same person is signed in.
//
// Saving writes to the handheld's queue, in this order: the sale price, only when the user
// changed it in the field editor since the hand-over (with the price the person saw, so one
// changed meanwhile is told rather than overwritten), then the stock movement; the queue sends
// them. "Produto Atualizado!" once the server accepted the movement (the screen waits up to
// three seconds for the first answer; estoqueAlterado is emitted and the app reloads the search
// list with it), "Sem conexão: salvo no coletor. Será enviado quando a rede voltar." when no
// server answered or the network is known to be down, the server's text when it refused or
// failed; either way the screen closes over the one the product came from and the person goes
// on. Only a change the queue could not write keeps the screen open with its values.
// UI thread only.
class TFrmAuditoria final : public QWidget {
    Q_OBJECT
public:
    // fila: the queue a save is written to; it outlives the screen.
    explicit TFrmAuditoria(FilaAlteracoes& fila, QWidget* parent = nullptr);
    ~TFrmAuditoria() override;

    // The product's code, sent with both calls of a save.
    qint32 CodProduto() const { return m_modelo.produto().codigo; }
    // The product's stock as the list received it; sent as the current stock with the movement.
    double Entradas() const { return m_modelo.produto().qtdAtual; }

    // Title bar.
    QFrame* Rectangle3 = nullptr;
    QToolButton* imgVoltar = nullptr;
    QLabel* lbl_titulo = nullptr;
    QToolButton* img_salvar = nullptr;
    // Under the title bar: "Usuário: ana", whose name the save books under.
    QLabel* lblUsuario = nullptr;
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

    // The field editor's answer to the edit this screen asked for last (an edit left without
    // saving is not answered).
    void campoEditado(const QString& valor);
    // The accepted texts of the two edits: the quantity and the sale price.
    void ClickAlterarTotal(const QString& valor);
    void ClikAlterarPreco(const QString& valor);

    static constexpr const QString& kSalvoNoColetor = ModeloAuditoria::kSalvoNoColetor;
    // How long a save waits for the server's first answer before the person goes on (the
    // change stays queued either way). Tests on a loaded machine wait longer, so that a slow
    // answer is not taken for a missing network.
    void setEsperaPorResposta(std::chrono::milliseconds espera) { m_esperaPorResposta = espera; }

    // The person signed in, named under the title. Another person than before starts from
    // the screen's defaults ("ENTRADA"): one person's movement choice is not the next one's.
    void MostrarUsuario(const QString& usuario);
    const QString& usuario() const { return m_modelo.usuario(); }

    // Fills the screen with a product (the movement choice stays).
    void Preencher(const Produto& AItem);
    // Fills the screen with a product and shows it over `origem`, the screen it came from,
    // over which "Produto Atualizado!" is shown after a save.
    void Abrir(const Produto& AItem, QWidget* origem);
    // While a blind count is open for a person who does not manage it, the screen shows no
    // stock figure; the booking still sends the stock the list was based on.
    void setEstoqueOculto(bool oculto);
    bool estoqueOculto() const { return m_modelo.estoqueOculto(); }

    // The product handed over, with the sale price the server holds as far as this screen knows.
    const Produto& produto() const { return m_modelo.produto(); }
    // The quantity to book.
    double quantidade() const { return m_modelo.quantidade(); }
    // Whether the sale price on screen differs from the product's, so a save sends it.
    bool precoAlterado() const { return m_modelo.precoAlterado(); }
    // What the screen holds and decides; its controls only show it.
    const ModeloAuditoria& modelo() const { return m_modelo; }

signals:
    // Asks for the field editor: mode `modo`, current value, title and the rest of the edit.
    // The answer is expected at campoEditado.
    void editarCampo(const QString& modo, const QString& valor, const QString& titulo,
                     const tallyra::collector::TOpcoesEdicao& opcoes);
    // The server accepted a stock movement of this product.
    void estoqueAlterado(qint32 codigo);
    // A save has ended: sucesso when the stock movement was accepted.
    void salvamentoTerminado(bool sucesso);

private:
    void buildTitleBar();
    QWidget* buildProductRows();
    QWidget* buildQuantityRow();
    QWidget* buildPriceRow(const QString& layoutName, QLabel* caption, QLabel* value);
    void passoQuantidade(QObject* Sender);
    void mostrarErro(const QString& texto);
    void concluirSalvamento();
    void salvarNaFila(std::vector<Alteracao> alteracoes);
    void envioConcluido(const Alteracao& alteracao, const ResultadoEnvio& resultado);
    // The save through the queue is over for this screen: `texto` over the screen the product
    // came from, and the screen closes.
    void terminarNaFila(const QString& texto, bool aceita);

    void mostrarQuantidade();
    void mostrarPreco();

    // The edit asked of the field editor and not answered yet.
    enum class Campo { Nenhum, Quantidade, Preco };

    QPointer<FilaAlteracoes> m_fila;
    ModeloAuditoria m_modelo;
    Campo m_campoPedido = Campo::Nenhum;
    QPointer<QWidget> m_origem;
    // A save is under way: further taps on the save icon are dropped.
    bool m_salvando = false;
    // The queued movement whose first answer the screen waits for, and the save's other change
    // (its price), whose lack of a server tells as much.
    QString m_aguardado;
    QString m_precoAguardado;
    QTimer* m_espera = nullptr;
    std::chrono::milliseconds m_esperaPorResposta{3000};
};

// The one audit screen; created by the first hand-over, cleared when it is destroyed.
extern QPointer<TFrmAuditoria> FrmAuditoria;

} // namespace tallyra::collector
