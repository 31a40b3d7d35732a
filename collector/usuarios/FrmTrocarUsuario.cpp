/*
 * Signs a person in by name and password on a shared device. A tap in the list fills in the name,
 * btnEntrarClick() checks the pair in a background call, and conferido() acts on the outcome:
 * accepted, refused, failed, or server not reached, when the kept hash decides. On success the
 * user store and the data module's credentials are updated before usuarioTrocado is emitted and
 * the window closes. m_ocupado keeps a second check from starting while one runs.
 */
#include "collector/usuarios/FrmTrocarUsuario.h"

#include "collector/data/BackgroundCall.h"
#include "collector/data/ResultadoLogin.h"
#include "collector/data/Tdm.h"
#include "collector/data/UsuariosColetor.h"
#include "collector/widgets/Marca.h"
#include "collector/widgets/Pictures.h"
#include "collector/widgets/TBarraTitulo.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tallyra::collector {

// Carries the outcome by value from the background call to conferido(). At most one of the two
// later fields is filled, depending on `resultado`; after a refusal or another error both keep
// their defaults.
struct TFrmTrocarUsuario::Conferencia {
    ResultadoLogin resultado;
    UsuariosColetor::Segredo novo;    // when the server accepted
    bool confereComOGuardado = false; // when the server was not reached
};

namespace {

// One text for a wrong password, whether the server or the kept hash refused it.
const QString kSenhaRecusada = QStringLiteral("Usuário ou senha incorretos.");

// @marca is no Qt style sheet syntax, so this text must pass through marca::estilo() before it is
// set.
const char* const kEstilo = R"(
QLabel[caption="true"] { color: #6E6E6E; font-size: 13px; }
QListWidget#lstUsuarios { border: 1px solid #E8E8E8; border-radius: 4px; background: #FFFFFF;
    font-size: 16px; color: #323232; }
QListWidget#lstUsuarios::item { min-height: 40px; padding-left: 10px; }
QListWidget#lstUsuarios::item:selected { background: #E6ECF6; color: @marca; }
QLineEdit { font-size: 16px; color: #323232; background: #FCFCFC; border: 1px solid #E8E8E8;
    border-radius: 4px; min-height: 40px; padding: 0 10px; }
QLabel#lblErro { color: #D32F2F; font-size: 13px; }
QLabel#lblAtual { color: #323232; font-size: 15px; background: #E6ECF6; border-radius: 4px;
    padding: 8px 10px; }
QPushButton#btnEntrar { color: #FFFFFF; background: @marca; border: none; border-radius: 6px;
    font-size: 16px; font-weight: 600; min-height: 44px; }
QPushButton#btnEntrar:disabled { background: #A9BEDD; }
)";

// The dynamic property is what the QLabel[caption="true"] rule of the style matches, so a caption
// needs no object name. The label belongs to `pai`.
QLabel* legenda(const QString& texto, QWidget* pai) {
    auto* label = new QLabel(texto, pai);
    label->setProperty("caption", true);
    return label;
}

} // namespace

TFrmTrocarUsuario::TFrmTrocarUsuario(Tdm& dm, UsuariosColetor& usuarios, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_dm(&dm)
    , m_usuarios(&usuarios) {
    setObjectName(QStringLiteral("FrmTrocarUsuario"));
    setWindowTitle(QStringLiteral("Trocar usuário"));
    // close() also deletes the window, so a plain pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(marca::estilo(QString::fromUtf8(kEstilo)));
    resize(360, 640);

    const TBarraTitulo barra = TBarraTitulo::criar(this, QStringLiteral("Trocar usuário"));
    rectTitulo = barra.rectTitulo;
    imgVoltar = barra.imgVoltar;
    lblTitulo = barra.lblTitulo;

    lstUsuarios = new QListWidget(this);
    lstUsuarios->setObjectName(QStringLiteral("lstUsuarios"));
    // The names are read once, here; one stored later does not appear in a window already open.
    for (const QString& nome : m_usuarios->nomes())
        lstUsuarios->addItem(nome);
    // Caps the list at 180 px (44 * 4 + 4); further names are reached by scrolling.
    lstUsuarios->setMaximumHeight(44 * 4 + 4);
    lstUsuarios->setIconSize(QSize(18, 18));
    lblAtual = new QLabel(this);
    lblAtual->setObjectName(QStringLiteral("lblAtual"));
    lblAtual->setWordWrap(true);
    lblAtual->hide();
    edtUsuario = new QLineEdit(this);
    edtUsuario->setObjectName(QStringLiteral("edtUsuario"));
    edtUsuario->setPlaceholderText(QStringLiteral("Nome do usuário"));
    edtUsuario->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    edtSenha = new QLineEdit(this);
    edtSenha->setObjectName(QStringLiteral("edtSenha"));
    edtSenha->setEchoMode(QLineEdit::Password);
    edtSenha->setPlaceholderText(QStringLiteral("Senha"));
    lblErro = new QLabel(this);
    lblErro->setObjectName(QStringLiteral("lblErro"));
    lblErro->setWordWrap(true);
    lblErro->hide();
    btnEntrar = new QPushButton(QStringLiteral("Entrar"), this);
    btnEntrar->setObjectName(QStringLiteral("btnEntrar"));

    auto* campos = new QVBoxLayout;
    campos->setContentsMargins(16, 14, 16, 14);
    campos->setSpacing(8);
    campos->addWidget(lblAtual);
    campos->addWidget(legenda(QStringLiteral("Usuários deste coletor"), this));
    campos->addWidget(lstUsuarios);
    campos->addWidget(legenda(QStringLiteral("Usuário"), this));
    campos->addWidget(edtUsuario);
    campos->addWidget(legenda(QStringLiteral("Senha"), this));
    campos->addWidget(edtSenha);
    campos->addWidget(lblErro);
    campos->addSpacing(6);
    campos->addWidget(btnEntrar);
    campos->addStretch(1);
    auto* coluna = new QVBoxLayout(this);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(0);
    coluna->addWidget(rectTitulo);
    coluna->addLayout(campos, 1);

    // The context object handed to callInBackground() for the checks; as a child of the window it
    // is deleted with it.
    m_conferencias = new QObject(this);
    connect(imgVoltar, &QToolButton::clicked, this, &QWidget::close);
    connect(lstUsuarios, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { escolher(item->text()); });
    // textChanged is not emitted for a field that starts out empty, so the first hints are set
    // directly.
    dicasDaSenha(QString());
    // Trimmed as in btnEntrarClick(), so that "ana " gets the hints of "ana".
    connect(edtUsuario, &QLineEdit::textChanged, this,
            [this](const QString& nome) { dicasDaSenha(nome.trimmed()); });
    connect(edtSenha, &QLineEdit::returnPressed, this, &TFrmTrocarUsuario::btnEntrarClick);
    connect(btnEntrar, &QPushButton::clicked, this, &TFrmTrocarUsuario::btnEntrarClick);
}

TFrmTrocarUsuario::~TFrmTrocarUsuario() = default;

void TFrmTrocarUsuario::dicasDaSenha(const QString& nome) {
    // A password is typed as it is: the on-screen keyboard neither capitalises its first letter
    // nor suggests or learns words from it. The numeric keypad for a person whose password is
    // digits only.
    Qt::InputMethodHints dicas =
        Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;
    // The hints are built afresh on each call, so the digits hint of a name entered before does
    // not linger.
    if (m_usuarios->senhaNumerica(nome))
        dicas |= Qt::ImhDigitsOnly;
    edtSenha->setInputMethodHints(dicas);
}

void TFrmTrocarUsuario::MostrarUsuarioAtual(const QString& nome) {
    m_atual = nome;
    // The label reads its text as markup, so the name is escaped: a "<" in it would otherwise
    // start a tag.
    lblAtual->setText(QStringLiteral("Conectado agora: <b>%1</b>").arg(nome.toHtmlEscaped()));
    lblAtual->setVisible(!nome.isEmpty());
    const QIcon marca = pictures::icon(pictures::check, QColor(marca::kCor));
    for (int i = 0; i < lstUsuarios->count(); ++i) {
        QListWidgetItem* item = lstUsuarios->item(i);
        // The match is exact, case included. Rows that do not match are reset too, so the person
        // shown before loses the bold type, tick and tooltip.
        const bool atual = !nome.isEmpty() && item->text() == nome;
        QFont fonte = item->font();
        fonte.setBold(atual);
        item->setFont(fonte);
        item->setIcon(atual ? marca : QIcon());
        item->setToolTip(atual ? QStringLiteral("Conectado agora") : QString());
        if (atual)
            lstUsuarios->setCurrentItem(item);
    }
    if (nome.isEmpty() || lstUsuarios->findItems(nome, Qt::MatchExactly).isEmpty()) {
        // Nobody of the list is signed in: no row looks chosen.
        lstUsuarios->setCurrentItem(nullptr);
        lstUsuarios->clearSelection();
    }
}

// Setting the name also refreshes the password hints through textChanged. A password typed for
// another person is dropped, and the focus moves on so that the new one can be typed at once.
void TFrmTrocarUsuario::escolher(const QString& nome) {
    edtUsuario->setText(nome);
    edtSenha->clear();
    edtSenha->setFocus();
}

void TFrmTrocarUsuario::btnEntrarClick() {
    // Disabling the button does not stop the return key in edtSenha, so the flag is needed as
    // well.
    if (m_ocupado)
        return;
    // Only the name is trimmed; blanks in a password count.
    const QString nome = edtUsuario->text().trimmed();
    const QString senha = edtSenha->text();
    if (nome.isEmpty() || senha.isEmpty()) {
        mostrarErro(QStringLiteral("Informe o usuário e a senha."));
        return;
    }
    m_ocupado = true;
    btnEntrar->setEnabled(false);
    btnEntrar->setText(QStringLiteral("Conferindo…"));
    // The server's answer, the hashing (tenths of a second) and the credential store (which
    // may wait) all run off the UI thread.
    Tdm* modulo = m_dm;
    UsuariosColetor* usuarios = m_usuarios;
    // Fetched here, on the UI thread, and captured by value, so the background call compares its
    // own copy.
    const std::optional<UsuariosColetor::Segredo> guardado = m_usuarios->segredo(nome);
    // The first function captures no `this` and touches no widget, as it runs off the UI thread;
    // the two objects it points to outlive the screen. The second one hands the result to
    // conferido().
    callInBackground(
        m_conferencias,
        [modulo, usuarios, nome, senha, guardado] {
            Conferencia conferencia;
            conferencia.resultado = modulo->ConferirUsuario(nome, senha);
            if (conferencia.resultado.aceito) {
                // Only a password the server accepted is hashed and stored. guardarSenha() runs
                // here because the credential store may wait; guardar() follows in conferido().
                conferencia.novo = UsuariosColetor::novoSegredo(senha);
                usuarios->guardarSenha(nome, senha);
            } else if (conferencia.resultado.semConexao && guardado) {
                // Reached only without a connection, so a refusal by the server is never overruled
                // by an older password that still matches the kept hash.
                conferencia.confereComOGuardado = UsuariosColetor::confere(*guardado, senha);
            }
            return conferencia;
        },
        [this, nome, senha](Conferencia conferencia) { conferido(nome, senha, conferencia); });
}

// Takes the finished check and tries the outcomes in turn, each branch returning. The form is
// released first, so after an error the person can try again at once.
void TFrmTrocarUsuario::conferido(const QString& nome, const QString& senha,
                                  const Conferencia& conferencia) {
    const ResultadoLogin& resultado = conferencia.resultado;
    m_ocupado = false;
    btnEntrar->setEnabled(true);
    btnEntrar->setText(QStringLiteral("Entrar"));
    if (resultado.aceito) {
        // The store and the credentials come before the signal, so its receivers already find the
        // new person in place. The false says that the server was reached.
        m_usuarios->guardar(nome, senha, conferencia.novo);
        m_dm->setCredentials(nome, senha);
        emit usuarioTrocado(nome, false);
        close();
        return;
    }
    if (resultado.recusado) {
        mostrarErro(kSenhaRecusada);
        return;
    }
    // An error other than a lost connection is shown as reported; the kept hash is not tried.
    if (!resultado.semConexao) {
        mostrarErro(resultado.erro);
        return;
    }
    // No server: the hash of this person's last sign-in here decides.
    if (!m_usuarios->conhecido(nome)) {
        mostrarErro(QStringLiteral("Sem conexão com o servidor: %1 ainda não entrou neste "
                                   "coletor, e a senha só pode ser conferida pelo servidor.")
                        .arg(nome));
        return;
    }
    // Also false when the name is known but no hash was at hand, so that person cannot sign in
    // offline.
    if (!conferencia.confereComOGuardado) {
        mostrarErro(kSenhaRecusada);
        return;
    }
    // Unlike guardar(), usar() is given no new hash: the kept one has just matched.
    m_usuarios->usar(nome, senha);
    m_dm->setCredentials(nome, senha);
    emit usuarioTrocado(nome, true);
    close();
}

// An empty text hides the label. The password is selected, so the next key typed replaces it.
void TFrmTrocarUsuario::mostrarErro(const QString& texto) {
    lblErro->setText(texto);
    lblErro->setVisible(!texto.isEmpty());
    edtSenha->selectAll();
}

void TFrmTrocarUsuario::keyReleaseEvent(QKeyEvent* event) {
    // Android's back button arrives as this key and closes the window just as imgVoltar does.
    if (event->key() == Qt::Key_Back) {
        event->accept();
        close();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

} // namespace tallyra::collector
