#include "collector/app/Inicializacao.h"

#include "collector/app/FrmConexao.h"
#include "collector/app/Ligacoes.h"
#include "collector/data/Tdm.h"
#include "collector/search/FrmPesquisaProduto.h"
#include "collector/widgets/MostrarSobre.h"

#include <utility>

#include <QLineEdit>
#include <QUrl>

namespace tallyra::collector {

namespace {

// An address the way the user types it: the bare host when the port is the service's own
// plain one.
QString enderecoDe(const QUrl& url) {
    if (url.isEmpty())
        return QString();
    if (url.scheme() == u"http" && url.port(8182) == 8182 &&
        (url.path().isEmpty() || url.path() == u"/"))
        return url.host();
    return url.toString();
}

} // namespace

TInicializacao::TInicializacao(TOpcoesColetor opcoes, Tdm& dm, TLigacoes& ligacoes, QObject* parent)
    : QObject(parent)
    , m_opcoes(std::move(opcoes))
    , m_dm(&dm)
    , m_ligacoes(&ligacoes) {}

TFrmConexao* TInicializacao::conexao() const {
    return m_conexao;
}

void TInicializacao::Iniciar() {
    const ConnectionSettings salvas = m_dm->loadConnectionSettings();

    if (!m_opcoes.servidor.isEmpty()) {
        // The command line sets this run's connection; the saved password serves only the
        // saved user.
        const QString usuario = m_opcoes.usuario.isEmpty() ? salvas.userName : m_opcoes.usuario;
        QString senha;
        if (m_opcoes.senha)
            senha = *m_opcoes.senha;
        else if (salvas.passwordFound && usuario == salvas.userName)
            senha = salvas.password;
        // An "http://" address given on the command line is the operator's own choice of a
        // plain connection (unattended handhelds cannot ask); a bare address tries HTTPS first
        // like one typed, and the server's secure QR text pins its certificate.
        if (m_opcoes.servidor.trimmed().startsWith(QStringLiteral("http://"), Qt::CaseInsensitive))
            m_dm->aceitarSemProtecao(TFrmConexao::urlDoServidor(m_opcoes.servidor), false);
        pedirConexao(m_opcoes.servidor, usuario, senha, !senha.isEmpty(), false, QString(), false);
        return;
    }

    if (salvas.baseUrl.isEmpty()) {
        // First start: nothing to try yet.
        pedirConexao(QString(), m_opcoes.usuario, QString(), false, true);
        return;
    }
    // The last person signed in is offered; when their password was not kept here (no
    // credential store on this device), the screen says why it asks for it.
    const QString motivo =
        salvas.passwordFound || salvas.userName.isEmpty()
            ? QString()
            : QStringLiteral("A senha de %1 não ficou guardada neste coletor: digite-a para "
                             "entrar.")
                  .arg(salvas.userName);
    pedirConexao(enderecoDe(salvas.baseUrl), salvas.userName,
                 salvas.passwordFound ? salvas.password : QString(), salvas.passwordFound, false,
                 motivo);
}

void TInicializacao::pedirConexao(const QString& servidor, const QString& usuario,
                                  const QString& senha, bool testar, bool salvar,
                                  const QString& erro, bool guardarConfirmacoes) {
    if (!m_conexao) {
        m_conexao = new TFrmConexao(*m_dm); // frees itself when closed
        m_ligacoes->LigarConexao(*m_conexao);
        connect(m_conexao, &TFrmConexao::conectado, this, [this] { abrirPesquisa(false); });
        connect(m_conexao, &TFrmConexao::conectadoSemRede, this, [this] { abrirPesquisa(true); });
        if (m_acessoSemRede)
            m_conexao->setAcessoSemRede(m_acessoSemRede);
        if (m_portaSegura)
            m_conexao->setPortaSegura(m_portaSegura);
    }
    m_conexao->setGuardarConfirmacoes(guardarConfirmacoes);
    m_conexao->Preencher(servidor, usuario, senha);
    m_conexao->MostrarErro(erro);
    mostrarSobre(m_conexao);
    if (testar)
        m_conexao->Conectar(salvar);
}

void TInicializacao::abrirPesquisa(bool semRede) {
    if (FrmPesquisaProduto) {
        mostrarSobre(FrmPesquisaProduto);
    } else {
        FrmPesquisaProduto = new TFrmPesquisaProduto(*m_dm); // frees itself when closed
        m_ligacoes->LigarPesquisa(*FrmPesquisaProduto);
        mostrarSobre(FrmPesquisaProduto, m_conexao);
    }
    FrmPesquisaProduto->MostrarSemProtecao(!m_dm->conexaoSegura());
    if (m_conexao) {
        emit sessaoIniciada(m_conexao->edtUsuario->text().trimmed(), m_conexao->edtSenha->text(),
                            semRede);
        m_conexao->close();
    }
    emit pesquisaAberta();
}

} // namespace tallyra::collector
