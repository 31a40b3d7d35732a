/*
 * Shows the queue of changes as a list with a summary line, and lets the person send the queue or
 * discard what was refused. Atualizar is the one path from queue to screen: it copies the queue's
 * changes, derives the summary and the discard button from the copy, then hands it to the model.
 * Queue signals reach it through a 200 ms timer. Discarding goes the other way, through a question
 * box whose answer calls the queue. m_pergunta is shared by both discard paths, so a second box is
 * not opened over the first.
 */
#include "collector/pendencias/FrmPendencias.h"

#include "collector/data/FilaAlteracoes.h"
#include "collector/pendencias/TConflitoPreco.h"
#include "collector/pendencias/TPendenciaDelegate.h"
#include "collector/pendencias/TPendenciasModel.h"
#include "collector/pendencias/TPergunta.h"
#include "collector/widgets/Marca.h"
#include "collector/widgets/TBarraTitulo.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra::collector {

namespace {

// The selectors match the object names set in the constructor, so renaming a widget there silently
// drops its style. @marca is a placeholder and not style sheet syntax: the text must go through
// marca::estilo before setStyleSheet.
const char* const kEstilo = R"(
QLabel#lblResumo { color: #6E6E6E; font-size: 13px; padding: 8px 14px; }
QListView#lvPendencias { border: none; background: #F7F8FA; }
QPushButton#btnEnviarAgora {
    color: #FFFFFF; background: @marca; border: none; border-radius: 6px; font-size: 16px;
    font-weight: 600; min-height: 44px; margin: 10px 14px; }
QPushButton#btnEnviarAgora:pressed { background: #3F6AA8; }
QPushButton#btnDescartarRecusadas {
    color: #D93025; background: #FFFFFF; border: 1px solid #F0C4C0; border-radius: 6px;
    font-size: 15px; font-weight: 600; min-height: 40px; margin: 0px 14px; }
QPushButton#btnDescartarRecusadas:pressed { background: #FCE8E6; }
)";

int contarRecusadas(const std::vector<Alteracao>& alteracoes) {
    int recusadas = 0;
    for (const Alteracao& a : alteracoes)
        recusadas += a.estado == EstadoAlteracao::Recusada ? 1 : 0;
    return recusadas;
}

// Whatever is not Recusada counts as waiting. Five changes with two refused give pendentes = 3 and
// "3 alterações aguardando envio; 2 recusadas"; two changes, both refused, give "2 alterações
// recusadas pelo servidor".
QString resumo(const std::vector<Alteracao>& alteracoes) {
    const int recusadas = contarRecusadas(alteracoes);
    const int pendentes = static_cast<int>(alteracoes.size()) - recusadas;
    // Tested before pendentes == 0, which is also true for an empty list and would report 0
    // refused changes.
    if (alteracoes.empty())
        return QStringLiteral("Nada pendente: tudo foi enviado ao servidor.");
    if (pendentes == 0)
        return recusadas == 1
                   ? QStringLiteral("1 alteração recusada pelo servidor")
                   : QStringLiteral("%1 alterações recusadas pelo servidor").arg(recusadas);
    QString texto = pendentes == 1
                        ? QStringLiteral("1 alteração aguardando envio")
                        : QStringLiteral("%1 alterações aguardando envio").arg(pendentes);
    if (recusadas > 0)
        texto += recusadas == 1 ? QStringLiteral("; 1 recusada")
                                : QStringLiteral("; %1 recusadas").arg(recusadas);
    return texto;
}

} // namespace

TFrmPendencias::TFrmPendencias(FilaAlteracoes& fila, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_fila(&fila) {
    setObjectName(QStringLiteral("FrmPendencias"));
    setWindowTitle(QStringLiteral("Pendências"));
    // Closing destroys the screen, so a pointer kept by the opener dangles unless it is a
    // QPointer. Qt defers the deletion, which lets close() be called from this widget's own
    // handlers.
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(marca::estilo(QString::fromUtf8(kEstilo)));
    resize(360, 640);

    const TBarraTitulo barra = TBarraTitulo::criar(this, QStringLiteral("Pendências"));
    rectTitulo = barra.rectTitulo;
    imgVoltar = barra.imgVoltar;
    lblTitulo = barra.lblTitulo;

    lblResumo = new QLabel(this);
    lblResumo->setObjectName(QStringLiteral("lblResumo"));
    lblResumo->setWordWrap(true);
    lvPendencias = new QListView(this);
    lvPendencias->setObjectName(QStringLiteral("lvPendencias"));
    // The view does not take ownership of a model or delegate; passing it as the parent ties their
    // lifetime to the list.
    m_model = new TPendenciasModel(lvPendencias);
    lvPendencias->setModel(m_model);
    lvPendencias->setItemDelegate(new TPendenciaDelegate(lvPendencias));
    // Rows are as tall as their texts wrapped to the width; a new width measures them again.
    lvPendencias->setResizeMode(QListView::Adjust);
    lvPendencias->setWordWrap(true);
    lvPendencias->setSelectionMode(QAbstractItemView::NoSelection);
    btnEnviarAgora = new QPushButton(QStringLiteral("Enviar agora"), this);
    btnEnviarAgora->setObjectName(QStringLiteral("btnEnviarAgora"));
    btnDescartarRecusadas = new QPushButton(this);
    btnDescartarRecusadas->setObjectName(QStringLiteral("btnDescartarRecusadas"));
    // Hidden and without text until Atualizar finds a refused change.
    btnDescartarRecusadas->hide();

    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    coluna->addWidget(rectTitulo);
    coluna->addWidget(lblResumo);
    // Stretch 1 gives the list the spare height; the other widgets keep their own.
    coluna->addWidget(lvPendencias, 1);
    coluna->addWidget(btnDescartarRecusadas);
    coluna->addWidget(btnEnviarAgora);

    connect(imgVoltar, &QToolButton::clicked, this, &QWidget::close);
    connect(btnEnviarAgora, &QPushButton::clicked, this, &TFrmPendencias::btnEnviarAgoraClick);
    connect(btnDescartarRecusadas, &QPushButton::clicked, this,
            &TFrmPendencias::btnDescartarRecusadasClick);
    // The row number is passed on at once and the index is not kept, since the next model reset
    // invalidates it.
    connect(lvPendencias, &QListView::clicked, this,
            [this](const QModelIndex& index) { linhaTocada(index.row()); });
    m_atualizar = new QTimer(this);
    m_atualizar->setSingleShot(true);
    m_atualizar->setInterval(200);
    connect(m_atualizar, &QTimer::timeout, this, &TFrmPendencias::Atualizar);
    // A running timer is left alone and not restarted. Signals at 0, 50 and 150 ms lead to one
    // read at about 200 ms; restarting on each signal would put the read off for as long as the
    // queue keeps draining quickly.
    auto agendar = [this] {
        if (!m_atualizar->isActive())
            m_atualizar->start();
    };
    connect(m_fila, &FilaAlteracoes::quantidadeMudou, this, agendar);
    connect(m_fila, &FilaAlteracoes::alteracaoConcluida, this, agendar);
    // Fills the screen straight away, as the queue may send no signal for a while after opening.
    Atualizar();
}

TFrmPendencias::~TFrmPendencias() = default;

// Summary, button and list come from one copy of the queue, so their counts agree. The copy is
// moved into the model last because it must not be read after the move.
void TFrmPendencias::Atualizar() {
    std::vector<Alteracao> alteracoes = m_fila->alteracoes();
    lblResumo->setText(resumo(alteracoes));
    const int recusadas = contarRecusadas(alteracoes);
    btnDescartarRecusadas->setText(
        recusadas == 1 ? QStringLiteral("Descartar a recusada")
                       : QStringLiteral("Descartar as %1 recusadas").arg(recusadas));
    btnDescartarRecusadas->setVisible(recusadas > 0);
    m_model->setAlteracoes(std::move(alteracoes));
}

// The refused changes are counted from the queue and not from the model, whose list can lag behind
// by the timer's delay. If none is left, no question is asked.
void TFrmPendencias::btnDescartarRecusadasClick() {
    // QPointer turns null once the box is deleted, which opens the way for the next question.
    if (m_pergunta)
        return;
    int recusadas = 0;
    for (const Alteracao& a : m_fila->alteracoes())
        recusadas += a.estado == EstadoAlteracao::Recusada ? 1 : 0;
    if (recusadas == 0)
        return;
    const QString texto =
        recusadas == 1
            ? QStringLiteral("Descartar a alteração recusada pelo servidor? Ela não será enviada.")
            : QStringLiteral("Descartar as %1 alterações recusadas pelo servidor? Elas não serão "
                             "enviadas.")
                  .arg(recusadas);
    m_pergunta =
        TPergunta::abrir(this, QStringLiteral("Descartar recusadas"), texto,
                         {{QStringLiteral("btnCancelar"), QStringLiteral("Cancelar"), false},
                          {QStringLiteral("btnDescartar"), QStringLiteral("Descartar"), true}});
    m_pergunta->setObjectName(QStringLiteral("confirmarDescarteRecusadas"));
    // Using this screen as the context drops the connection if the screen goes first. Names other
    // than btnDescartar leave the queue as it is.
    connect(m_pergunta, &TPergunta::escolhido, this, [this](const QString& nome) {
        if (nome == u"btnDescartar") {
            m_fila->descartarRecusadas();
            // Reads the queue right away so that the discarded rows leave without waiting for the
            // timer.
            Atualizar();
        }
    });
}

void TFrmPendencias::btnEnviarAgoraClick() {
    m_fila->enviarAgora();
}

// An invalid index has row -1 and is dropped here, as is a row past the end of the list. Waiting
// changes do not react to a tap.
void TFrmPendencias::linhaTocada(int row) {
    if (row < 0 || row >= m_model->count() || m_pergunta)
        return;
    const Alteracao alteracao = m_model->alteracao(row);
    if (alteracao.estado != EstadoAlteracao::Recusada)
        return;
    // The conflict question needs the server's price to show. A price refused without one falls
    // through to the plain discard question below.
    if (alteracao.tipo == TipoAlteracao::Preco && alteracao.precoServidor) {
        m_pergunta = TConflitoPreco::perguntar(this, alteracao, *m_fila);
        return;
    }
    // The operation's id is captured, not the row: the list can be reset while the box is open,
    // and row 2 may then be another change.
    const QString id = alteracao.idOperacao;
    m_pergunta = TPergunta::abrir(
        this, QStringLiteral("Descartar"),
        QStringLiteral("Descartar esta alteração? Ela não será enviada ao servidor.\n\n%1")
            .arg(alteracao.erro),
        {{QStringLiteral("btnCancelar"), QStringLiteral("Cancelar"), false},
         {QStringLiteral("btnDescartar"), QStringLiteral("Descartar"), true}});
    m_pergunta->setObjectName(QStringLiteral("confirmarDescarte"));
    connect(m_pergunta, &TPergunta::escolhido, this, [this, id](const QString& nome) {
        if (nome == u"btnDescartar")
            m_fila->descartar(id);
    });
}

TPergunta* TFrmPendencias::pergunta() const {
    return m_pergunta;
}

// The back key does the same as the arrow in the title bar; other keys go on to QWidget.
void TFrmPendencias::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Back) {
        event->accept();
        close();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

} // namespace tallyra::collector
