/*
 * Shows one count session, keeps it fresh and starts the export, report, apply and cancel jobs. A
 * timer calls carregar, which reads in the background and hands the result to mostrar; that fills
 * the labels and the model, then brings filters and buttons into line. Each job sets m_ocupado,
 * calls reflectState, works on captured values and clears the flag in its result handler. Readings
 * have their own flag, m_lendo, so polling goes on during those jobs. Once a reading shows the
 * session closed, reflectState stops the timer.
 */
#include "server/app/FrmContagem.h"

#include "server/app/BackgroundJob.h"
#include "server/app/ContagemModel.h"
#include "server/app/DlgAplicarContagem.h"
#include "server/app/FormatoBrasileiro.h"
#include "server/app/RelatorioContagemPdf.h"
#include "server/contagem/ContagemCsv.h"
#include "server/contagem/ContagemEvents.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

namespace tallyra::app {

using tallyra::events::ContagemAplicada;
using tallyra::events::LinhaContagem;
using tallyra::events::PainelContagem;

namespace {

// Where the client of a change made from this window is written in the journal.
const char* const kCliente = "janela do servidor";
// Every this many polls the count is read in full even without new entries: the stocks that
// moved since a first count show up.
constexpr int kLeiturasCompletas = 6;

// Takes the length from the string instead of looking for a terminator, and decodes the bytes as
// UTF-8.
QString fromStd(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A path built from char8_t text is read as UTF-8 on every platform. Built from plain chars it
// would go through the system's narrow encoding on Windows, and a file name with accents could
// come out wrong.
std::filesystem::path caminho(const QString& arquivo) {
    const QByteArray utf8 = arquivo.toUtf8();
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

} // namespace

// contagem is kept by reference and jobs take its address, so it must outlive the window and the
// jobs it started. The controls are built before the first carregar because the handler of a
// reading writes to them. That first reading starts at once instead of waiting for a timer
// interval.
FrmContagem::FrmContagem(tallyra::events::ContagemEvents& contagem,
                         tallyra::db::ConnectionParams params, QString usuario, std::int64_t sessao,
                         QWidget* parent)
    : QDialog(parent)
    , m_contagem(contagem)
    , m_leitor(std::make_shared<tallyra::events::LeitorPainel>(std::move(params)))
    , m_usuario(std::move(usuario))
    , m_id(sessao) {
    buildControls();
    m_poll.setInterval(kIntervaloMs);
    connect(&m_poll, &QTimer::timeout, this, [this] { carregar(false); });
    carregar(true);
    m_poll.start();
}

FrmContagem::~FrmContagem() = default;

// Runs once, from the constructor. It ends with reflectState, which leaves the four buttons
// disabled because no session has been read yet.
void FrmContagem::buildControls() {
    setObjectName(QStringLiteral("FrmContagem"));
    setWindowTitle(QStringLiteral("Contagem"));
    // A dialog usually has no minimize or maximize buttons; these flags make it behave as a window
    // of its own that can stay open beside the others.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(1240, 760);
    auto* layout = new QVBoxLayout(this);

    lbl_sessao = new QLabel(QStringLiteral("..."), this);
    lbl_sessao->setObjectName(QStringLiteral("lbl_sessao"));
    QFont titulo = lbl_sessao->font();
    titulo.setPixelSize(16);
    titulo.setBold(true);
    lbl_sessao->setFont(titulo);
    layout->addWidget(lbl_sessao);

    pb_progresso = new QProgressBar(this);
    pb_progresso->setObjectName(QStringLiteral("pb_progresso"));
    // A range from 0 to 0 would show the moving "busy" bar; 0 to 1 with value 0 shows an empty one
    // until mostrar sets the real range.
    pb_progresso->setRange(0, 1);
    pb_progresso->setValue(0);
    layout->addWidget(pb_progresso);

    lbl_totais = new QLabel(this);
    lbl_totais->setObjectName(QStringLiteral("lbl_totais"));
    lbl_totais->setWordWrap(true);
    layout->addWidget(lbl_totais);

    auto* filtros = new QHBoxLayout;
    filtros->addWidget(new QLabel(QStringLiteral("Mostrar:"), this));
    cbxMostrar = new QComboBox(this);
    cbxMostrar->setObjectName(QStringLiteral("cbxMostrar"));
    cbxMostrar->addItem(QStringLiteral("Todos os produtos"),
                        static_cast<int>(ContagemModel::Mostrar::Todos));
    cbxMostrar->addItem(QStringLiteral("Contados"),
                        static_cast<int>(ContagemModel::Mostrar::Contados));
    cbxMostrar->addItem(QString::fromUtf8("Só diferenças"),
                        static_cast<int>(ContagemModel::Mostrar::Diferencas));
    cbxMostrar->addItem(QString::fromUtf8("Não contados"),
                        static_cast<int>(ContagemModel::Mostrar::NaoContados));
    cbxMostrar->addItem(QStringLiteral("Movimentados"),
                        static_cast<int>(ContagemModel::Mostrar::Movimentados));
    filtros->addWidget(cbxMostrar);
    filtros->addSpacing(12);
    filtros->addWidget(new QLabel(QStringLiteral("Local:"), this));
    cbxLocal = new QComboBox(this);
    cbxLocal->setObjectName(QStringLiteral("cbxLocal"));
    cbxLocal->setMinimumContentsLength(14);
    // Item 0 of this combo and of cbxContador is fixed: atualizarFiltros replaces the items after
    // it and leaves this one in place.
    cbxLocal->addItem(QStringLiteral("(todos)"), QString());
    filtros->addWidget(cbxLocal);
    filtros->addSpacing(12);
    filtros->addWidget(new QLabel(QStringLiteral("Contador:"), this));
    cbxContador = new QComboBox(this);
    cbxContador->setObjectName(QStringLiteral("cbxContador"));
    cbxContador->setMinimumContentsLength(10);
    cbxContador->addItem(QStringLiteral("(todos)"), QString());
    filtros->addWidget(cbxContador);
    filtros->addStretch(1);
    layout->addLayout(filtros);
    // Connected after the first items are in: adding an item to an empty combo moves its index
    // from -1 to 0, and that signal would run aplicarFiltro before m_model is created below.
    for (QComboBox* combo : {cbxMostrar, cbxLocal, cbxContador})
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { aplicarFiltro(); });

    m_model = new ContagemModel(this);
    grd_contagem = new QTableView(this);
    grd_contagem->setObjectName(QStringLiteral("grd_contagem"));
    grd_contagem->setModel(m_model);
    grd_contagem->setSelectionBehavior(QAbstractItemView::SelectRows);
    grd_contagem->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grd_contagem->setAlternatingRowColors(true);
    grd_contagem->setWordWrap(false);
    // Fixed row heights and column widths: nothing is measured over 100.000 rows.
    grd_contagem->verticalHeader()->hide();
    grd_contagem->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grd_contagem->verticalHeader()->setDefaultSectionSize(22);
    // The numbers keep widths that hold them and the places a fair one; the description takes
    // what is left, as the window grows or shrinks, instead of an empty last column.
    QHeaderView* cabecalho = grd_contagem->horizontalHeader();
    cabecalho->setSectionResizeMode(QHeaderView::Interactive);
    cabecalho->setStretchLastSection(false);
    // One width for each model column, in the order of the model's column numbers. A column added
    // to ContagemModel needs its width here too, or the loop reads past the end of the array.
    const int larguras[] = {58, 300, 76, 72, 78, 72, 128, 140, 150, 96};
    for (int c = 0; c < ContagemModel::NumColunas; ++c)
        grd_contagem->setColumnWidth(c, larguras[c]);
    // Must follow the call that makes the sections Interactive, since that one sets the mode of
    // the whole header and would undo the stretch.
    cabecalho->setSectionResizeMode(ContagemModel::Descricao, QHeaderView::Stretch);
    layout->addWidget(grd_contagem, 1);

    auto* botoes = new QHBoxLayout;
    lbl_estado = new QLabel(this);
    lbl_estado->setObjectName(QStringLiteral("lbl_estado"));
    botoes->addWidget(lbl_estado, 1);
    btn_exportar = new QPushButton(QStringLiteral("Exportar"), this);
    btn_exportar->setObjectName(QStringLiteral("btn_exportar"));
    btn_pdf = new QPushButton(QString::fromUtf8("Relatório PDF"), this);
    btn_pdf->setObjectName(QStringLiteral("btn_pdf"));
    btn_aplicar = new QPushButton(QString::fromUtf8("Aplicar…"), this);
    btn_aplicar->setObjectName(QStringLiteral("btn_aplicar"));
    btn_cancelar = new QPushButton(QStringLiteral("Cancelar contagem"), this);
    btn_cancelar->setObjectName(QStringLiteral("btn_cancelar"));
    // Push buttons in a dialog are autoDefault unless told otherwise, so Enter pressed elsewhere
    // in the window could start one of these actions.
    for (QPushButton* b : {btn_exportar, btn_pdf, btn_aplicar, btn_cancelar}) {
        b->setAutoDefault(false);
        botoes->addWidget(b);
    }
    layout->addLayout(botoes);
    connect(btn_exportar, &QPushButton::clicked, this, [this] { btn_exportarClick(); });
    connect(btn_pdf, &QPushButton::clicked, this, [this] { btn_pdfClick(); });
    connect(btn_aplicar, &QPushButton::clicked, this, [this] { btn_aplicarClick(); });
    connect(btn_cancelar, &QPushButton::clicked, this, [this] { btn_cancelarClick(); });
    reflectState();
}

// Asks for a full reading even when the mark of the entries has not changed. It returns before the
// rows arrive; carregado tells when a reading has ended well.
void FrmContagem::atualizar() {
    carregar(true);
}

// Starts at most one reading at a time: a call made while another runs is dropped, not queued, and
// a later timer tick tries again. The job gets copies of the id and the mark and shares ownership
// of the reader, so it does not touch the window's fields from its own thread. completo skips the
// comparison of marks.
void FrmContagem::carregar(bool completo) {
    if (m_lendo)
        return;
    m_lendo = true;
    // m_leituras counts the readings started, not the ticks. Number 0 asks for the catalogue as
    // well; with kLeiturasCompletas at 6, numbers 0, 6 and 12 are full, and those between read the
    // rows only if the mark differs or the caller asked for it.
    const bool catalogo = m_leituras == 0;
    const bool cheia = completo || m_leituras % kLeiturasCompletas == 0;
    ++m_leituras;
    auto leitor = m_leitor;
    const std::int64_t id = m_id;
    const std::string marca = m_marca;
    // The mark travels with the rows it was taken for, so the window stores both together or
    // neither.
    struct Leitura {
        std::string marca;
        PainelContagem painel;
    };
    runInBackground(
        this,
        [leitor, id, marca, catalogo, cheia]() -> std::optional<Leitura> {
            // The mark is taken before the rows: an entry that lands in between is in the rows
            // and changes the next mark, so it is read again rather than missed.
            std::string agora = leitor->marca(id);
            // Unchanged entries are not read again, except now and then in full.
            if (!cheia && !catalogo && agora == marca)
                return std::nullopt;
            return Leitura{std::move(agora), leitor->ler(id, catalogo)};
        },
        [this](tallyra::app::JobResult<std::optional<Leitura>> result) {
            // Cleared before the error test, or one failed reading would block the later ones.
            m_lendo = false;
            if (!result.value) {
                lbl_estado->setText(QString::fromUtf8("Erro ao ler a contagem: ") + result.error);
                return;
            }
            // There are two levels of "no value": an outer one is a failed job, handled above; an
            // inner one means that nothing changed, so the rows and the mark stay as they are. On
            // failure the old mark also stays, and the next comparison is made against what is on
            // screen.
            if (*result.value) {
                m_marca = std::move((*result.value)->marca);
                mostrar(std::move((*result.value)->painel));
            }
            // Sent for an unchanged reading too, but not for a failed one.
            emit carregado();
        });
}

// Puts one reading on screen. Session and totals are copied first and the rows are moved into the
// model later, so painel.linhas must not be used after setLinhas. The closing calls need the new
// data: atualizarFiltros asks the model for its places and counters, and reflectState looks at
// m_sessao.
void FrmContagem::mostrar(PainelContagem&& painel) {
    m_sessao = painel.sessao;
    m_totais = painel.totais;
    m_id = m_sessao.id;
    const QLocale br = localeBrasileiro();
    const auto& s = m_sessao;
    const QString aberta =
        QStringLiteral("aberta em %1 por %2").arg(fromStd(s.abertaEm), fromStd(s.abertaPor));
    // Three situations are tested by name; whatever else comes is shown as cancelled. The opening
    // data stays in each text, in brackets once the session is no longer open.
    const QString estado = s.situacao == "ABERTA" ? aberta
                           : s.situacao == "APLICANDO"
                               ? QStringLiteral("sendo aplicada (%1)").arg(aberta)
                           : s.situacao == "APLICADA"
                               ? QStringLiteral("aplicada em %1 por %2 (%3)")
                                     .arg(fromStd(s.encerradaEm), fromStd(s.encerradaPor), aberta)
                               : QStringLiteral("cancelada em %1 por %2 (%3)")
                                     .arg(fromStd(s.encerradaEm), fromStd(s.encerradaPor), aberta);
    // The id goes in first, then the other three in a single arg call, which does not look for
    // placeholders inside the texts it inserts: a session named "Loja %3" keeps its name.
    lbl_sessao->setText(
        QStringLiteral("Contagem %1: %2%3 · %4")
            .arg(s.id)
            .arg(fromStd(s.nome), s.cega ? QStringLiteral(" (cega)") : QString(), estado));
    setWindowTitle(QStringLiteral("Contagem %1: %2").arg(s.id).arg(fromStd(s.nome)));

    const auto& t = m_totais;
    // The bar counts in thousandths, so a catalogue of any size fits its int range.
    pb_progresso->setRange(0, 1000);
    // Integer division rounds down: 300 counted of 4.000 gives 300000 / 4000 = 75 thousandths,
    // shown as 7,5% in the text. The limit of 1000 holds the bar at full if more products are
    // counted than the catalogue has, and an empty catalogue gives 0 instead of a division by
    // zero.
    pb_progresso->setValue(t.produtosCatalogo > 0
                               ? static_cast<int>(std::min<std::int64_t>(
                                     1000, t.produtosContados * 1000 / t.produtosCatalogo))
                               : 0);
    pb_progresso->setFormat(
        QStringLiteral("%1 de %2 produtos contados (%3%)")
            .arg(br.toString(t.produtosContados), br.toString(t.produtosCatalogo),
                 t.produtosCatalogo > 0
                     ? br.toString(100.0 * static_cast<double>(t.produtosContados) /
                                       static_cast<double>(t.produtosCatalogo),
                                   'f', 1)
                     : QStringLiteral("0")));
    lbl_totais->setText(
        QString::fromUtf8("%1 de %2 · %3 com diferença · sobra %4 · falta %5 · %6 depois da "
                          "primeira leitura · %7")
            .arg(contagemBr(t.leituras, "leitura", "leituras"),
                 contagemBr(t.contadores, "contador", "contadores"),
                 contagemBr(t.comDiferenca, "produto", "produtos"), valorBr(t.valorSobra),
                 valorBr(std::abs(t.valorFalta)),
                 contagemBr(t.movimentados, "movimentado", "movimentados"),
                 contagemBr(t.desconhecidos, "código não cadastrado", "códigos não cadastrados")));

    // The row in focus and the place in the list stay while the rows are read again.
    const QModelIndex atual = grd_contagem->currentIndex();
    // The product is remembered by its code because its row number can change when rows come or
    // go; -1 stands for no row in focus. This has to be read before setLinhas replaces the rows.
    const std::int64_t codigoAtual = atual.isValid() ? m_model->linha(atual.row()).codigo : -1;
    const int coluna = atual.isValid() ? atual.column() : 0;
    const int rolagem = grd_contagem->verticalScrollBar()->value();
    const int linhasAntes = m_model->rowCount();
    m_model->setLinhas(std::move(painel.linhas));
    // The search goes through the rows one by one, so it is left out when the number of rows is
    // the same and the focus is still valid. If the product is no longer in the list, no row is
    // selected for it.
    if (m_model->rowCount() != linhasAntes || !grd_contagem->currentIndex().isValid()) {
        if (codigoAtual >= 0)
            for (int row = 0; row < m_model->rowCount(); ++row)
                if (m_model->linha(row).codigo == codigoAtual) {
                    grd_contagem->selectionModel()->setCurrentIndex(
                        m_model->index(row, coluna),
                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                    break;
                }
        // Set after the focus, because making a row current can scroll the view to it.
        grd_contagem->verticalScrollBar()->setValue(rolagem);
    }
    atualizarFiltros();
    reflectState();
}

// Brings the place and counter combos into line with the rows just read, keeping the user's choice
// when it is still offered.
void FrmContagem::atualizarFiltros() {
    auto preencher = [](QComboBox* combo, const QStringList& valores) {
        QStringList atuais;
        for (int i = 1; i < combo->count(); ++i)
            atuais << combo->itemText(i);
        if (atuais == valores)
            return;
        const QString escolhido = combo->currentData().toString();
        // Removing and adding items changes the current index; without the blocker each change
        // would run aplicarFiltro with a half-filled combo.
        const QSignalBlocker blocker(combo);
        while (combo->count() > 1)
            combo->removeItem(1);
        for (const QString& v : valores)
            combo->addItem(v, v);
        const int index = combo->findData(escolhido);
        combo->setCurrentIndex(index >= 0 ? index : 0);
    };
    preencher(cbxLocal, m_model->locais());
    preencher(cbxContador, m_model->contadores());
}

// Builds the whole filter from the three combos each time, so whichever of them changed, the other
// two keep their effect.
void FrmContagem::aplicarFiltro() {
    ContagemModel::Filtro filtro;
    // The item data holds the enum value stored as int in buildControls, so the order of the items
    // can change without touching this.
    filtro.mostrar = static_cast<ContagemModel::Mostrar>(cbxMostrar->currentData().toInt());
    filtro.local = cbxLocal->currentData().toString();
    filtro.contador = cbxContador->currentData().toString();
    m_model->setFiltro(filtro);
}

// "APLICANDO" does not count as closed, so the polling goes on until the final situation is read.
bool FrmContagem::encerrada() const {
    return m_sessao.situacao == "APLICADA" || m_sessao.situacao == "CANCELADA";
}

// The one place where the four buttons are enabled or disabled; call it after each change of
// m_ocupado or m_sessao. Export and report stay available for a closed session, while apply and
// cancel do not.
void FrmContagem::reflectState() {
    // m_sessao.id is 0 until the first reading arrives, so nothing can be started on a session not
    // yet read.
    const bool lida = m_sessao.id != 0;
    btn_exportar->setEnabled(lida && !m_ocupado);
    btn_pdf->setEnabled(lida && !m_ocupado);
    btn_aplicar->setEnabled(lida && !m_ocupado && !encerrada());
    btn_cancelar->setEnabled(lida && !m_ocupado && !encerrada());
    // A closed session needs no more polling. Nothing here starts the timer again, though carregar
    // can still be called directly.
    if (encerrada())
        m_poll.stop();
}

// Worked out from the rows already in the model, so the confirmation speaks of the latest reading
// and needs no new one.
tallyra::events::ResumoAplicacao FrmContagem::resumoAplicacao() const {
    return tallyra::events::resumoAplicacao(m_model->linhas());
}

void FrmContagem::mostrarAviso(QMessageBox::Icon icone, const QString& titulo,
                               const QString& texto) {
    // Open, not run in a loop of its own: the result of a job is told without holding up the
    // jobs and readings that follow it.
    auto* box = new QMessageBox(icone, titulo, texto, QMessageBox::Ok, this);
    // open() returns at once and no one keeps the pointer, so the box has to delete itself when
    // closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void FrmContagem::mostrarErro(const QString& texto) {
    mostrarAviso(QMessageBox::Warning, windowTitle(), texto);
}

void FrmContagem::btn_exportarClick() {
    const QString arquivo = QFileDialog::getSaveFileName(
        this, QStringLiteral("Exportar contagem"), QStringLiteral("contagem-%1.csv").arg(m_id),
        QStringLiteral("Planilha CSV (*.csv)"));
    if (!arquivo.isEmpty())
        exportarPara(arquivo);
}

// Writes the CSV from a board asked of the service inside the job, not from the table, so the
// filters chosen in the window play no part. It takes the path as an argument and asks nothing, so
// it can run without the file dialog.
void FrmContagem::exportarPara(const QString& arquivo) {
    m_ocupado = true;
    reflectState();
    lbl_estado->setText(QStringLiteral("Exportando…"));
    auto* contagem = &m_contagem;
    const std::int64_t id = m_id;
    runInBackground(
        this,
        [contagem, id, arquivo] {
            const tallyra::events::QuadroContagem quadro = contagem->quadro(id, false);
            // Binary mode keeps the line ends as the writer gives them, and trunc replaces an
            // existing file.
            std::ofstream out(caminho(arquivo), std::ios::binary | std::ios::trunc);
            if (!out)
                throw std::runtime_error("Não foi possível gravar " + arquivo.toStdString() + ".");
            tallyra::events::writeContagemCsv(quadro, out);
            // Closing flushes what is still buffered, so a full disk may show up only here. That
            // is why the stream is tested again after close.
            out.close();
            if (!out)
                throw std::runtime_error("Não foi possível gravar " + arquivo.toStdString() + ".");
            return quadro.contados.size();
        },
        [this, arquivo](tallyra::app::JobResult<std::size_t> result) {
            m_ocupado = false;
            reflectState();
            const QString mensagem =
                result.value
                    ? QStringLiteral("Exportado para %1 (%2 produtos contados).")
                          .arg(arquivo,
                               localeBrasileiro().toString(static_cast<qlonglong>(*result.value)))
                    : result.error;
            lbl_estado->setText(mensagem);
            // The signal is sent for success and failure alike. The box is for a failure while the
            // window is visible; if it was closed meanwhile, no message pops up.
            emit exportado(result.value.has_value(), mensagem);
            if (!result.value && isVisible())
                mostrarErro(mensagem);
        });
}

void FrmContagem::btn_pdfClick() {
    const QString arquivo = QFileDialog::getSaveFileName(
        this, QString::fromUtf8("Relatório de contagem"),
        QStringLiteral("relatorio-contagem-%1.pdf").arg(m_id), QStringLiteral("PDF (*.pdf)"));
    if (!arquivo.isEmpty())
        gerarPdf(arquivo);
}

// Session, totals and differing rows are copied when the job starts, so a poll that lands
// meanwhile does not alter the report. The unknown codes are the exception: the job asks the
// service for them.
void FrmContagem::gerarPdf(const QString& arquivo) {
    m_ocupado = true;
    reflectState();
    lbl_estado->setText(QString::fromUtf8("Gerando o relatório…"));
    // Only the rows with a difference travel to the report's thread.
    std::vector<LinhaContagem> diferencas;
    // A row needs both conditions: products not counted are left out, and so are those counted
    // with a difference of 0.
    for (const LinhaContagem& l : m_model->linhas())
        if (l.contada && l.diferenca() != 0)
            diferencas.push_back(l);
    auto* contagem = &m_contagem;
    runInBackground(
        this,
        [contagem, arquivo, sessao = m_sessao, totais = m_totais,
         diferencas = std::move(diferencas)] {
            // The unknown codes themselves, not only their number: the manager checks them.
            const auto desconhecidos = contagem->quadro(sessao.id, false).desconhecidos;
            return escreverRelatorioPdf(arquivo, sessao, totais, diferencas, desconhecidos);
        },
        [this, arquivo](tallyra::app::JobResult<int> result) {
            m_ocupado = false;
            reflectState();
            const QString mensagem =
                result.value ? QString::fromUtf8("Relatório gravado em %1 (%2 páginas).")
                                   .arg(arquivo)
                                   .arg(*result.value)
                             : result.error;
            lbl_estado->setText(mensagem);
            emit pdfGerado(result.value.has_value(), mensagem);
            if (!result.value && isVisible())
                mostrarErro(mensagem);
        });
}

void FrmContagem::btn_aplicarClick() {
    // Who has not been heard from since their latest entry is asked of the service off the
    // window's thread; the question follows.
    m_ocupado = true;
    reflectState();
    auto* contagem = &m_contagem;
    const std::int64_t id = m_id;
    runInBackground(
        this,
        [contagem, id] {
            return tallyra::events::ContagemEvents::nomesSemNoticias(contagem->semNoticias(id));
        },
        [this](tallyra::app::JobResult<std::string> result) {
            m_ocupado = false;
            reflectState();
            if (!result.value) {
                mostrarErro(result.error);
                return;
            }
            // The busy flag is already cleared: the modal dialog keeps the buttons out of reach,
            // and "Voltar" then needs no clean-up. m_sessao and m_totais are read here, after the
            // answer came, so they may be newer than the click.
            DlgAplicarContagem dialog(m_sessao, resumoAplicacao(), m_totais.movimentados,
                                      QString::fromStdString(*result.value), this);
            // Sent before exec(), which does not return until the dialog is closed. The pointer is
            // to a local object, so a receiver must not keep it.
            emit confirmacaoAberta(&dialog);
            if (dialog.exec() == QDialog::Accepted)
                aplicarConfirmado(dialog.zerarNaoContados());
        });
}

// Applies without asking again; the confirmation belongs to btn_aplicarClick. The outcome is told
// through lbl_estado, the aplicado signal and, if the window is visible, a box.
void FrmContagem::aplicarConfirmado(bool zerarNaoContados) {
    m_ocupado = true;
    reflectState();
    // The window stays alive while the apply runs; only its buttons wait.
    m_progresso =
        new QProgressDialog(QString::fromUtf8("Aplicando a contagem %1 (%2 produtos contados)…")
                                .arg(m_id)
                                .arg(localeBrasileiro().toString(m_totais.produtosContados)),
                            QString(), 0, 0, this);
    m_progresso->setObjectName(QStringLiteral("dlg_aplicando"));
    m_progresso->setWindowTitle(QStringLiteral("Aplicar contagem"));
    m_progresso->setWindowModality(Qt::WindowModal);
    // QProgressDialog normally waits some seconds before it appears; 0 shows it at once. Its range
    // of 0 to 0 gives a moving bar, as the job reports no steps.
    m_progresso->setMinimumDuration(0);
    m_progresso->setAutoClose(false);
    m_progresso->show();
    auto* contagem = &m_contagem;
    const std::int64_t id = m_id;
    const std::string usuario = m_usuario.toStdString();
    runInBackground(
        this,
        [contagem, id, zerarNaoContados, usuario] {
            return contagem->aplicar(id, zerarNaoContados, usuario, kCliente);
        },
        [this](tallyra::app::JobResult<ContagemAplicada> result) {
            m_ocupado = false;
            // The pointer is cleared along with the dialog, so it is not left pointing at an
            // object about to be deleted.
            if (m_progresso) {
                m_progresso->close();
                m_progresso->deleteLater();
                m_progresso = nullptr;
            }
            const QString mensagem =
                result.value
                    ? QString::fromUtf8("Contagem aplicada: %1, %2, %3; a custo, sobra %4 e falta "
                                        "%5.")
                          .arg(contagemBr(result.value->alterados, "produto alterado",
                                          "produtos alterados"),
                               contagemBr(result.value->confirmados, "confirmado", "confirmados"),
                               contagemBr(result.value->zerados, "zerado", "zerados"),
                               valorBr(result.value->valorSobra),
                               valorBr(std::abs(result.value->valorFalta)))
                    : result.error;
            lbl_estado->setText(mensagem);
            // Read again after a failure too, as the session may have changed all the same. The
            // reading ends later: the reflectState below still sees the old situation, and mostrar
            // calls it again with the new one.
            carregar(true);
            reflectState();
            emit aplicado(result.value.has_value(), mensagem);
            if (isVisible())
                mostrarAviso(result.value ? QMessageBox::Information : QMessageBox::Warning,
                             QStringLiteral("Aplicar contagem"), mensagem);
        });
}

void FrmContagem::btn_cancelarClick() {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Cancelar contagem"),
                    QString::fromUtf8("Cancelar a contagem %1: %2?\nAs leituras ficam guardadas, "
                                      "mas nenhum estoque será alterado e os coletores não "
                                      "poderão mais contar nela.")
                        .arg(m_id)
                        .arg(fromStd(m_sessao.nome)),
                    QMessageBox::NoButton, this);
    auto* sim = box.addButton(QStringLiteral("Cancelar contagem"), QMessageBox::DestructiveRole);
    // Enter, or a hurried click on what has the focus, keeps the count.
    auto* voltar = box.addButton(QStringLiteral("Voltar"), QMessageBox::RejectRole);
    box.setDefaultButton(voltar);
    box.setEscapeButton(voltar);
    box.exec();
    // Escape and closing the box count as "Voltar", so nothing but a click on this very button
    // cancels the session.
    if (box.clickedButton() == sim)
        cancelarConfirmado();
}

void FrmContagem::cancelarConfirmado() {
    m_ocupado = true;
    reflectState();
    auto* contagem = &m_contagem;
    const std::int64_t id = m_id;
    const std::string usuario = m_usuario.toStdString();
    runInBackground(
        this,
        [contagem, id, usuario] {
            contagem->cancelar(id, usuario);
            // The job needs some value to return, because the handler tells success from failure
            // by whether there is one.
            return true;
        },
        [this](tallyra::app::JobResult<bool> result) {
            m_ocupado = false;
            const QString mensagem =
                result.value ? QStringLiteral("Contagem cancelada.") : result.error;
            lbl_estado->setText(mensagem);
            // The new situation comes from this reading, not from the job: once it is shown, apply
            // and cancel stay disabled and the timer stops.
            carregar(true);
            reflectState();
            emit cancelado(result.value.has_value(), mensagem);
            if (!result.value && isVisible())
                mostrarErro(mensagem);
        });
}

} // namespace tallyra::app
