#pragma once

#include "collector/contagem/AjustesContagem.h"
#include "collector/contagem/DadosContagem.h"
#include "collector/contagem/LeituraContagem.h"
#include "collector/contagem/ModeloContagem.h"
#include "collector/contagem/PedidoContagem.h"
#include "collector/contagem/ResultadoContagem.h"
#include "collector/contagem/SessaoContagem.h"
#include "collector/data/Produto.h"
#include "collector/widgets/TOpcoesEdicao.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <QPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;
class Tdm;

namespace tallyra::collector {

struct Alteracao;
struct ResultadoEnvio;

class FilaAlteracoes;
class TapLabel;
class TLinhaLeitura;
class TPermissions;
class TSomContagem;

// The stock count screen ("Contagem"), made for counting fast with one hand. The code field
// keeps the focus: a keyboard-wedge scanner types the barcode's digits and Enter, the camera
// button reads one, the magnifier picks a product without barcode in the search screen, and a
// product code is typed by hand after "#" ("#15"). Each read makes one entry with its own
// operation id, of the quantity shown (1 unless typed; always 1 with "Somar 1 a cada leitura")
// at the place chosen once under "Local" (kept in banco.db).
//
// Entries and undos are written to the handheld's queue, which sends them in the order they were
// read; the field is emptied at once and takes the next read while earlier ones are on their
// way. Each read is listed at once as waiting; without an answer within a second the panel says
// it is kept ("7890000000406 · 1 · Corredor 1 — sem rede, será enviada") and the person goes
// on; "Desfazer" on a waiting read takes it out of the queue; once the server takes it its
// line becomes the answer: the product's description, "Contado: 12 (ana 8, bia 4)" (not in a
// blind count), who counted it before and where, and a short sound. A refusal (a code nobody
// has, no count open) is told here in red, on the panel and on its line, with another sound,
// and so not kept in Pendências. The handheld's latest entries are listed below, each with
// "Desfazer".
//
// One instance, FrmContagem, made by the app on first use and only hidden when it closes.
// The field editor, the camera and the pick in the search screen are asked for by signals the
// app wires. UI thread only.
class TFrmContagem final : public QWidget {
    Q_OBJECT
public:
    // dm: the data module the latest entries are listed through; fila: the queue the entries
    // and undos are written to. Both outlive the screen.
    TFrmContagem(Tdm& dm, FilaAlteracoes& fila, QWidget* parent = nullptr);
    ~TFrmContagem() override;

    // Title bar.
    QFrame* rectTitulo = nullptr;
    QToolButton* imgVoltar = nullptr;
    QLabel* lbl_titulo = nullptr;
    QLabel* lblSessao = nullptr;  // the count's name, "cega" when blind
    QLabel* lblUsuario = nullptr; // who counts: "Usuário: ana", under the title
    // Place and code.
    QLabel* lblLocalTitulo = nullptr;
    QLineEdit* edtLocal = nullptr;
    QFrame* rectCodigo = nullptr;
    QLineEdit* edtCodigo = nullptr;
    QToolButton* imgPesquisar = nullptr;
    QToolButton* imgCamera = nullptr;
    // Quantity.
    QToolButton* img_menos = nullptr;
    TapLabel* lblQtde = nullptr;
    QToolButton* img_mais = nullptr;
    QCheckBox* chkSomarUm = nullptr;
    // The last read.
    QFrame* rectResultado = nullptr;
    QLabel* lblProduto = nullptr;
    QLabel* lblContado = nullptr; // everyone's count; hidden in a blind count
    QLabel* lblMeu = nullptr;     // this user's count, in a blind count only
    QLabel* lblJaContado = nullptr;
    QLabel* lblErro = nullptr;
    // The latest entries of this handheld.
    QLabel* lblUltimas = nullptr;
    QScrollArea* lstLeituras = nullptr;
    QLabel* lblSemLeituras = nullptr; // in the list while it has no rows

    // Opens the screen on the count `sessao`, over `origem` (the search screen), and fetches
    // the latest entries again. Coming back to the same count keeps what the screen shows and
    // the entries still on their way.
    void Abrir(const SessaoContagem& sessao, QWidget* origem);

    // The person signed in, named under the title; their entries are "mine" in the panel's
    // lines. Without one, the connection's user.
    void MostrarUsuario(const QString& usuario);

    // A read: the text of the code field as a scanner or a person left it (see
    // interpretarCodigo), counted with the quantity shown.
    void lerCodigo(const QString& texto);
    // The camera's read (empty when cancelled: nothing is counted).
    void codigoLido(const QString& codigo);
    // A product picked in the search screen: counted by its code.
    void produtoEscolhido(const Produto& produto);
    // The field editor's answer to the edit this screen asked for last.
    void campoEditado(const QString& valor);

    // The place typed in edtLocal is kept (Enter or leaving the field); the code field takes the
    // focus back.
    void edtLocalEditado();
    void lblQtdeClick();
    void imgCameraClick();
    void imgPesquisarClick();
    void imgVoltarClick();
    void FormKeyUp(QKeyEvent* event);
    void desfazer(const QString& idOperacao);
    // How long a read waits for the server's answer before the panel says it is kept for the
    // network (0,8 s: a LAN answers in milliseconds). Tests on a loaded machine wait longer, so
    // that a slow answer is not taken for a missing network.
    void setEsperaPorResposta(std::chrono::milliseconds espera);
    // The open count changed on the server (the app hears it from the search screen): another
    // count replaces this one, saying "A contagem «…» foi encerrada."; with none open the
    // screen closes and the search says it.
    void contagemMudou(const SessaoContagem& nova);

    // State, for the app and for tests.
    const SessaoContagem& sessao() const { return m_sessao; }
    QString local() const { return m_modelo.local(); }
    double quantidade() const { return m_modelo.quantidade(); }
    bool somarUm() const;
    // Entries read and not answered yet (those kept for the network included).
    int pendentes() const { return static_cast<int>(m_naFila.size()); }
    // The last reply shown.
    const std::optional<ResultadoContagem>& ultimoResultado() const { return m_ultimo; }
    // The rows of the latest entries, newest first.
    QList<TLinhaLeitura*> linhas() const;
    TSomContagem& som() const { return *m_som; }

signals:
    // Asks for the field editor (the app connects it to the main form's EditarCampo).
    void editarCampo(const QString& modo, const QString& valor, const QString& titulo,
                     const tallyra::collector::TOpcoesEdicao& opcoes);
    // A scan with the camera is due; its end comes back to codigoLido.
    void leituraPedida();
    // A product is to be picked in the search screen; it comes back to produtoEscolhido.
    void pesquisaPedida();
    // A reply to an entry has been shown (ok or not) and the field is ready for the next.
    void leituraRespondida(bool ok);
    // The undoing of an entry has been answered.
    void desfazerRespondido(bool ok);

protected:
    void showEvent(QShowEvent* event) override;
    // Back from the camera, the field editor or the search, the code field takes the focus.
    void changeEvent(QEvent* event) override;

private:
    void buildTitleBar();
    QWidget* buildLocalRow();
    QWidget* buildCodeBox();
    QWidget* buildQuantityRow();
    QWidget* buildResult();
    QWidget* buildLatest();

    void registrar(PedidoContagem pedido);
    void registrarNaFila(const PedidoContagem& pedido);
    void envioConcluido(const Alteracao& alteracao, const ResultadoEnvio& resultado);
    void mostrarResultado(const ResultadoContagem& resultado);
    void mostrarGuardada(const PedidoContagem& pedido);
    void mostrarAviso(const QString& texto);
    void avisarSemRede(const QString& idOperacao);
    void esquecerSessao();
    // A waiting entry was taken out of the queue (undone before it was sent).
    void retirada(const QString& idOperacao);
    void mostrarErro(const QString& texto);
    // The reply panel shows what the model made of the read, line by line.
    void mostrarPainel(const ModeloContagem::Painel& painel);
    void mostrarQuantidade();
    void passoQuantidade(int passo);
    void carregarUltimas();
    void acrescentarLinha(const LeituraContagem& leitura, bool noTopo);
    void limparLinhas();
    void mostrarSemLeituras();
    TLinhaLeitura* linhaDe(const QString& idOperacao) const;
    void focarCodigo();

    enum class Campo { Nenhum, Quantidade };

    Tdm* m_dm;
    DadosContagem m_dados;
    AjustesContagem m_ajustes;
    std::unique_ptr<TPermissions> m_permissao;
    TSomContagem* m_som = nullptr;
    QVBoxLayout* m_linhasLayout = nullptr;
    // Receiver of the list of latest entries on its way: replaced when another count is
    // opened, which drops the list of the one before.
    QObject* m_chamadas = nullptr;

    SessaoContagem m_sessao;
    QString m_usuario;
    // The quantity, the place and the entry a read makes.
    ModeloContagem m_modelo;
    Campo m_campoPedido = Campo::Nenhum;
    QPointer<FilaAlteracoes> m_filaAlteracoes;
    // Entries and undos written to the queue by this screen, by operation id, until settled;
    // those already told to be waiting for the network are answered quietly.
    std::map<QString, PedidoContagem> m_naFila;
    std::map<QString, QString> m_desfazendo; // the undo's id -> the entry it undoes
    std::set<QString> m_semRedeAvisada;
    std::optional<ResultadoContagem> m_ultimo;
    // The read the panel speaks of (its answer, or that it waits).
    QString m_idMostrado;
    QTimer* m_semResposta = nullptr;
    QPointer<QWidget> m_origem;
};

// The one count screen; set by the app when it makes it, cleared when it is destroyed.
extern QPointer<TFrmContagem> FrmContagem;

} // namespace tallyra::collector
