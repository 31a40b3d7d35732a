#include "collector/app/FrmConexao.h"

#include "collector/data/BackgroundCall.h"
#include "collector/data/Tdm.h"
#include "collector/overlays/TLoading.h"
#include "collector/widgets/Pictures.h"
#include "collector/widgets/TPermissions.h"

#include <optional>
#include <stdexcept>

#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra::collector {

namespace {

const QString kSemServidor = QStringLiteral("Informe o endereço do servidor.");
const QString kServidorInvalido =
    QStringLiteral("Endereço do servidor inválido. Exemplo: 192.168.0.10");
const QString kSemUsuario = QStringLiteral("Informe o usuário.");
const QString kSemSenha = QStringLiteral("Informe a senha.");
const QString kRecusado = QStringLiteral("O servidor recusou o usuário ou a senha.");
const QString kSemConexao = QStringLiteral("Não foi possível conectar ao servidor. ");
const QString kConectando = QStringLiteral("Conectando ao servidor...");
const QString kQrInstrucao = QStringLiteral("Aponte a câmera para o QR Code da tela do servidor");

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: #6B7480; font-size: 13px; font-weight: 600;"));
    return label;
}

QLineEdit* field(const QString& name, const QString& placeholder, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    edit->setMinimumHeight(44);
    edit->setStyleSheet(QStringLiteral(
        "QLineEdit { background: #FFFFFF; border: 1px solid #DADDE2; border-radius: 6px;"
        " padding: 0 10px; font-size: 15px; color: #323232; }"
        "QLineEdit:focus { border: 1px solid #4D7EC3; }"));
    return edit;
}

// What the data module's error text means to someone setting the connection up.
QString motivo(const QString& erro) {
    if (erro.endsWith(QStringLiteral(": 401")))
        return kRecusado;
    return kSemConexao + erro;
}

} // namespace

TFrmConexao::TFrmConexao(Tdm& dm, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_dm(&dm)
    , m_permissao(std::make_unique<TPermissions>()) {
    setObjectName(QStringLiteral("FrmConexao"));
    setWindowTitle(QStringLiteral("Conexão com o servidor"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#FrmConexao { background: #F2F4F7; }"));
    resize(365, 640);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    lblTitulo = new QLabel(QStringLiteral("Conexão com o servidor"), this);
    lblTitulo->setObjectName(QStringLiteral("lblTitulo"));
    lblTitulo->setAlignment(Qt::AlignCenter);
    lblTitulo->setFixedHeight(50);
    lblTitulo->setStyleSheet(
        QStringLiteral("background: #4D7EC3; color: #FFFFFF; font-size: 18px; font-weight: 600;"));
    layout->addWidget(lblTitulo);

    auto* body = new QWidget(this);
    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(20, 18, 20, 20);
    form->setSpacing(6);

    lblAjuda = new QLabel(QStringLiteral("Informe o endereço que aparece na tela do ServerTallyra "
                                         "ou leia o QR Code dela com a câmera."),
                          body);
    lblAjuda->setObjectName(QStringLiteral("lblAjuda"));
    lblAjuda->setWordWrap(true);
    lblAjuda->setStyleSheet(QStringLiteral("color: #4A5360; font-size: 14px;"));
    form->addWidget(lblAjuda);
    form->addSpacing(12);

    form->addWidget(caption(QStringLiteral("Endereço do servidor"), body));
    edtServidor = field(QStringLiteral("edtServidor"), QStringLiteral("192.168.0.10"), body);
    edtServidor->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase |
                                     Qt::ImhNoPredictiveText);
    form->addWidget(edtServidor);
    form->addSpacing(4);

    btnLerQrCode = new QPushButton(QStringLiteral("Ler QR Code do servidor"), body);
    btnLerQrCode->setObjectName(QStringLiteral("btnLerQrCode"));
    btnLerQrCode->setCursor(Qt::PointingHandCursor);
    btnLerQrCode->setMinimumHeight(42);
    QPixmap cameraIcon(QSize(48, 48) * devicePixelRatio());
    cameraIcon.setDevicePixelRatio(devicePixelRatio());
    cameraIcon.fill(Qt::transparent);
    {
        QPainter painter(&cameraIcon);
        painter.setRenderHint(QPainter::Antialiasing);
        pictures::camera(painter, QRectF(0, 0, 48, 48), QColor::fromRgb(0x4D, 0x7E, 0xC3));
    }
    btnLerQrCode->setIcon(QIcon(cameraIcon));
    btnLerQrCode->setIconSize(QSize(22, 22));
    btnLerQrCode->setStyleSheet(QStringLiteral(
        "QPushButton { background: #FFFFFF; color: #4D7EC3; border: 1px solid #4D7EC3;"
        " border-radius: 6px; font-size: 15px; font-weight: 600; }"
        "QPushButton:pressed { background: #E6ECF6; }"));
    connect(btnLerQrCode, &QPushButton::clicked, this, &TFrmConexao::LerQrCode);
    form->addWidget(btnLerQrCode);
    form->addSpacing(12);

    form->addWidget(caption(QStringLiteral("Usuário"), body));
    edtUsuario = field(QStringLiteral("edtUsuario"), QStringLiteral("Usuário do serviço"), body);
    edtUsuario->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    form->addWidget(edtUsuario);
    form->addSpacing(8);

    form->addWidget(caption(QStringLiteral("Senha"), body));
    edtSenha = field(QStringLiteral("edtSenha"), QStringLiteral("Senha do serviço"), body);
    edtSenha->setEchoMode(QLineEdit::Password);
    edtSenha->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                  Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    form->addWidget(edtSenha);

    lblErro = new QLabel(body);
    lblErro->setObjectName(QStringLiteral("lblErro"));
    lblErro->setWordWrap(true);
    lblErro->setStyleSheet(QStringLiteral("color: #D93025; font-size: 14px; padding-top: 8px;"));
    lblErro->hide();
    form->addWidget(lblErro);

    form->addStretch(1);
    btnConectar = new QPushButton(QStringLiteral("Conectar"), body);
    btnConectar->setObjectName(QStringLiteral("btnConectar"));
    btnConectar->setCursor(Qt::PointingHandCursor);
    btnConectar->setMinimumHeight(48);
    btnConectar->setStyleSheet(QStringLiteral(
        "QPushButton { background: #4D7EC3; color: #FFFFFF; border: none; border-radius: 6px;"
        " font-size: 16px; font-weight: 600; }"
        "QPushButton:pressed { background: #3F6AA8; }"
        "QPushButton:disabled { background: #A9BEDD; }"));
    connect(btnConectar, &QPushButton::clicked, this, [this] { Conectar(); });
    form->addWidget(btnConectar);
    layout->addWidget(body, 1);

    connect(edtSenha, &QLineEdit::returnPressed, this, [this] { Conectar(); });
    m_testes = new QObject(this);
}

TFrmConexao::~TFrmConexao() = default;

void TFrmConexao::Preencher(const QString& servidor, const QString& usuario, const QString& senha) {
    edtServidor->setText(servidor);
    edtUsuario->setText(usuario);
    edtSenha->setText(senha);
}

void TFrmConexao::MostrarErro(const QString& texto) {
    lblErro->setText(texto);
    lblErro->setVisible(!texto.isEmpty());
}

QUrl TFrmConexao::urlDoServidor(const QString& texto) {
    const QString endereco = texto.trimmed();
    if (endereco.isEmpty() || endereco.contains(u' '))
        return QUrl();
    const QUrl url = Tdm::serverUrl(endereco);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != u"http" && url.scheme() != u"https"))
        return QUrl();
    return url;
}

void TFrmConexao::Conectar(bool salvar) {
    if (m_ocupado)
        return;
    const QString servidor = edtServidor->text().trimmed();
    const QString usuario = edtUsuario->text().trimmed();
    const QString senha = edtSenha->text();
    const QUrl url = urlDoServidor(servidor);
    if (servidor.isEmpty()) {
        MostrarErro(kSemServidor);
        return;
    }
    if (url.isEmpty()) {
        MostrarErro(kServidorInvalido);
        return;
    }
    if (usuario.isEmpty()) {
        MostrarErro(kSemUsuario);
        return;
    }
    if (senha.isEmpty()) {
        MostrarErro(kSemSenha);
        return;
    }
    MostrarErro(QString());
    m_dm->setBaseUrl(url);
    m_dm->setCredentials(usuario, senha);

    setOcupado(true);
    TLoading::Show(this, kConectando);
    // One page of the listing answers whether address, user and password all work.
    Tdm* modulo = m_dm;
    callInBackground(
        m_testes,
        [modulo] {
            const PaginaProdutos pagina = modulo->ListarProduto(0, QString(), QString(), 1);
            return pagina.ok ? std::optional<QString>() : std::optional<QString>(pagina.erro);
        },
        [this, salvar](std::optional<QString> erro) { terminouTeste(erro, salvar); });
}

void TFrmConexao::terminouTeste(const std::optional<QString>& erro, bool salvar) {
    TLoading::Hide();
    setOcupado(false);
    if (erro) {
        MostrarErro(motivo(*erro));
        return;
    }
    if (salvar) {
        ConnectionSettings settings;
        settings.baseUrl = m_dm->baseUrl();
        settings.userName = edtUsuario->text().trimmed();
        settings.password = edtSenha->text();
        settings.passwordFound = true;
        QString falha;
        // A password the platform store refused is kept for this run only; the screen then
        // asks for it again at the next start, which is no reason to stop this one.
        m_dm->saveConnectionSettings(settings, falha);
    }
    emit conectado();
}

void TFrmConexao::setOcupado(bool ocupado) {
    m_ocupado = ocupado;
    btnConectar->setEnabled(!ocupado);
    btnLerQrCode->setEnabled(!ocupado);
}

void TFrmConexao::LerQrCode() {
    if (!m_permissao->VerifyCameraAccess()) {
        // Once the user allows the camera, the reading starts by itself.
        QPointer<TFrmConexao> self(this);
        m_permissao->Camera([self] {
            if (self)
                self->LerQrCode();
        });
        return;
    }
    emit leituraPedida(kQrInstrucao);
}

void TFrmConexao::qrCodeLido(const QString& codigo) {
    edtServidor->setText(codigo.trimmed());
    MostrarErro(QString());
}

} // namespace tallyra::collector
