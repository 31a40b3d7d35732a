#include "collector/app/FrmConexao.h"

#include "collector/data/BackgroundCall.h"
#include "collector/data/Protocolo.h"
#include "collector/data/Tdm.h"
#include "collector/overlays/TLoading.h"
#include "collector/widgets/Marca.h"
#include "collector/widgets/Pictures.h"
#include "collector/widgets/TPermissions.h"

#include <optional>
#include <stdexcept>

#include <QFontDatabase>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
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
const QString kConfira = QStringLiteral("Confira a impressão digital na tela do servidor");
const QString kConfiraAjuda =
    QStringLiteral("Ela aparece em “Conexão segura” na janela do ServerTallyra. Confirme só se "
                   "for igual, grupo por grupo: daí em diante o coletor só aceita este servidor "
                   "com ela.");
const QString kNaoConfirmada =
    QStringLiteral("A impressão digital não foi confirmada: nada foi enviado ao servidor.");
const QString kSemProtecaoCancelada =
    QStringLiteral("Conexão cancelada: nada foi enviado ao servidor.");
const QString kSemProtecao = QStringLiteral(
    "O servidor %1 não oferece conexão segura (%2).\n\nSem ela, a senha e os dados dos produtos "
    "passam pela rede sem proteção e podem ser lidos por quem estiver na mesma rede Wi-Fi.");
const QString kQrSeguro =
    QStringLiteral("Conexão segura: a impressão digital veio do QR Code do servidor.");
const QString kCertificadoRecusado = QStringLiteral(
    "O servidor apresentou um certificado diferente do confirmado para ele: nada foi enviado. Se "
    "o servidor foi reinstalado, leia o QR Code “Coletor com conexão segura” na tela dele.");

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
    edit->setStyleSheet(marca::estilo(QStringLiteral(
        "QLineEdit { background: #FFFFFF; border: 1px solid #DADDE2; border-radius: 6px;"
        " padding: 0 10px; font-size: 15px; color: #323232; }"
        "QLineEdit:focus { border: 1px solid @marca; }")));
    return edit;
}

// What the data module's error text means to someone setting the connection up.
QString motivo(const QString& erro) {
    if (erro.contains(QString::fromUtf8(kCertificadoNaoConfirmado)))
        return kCertificadoRecusado;
    if (erro.endsWith(QStringLiteral(": 401")))
        return kRecusado;
    return kSemConexao + erro;
}

QPushButton* botaoPrincipal(const QString& text, const QString& name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(48);
    button->setStyleSheet(marca::estilo(QStringLiteral(
        "QPushButton { background: @marca; color: #FFFFFF; border: none; border-radius: 6px;"
        " font-size: 16px; font-weight: 600; }"
        "QPushButton:pressed { background: #3F6AA8; }"
        "QPushButton:disabled { background: #A9BEDD; }")));
    return button;
}

QPushButton* botaoSecundario(const QString& text, const QString& name, const QString& color,
                             QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(44);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: #FFFFFF; color: %1; border: 1px "
                       "solid %1; border-radius: 6px; font-size: 15px;"
                       " font-weight: 600; }"
                       "QPushButton:pressed { background: #E6ECF6; }")
            .arg(color));
    return button;
}

QLabel* texto(const QString& text, const QString& name, const QString& style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

// Host and port as a person reads them.
QString servidorDe(const QUrl& url) {
    return url.host() + u':' + QString::number(url.port(url.scheme() == u"https" ? 443 : 80));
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
    lblTitulo->setStyleSheet(marca::estilo(
        QStringLiteral("background: @marca; color: #FFFFFF; font-size: 18px; font-weight: 600;")));
    layout->addWidget(lblTitulo);

    paginas = new QStackedWidget(this);
    paginas->setObjectName(QStringLiteral("paginas"));
    auto* body = new QWidget(paginas);
    pagFormulario = body;
    body->setObjectName(QStringLiteral("pagFormulario"));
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
        pictures::camera(painter, QRectF(0, 0, 48, 48), QColor(marca::kCor));
    }
    btnLerQrCode->setIcon(QIcon(cameraIcon));
    btnLerQrCode->setIconSize(QSize(22, 22));
    btnLerQrCode->setStyleSheet(marca::estilo(
        QStringLiteral("QPushButton { background: #FFFFFF; color: @marca; border: 1px solid @marca;"
                       " border-radius: 6px; font-size: 15px; font-weight: 600; }"
                       "QPushButton:pressed { background: #E6ECF6; }")));
    connect(btnLerQrCode, &QPushButton::clicked, this, &TFrmConexao::LerQrCode);
    form->addWidget(btnLerQrCode);
    lblQrSeguro = texto(kQrSeguro, QStringLiteral("lblQrSeguro"),
                        QStringLiteral("color: #1E7B34; font-size: 13px; padding-top: 4px;"), body);
    lblQrSeguro->hide();
    form->addWidget(lblQrSeguro);
    form->addSpacing(12);

    form->addWidget(caption(QStringLiteral("Usuário"), body));
    edtUsuario = field(QStringLiteral("edtUsuario"), QStringLiteral("Seu nome de usuário"), body);
    edtUsuario->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    form->addWidget(edtUsuario);
    form->addSpacing(8);

    form->addWidget(caption(QStringLiteral("Senha"), body));
    edtSenha = field(QStringLiteral("edtSenha"), QStringLiteral("Sua senha"), body);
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
    btnConectar = botaoPrincipal(QStringLiteral("Conectar"), QStringLiteral("btnConectar"), body);
    connect(btnConectar, &QPushButton::clicked, this, [this] { Conectar(); });
    form->addWidget(btnConectar);
    paginas->addWidget(body);

    // The certificate's fingerprint, to compare with the server's window.
    pagImpressao = new QWidget(paginas);
    pagImpressao->setObjectName(QStringLiteral("pagImpressao"));
    auto* confira = new QVBoxLayout(pagImpressao);
    confira->setContentsMargins(20, 18, 20, 20);
    confira->setSpacing(8);
    lblConfira =
        texto(kConfira, QStringLiteral("lblConfira"),
              QStringLiteral("color: #1B2430; font-size: 17px; font-weight: 600;"), pagImpressao);
    confira->addWidget(lblConfira);
    lblServidorSeguro = texto(QString(), QStringLiteral("lblServidorSeguro"),
                              QStringLiteral("color: #4A5360; font-size: 14px;"), pagImpressao);
    confira->addWidget(lblServidorSeguro);
    confira->addSpacing(6);
    lblImpressao = new QLabel(pagImpressao);
    lblImpressao->setObjectName(QStringLiteral("lblImpressao"));
    lblImpressao->setAlignment(Qt::AlignCenter);
    lblImpressao->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont fixa = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixa.setPixelSize(19);
    fixa.setWeight(QFont::DemiBold);
    lblImpressao->setFont(fixa);
    lblImpressao->setStyleSheet(QStringLiteral("QLabel { background: #FFFFFF; color: #1B2430;"
                                               " border: 1px solid #DADDE2; border-radius: 6px;"
                                               " padding: 12px 6px; }"));
    confira->addWidget(lblImpressao);
    confira->addSpacing(6);
    confira->addWidget(texto(kConfiraAjuda, QStringLiteral("lblConfiraAjuda"),
                             QStringLiteral("color: #4A5360; font-size: 14px;"), pagImpressao));
    confira->addStretch(1);
    btnConfere =
        botaoPrincipal(QStringLiteral("Confere"), QStringLiteral("btnConfere"), pagImpressao);
    connect(btnConfere, &QPushButton::clicked, this, [this] { confirmar(true); });
    confira->addWidget(btnConfere);
    btnNaoConfere = botaoSecundario(QStringLiteral("Não confere"), QStringLiteral("btnNaoConfere"),
                                    marca::cor(), pagImpressao);
    connect(btnNaoConfere, &QPushButton::clicked, this, [this] { confirmar(false); });
    confira->addWidget(btnNaoConfere);
    paginas->addWidget(pagImpressao);

    // Consent to reach a server that offers no HTTPS.
    pagSemProtecao = new QWidget(paginas);
    pagSemProtecao->setObjectName(QStringLiteral("pagSemProtecao"));
    auto* consentimento = new QVBoxLayout(pagSemProtecao);
    consentimento->setContentsMargins(20, 18, 20, 20);
    consentimento->setSpacing(8);
    consentimento->addWidget(texto(QStringLiteral("Conexão sem proteção"),
                                   QStringLiteral("lblTituloSemProtecao"),
                                   QStringLiteral("color: #B3261E; font-size: 17px;"
                                                  " font-weight: 600;"),
                                   pagSemProtecao));
    lblSemProtecao = texto(QString(), QStringLiteral("lblSemProtecao"),
                           QStringLiteral("color: #1B2430; font-size: 15px;"), pagSemProtecao);
    consentimento->addWidget(lblSemProtecao);
    consentimento->addStretch(1);
    btnCancelarSemProtecao = botaoPrincipal(
        QStringLiteral("Cancelar"), QStringLiteral("btnCancelarSemProtecao"), pagSemProtecao);
    connect(btnCancelarSemProtecao, &QPushButton::clicked, this,
            [this] { aceitarSemProtecao(false); });
    consentimento->addWidget(btnCancelarSemProtecao);
    btnUsarSemProtecao =
        botaoSecundario(QStringLiteral("Usar sem proteção"), QStringLiteral("btnUsarSemProtecao"),
                        QStringLiteral("#B3261E"), pagSemProtecao);
    connect(btnUsarSemProtecao, &QPushButton::clicked, this, [this] { aceitarSemProtecao(true); });
    consentimento->addWidget(btnUsarSemProtecao);
    paginas->addWidget(pagSemProtecao);
    layout->addWidget(paginas, 1);

    connect(edtSenha, &QLineEdit::returnPressed, this, [this] { Conectar(); });
    // An address changed by hand no longer stands for the QR code that was read.
    connect(edtServidor, &QLineEdit::textEdited, this, [this] {
        m_impressaoQr.clear();
        lblQrSeguro->hide();
    });
    m_testes = new QObject(this);
}

TFrmConexao::~TFrmConexao() = default;

void TFrmConexao::Preencher(const QString& servidor, const QString& usuario, const QString& senha) {
    edtServidor->setText(servidor);
    edtUsuario->setText(usuario);
    edtSenha->setText(senha);
    m_impressaoQr.clear();
    lblQrSeguro->hide();
    paginas->setCurrentWidget(pagFormulario);
}

void TFrmConexao::MostrarErro(const QString& texto) {
    lblErro->setText(texto);
    lblErro->setVisible(!texto.isEmpty());
}

QUrl TFrmConexao::urlDoServidor(const QString& texto) {
    const QString endereco = texto.trimmed();
    if (endereco.isEmpty() || endereco.contains(u' '))
        return QUrl();
    // The secure QR code stands for its https URL; a code that is not one is no address.
    const QUrl url = urlDoEndereco(endereco).scheme() == u"tallyra" ? urlDoQrCode(endereco)
                                                                    : urlDoEndereco(endereco);
    if (!url.isValid() || url.host().isEmpty() ||
        (url.scheme() != u"http" && url.scheme() != u"https"))
        return QUrl();
    return url;
}

QString TFrmConexao::impressaoDoQrCode(const QString& texto) {
    return tallyra::collector::impressaoDoQrCode(texto);
}

QString TFrmConexao::impressaoEmLinhas(const QString& impressao) {
    QString linhas;
    for (int i = 0; i < impressao.size(); i += 4) {
        if (i)
            linhas += i % 16 == 0 ? u'\n' : u' ';
        linhas += impressao.mid(i, 4);
    }
    return linhas;
}

void TFrmConexao::Conectar(bool salvar) {
    if (m_ocupado || paginas->currentWidget() != pagFormulario)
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
    m_dm->setCredentials(usuario, senha);

    Destino destino;
    destino.salvar = salvar;
    if (url.scheme() == u"https") {
        destino.seguro = url;
        continuarConexao(destino, impressaoDoQrCode(servidor));
        return;
    }
    destino.simples = url;
    destino.seguro = url;
    destino.seguro.setScheme(QStringLiteral("https"));
    destino.seguro.setPort(m_portaSegura);
    // The service on other ports than the usual pair: given its plain port, it is asked (without
    // credentials) which one is secure, so HTTPS is tried where it is and the certificate is
    // confirmed as always. A service that does not say keeps the usual secure port.
    setOcupado(true);
    TLoading::Show(this, kConectando);
    Tdm* modulo = m_dm;
    callInBackground(
        m_testes, [modulo, url] { return modulo->portaSeguraAnunciada(url); },
        [this, destino, lida = impressaoDoQrCode(servidor)](int porta) {
            TLoading::Hide();
            setOcupado(false);
            Destino onde = destino;
            if (porta > 0)
                onde.seguro.setPort(porta);
            continuarConexao(onde, lida);
        });
}

void TFrmConexao::continuarConexao(const Destino& destino, QString lida) {
    if (lida.isEmpty())
        lida = m_impressaoQr;
    if (!lida.isEmpty()) {
        m_dm->confirmarImpressao(destino.seguro, lida, m_guardarConfirmacoes);
        testar(destino.seguro, destino.salvar);
    } else if (!m_dm->impressaoConfirmada(destino.seguro).isEmpty()) {
        testar(destino.seguro, destino.salvar);
    } else if (!destino.simples.isEmpty() && m_dm->semProtecaoAceita(destino.simples)) {
        testar(destino.simples, destino.salvar);
    } else {
        sondar(destino);
    }
}

void TFrmConexao::sondar(const Destino& destino) {
    setOcupado(true);
    TLoading::Show(this, kConectando);
    Tdm* modulo = m_dm;
    const QUrl url = destino.seguro;
    callInBackground(
        m_testes, [modulo, url] { return modulo->consultarCertificado(url); },
        [this, destino](const ConsultaCertificado& consulta) {
            terminouSondagem(destino, consulta.seguro ? consulta.impressao : QString(),
                             consulta.erro);
        });
}

void TFrmConexao::terminouSondagem(const Destino& destino, const QString& impressao,
                                   const QString& erro) {
    TLoading::Hide();
    setOcupado(false);
    if (!impressao.isEmpty()) {
        m_pendente = destino;
        m_impressaoPendente = impressao;
        lblServidorSeguro->setText(QStringLiteral("Servidor %1").arg(servidorDe(destino.seguro)));
        lblImpressao->setText(impressaoEmLinhas(impressao));
        paginas->setCurrentWidget(pagImpressao);
        btnConfere->setFocus();
        return;
    }
    if (destino.simples.isEmpty()) {
        MostrarErro(kSemConexao + erro);
        return;
    }
    m_pendente = destino;
    lblSemProtecao->setText(kSemProtecao.arg(destino.simples.host(), erro));
    paginas->setCurrentWidget(pagSemProtecao);
    btnCancelarSemProtecao->setFocus();
}

void TFrmConexao::confirmar(bool confere) {
    paginas->setCurrentWidget(pagFormulario);
    if (!m_pendente)
        return;
    const Destino destino = *m_pendente;
    m_pendente.reset();
    if (!confere) {
        MostrarErro(kNaoConfirmada);
        return;
    }
    m_dm->confirmarImpressao(destino.seguro, m_impressaoPendente, m_guardarConfirmacoes);
    testar(destino.seguro, destino.salvar);
}

void TFrmConexao::aceitarSemProtecao(bool aceita) {
    paginas->setCurrentWidget(pagFormulario);
    if (!m_pendente)
        return;
    const Destino destino = *m_pendente;
    m_pendente.reset();
    if (!aceita) {
        MostrarErro(kSemProtecaoCancelada);
        return;
    }
    m_dm->aceitarSemProtecao(destino.simples, m_guardarConfirmacoes);
    testar(destino.simples, destino.salvar);
}

void TFrmConexao::testar(const QUrl& url, bool salvar) {
    m_dm->setBaseUrl(url);
    setOcupado(true);
    TLoading::Show(this, kConectando);
    // One page of the listing answers whether address, user and password all work.
    Tdm* modulo = m_dm;
    callInBackground(
        m_testes,
        [modulo, url] {
            PaginaProdutos pagina = modulo->ListarProduto(0, QString(), QString(), 1);
            // A server that now has an authority of its own, and proves it is the one whose
            // certificate was confirmed here, is trusted through the authority without asking.
            QString migrada;
            if (!pagina.ok && pagina.erro.contains(QString::fromUtf8(kCertificadoNaoConfirmado))) {
                migrada = modulo->migrarImpressao(url);
                if (!migrada.isEmpty())
                    pagina = modulo->ListarProduto(0, QString(), QString(), 1);
            }
            return std::make_pair(std::move(pagina), migrada);
        },
        [this, salvar, url](std::pair<PaginaProdutos, QString> resultado) {
            const PaginaProdutos& pagina = resultado.first;
            if (!resultado.second.isEmpty())
                m_dm->confirmarImpressao(url, resultado.second, m_guardarConfirmacoes);
            terminouTeste(pagina.ok ? std::optional<QString>()
                                    : std::optional<QString>(pagina.erro),
                          pagina.semConexao, salvar);
        });
}

void TFrmConexao::terminouTeste(const std::optional<QString>& erro, bool semConexao, bool salvar) {
    TLoading::Hide();
    setOcupado(false);
    if (erro && semConexao && m_acessoSemRede &&
        m_acessoSemRede(edtUsuario->text().trimmed(), edtSenha->text())) {
        // No network, and the person signed in here before with this password: work goes on
        // and the changes wait on the handheld.
        emit conectadoSemRede();
        return;
    }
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
    const QString impressao = impressaoDoQrCode(codigo);
    if (impressao.isEmpty()) {
        edtServidor->setText(codigo.trimmed());
        m_impressaoQr.clear();
        lblQrSeguro->hide();
    } else {
        // The address the code stands for, readable; the fingerprint comes along unseen.
        edtServidor->setText(urlDoServidor(codigo).toString());
        m_impressaoQr = impressao;
        lblQrSeguro->show();
    }
    MostrarErro(QString());
}

} // namespace tallyra::collector
