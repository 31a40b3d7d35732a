#include "collector/app/LigacoesFila.h"

#include "collector/app/Inicializacao.h"
#include "collector/app/Ligacoes.h"
#include "collector/audit/FrmAuditoria.h"
#include "collector/contagem/FrmContagem.h"
#include "collector/data/BackgroundCall.h"
#include "collector/data/FilaAlteracoes.h"
#include "collector/data/ProdutoJson.h"
#include "collector/data/Tdm.h"
#include "collector/data/UsuariosColetor.h"
#include "collector/pendencias/FrmPendencias.h"
#include "collector/pendencias/TConflitoPreco.h"
#include "collector/search/FrmPesquisaProduto.h"
#include "collector/search/TProdutoListModel.h"
#include "collector/usuarios/FrmTrocarUsuario.h"
#include "collector/widgets/MostrarSobre.h"
#include "collector/widgets/ShowMessage.h"

#include <stdexcept>

#include <QApplication>
#include <QCloseEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tallyra::collector {

TLigacoesFila::TLigacoesFila(Tdm& dm, FilaAlteracoes& fila, UsuariosColetor& usuarios,
                             QObject* parent)
    : QObject(parent)
    , m_dm(&dm)
    , m_fila(&fila)
    , m_usuarios(&usuarios) {
    connect(m_fila, &FilaAlteracoes::alteracaoConcluida, this, &TLigacoesFila::alteracaoConcluida);
    connect(m_fila, &FilaAlteracoes::contagemEncerrada, this, &TLigacoesFila::contagemEncerrada);
    connect(m_fila, &FilaAlteracoes::quantidadeMudou, this, [this](int quantidade) {
        if (m_pesquisa)
            m_pesquisa->MostrarPendencias(quantidade);
    });
}

void TLigacoesFila::Ligar(TLigacoes& ligacoes, TInicializacao& inicio) {
    connect(&ligacoes, &TLigacoes::pesquisaLigada, this,
            [this](TFrmPesquisaProduto* pesquisa) { LigarPesquisa(*pesquisa); });
    connect(&ligacoes, &TLigacoes::auditoriaCriada, this,
            [this](TFrmAuditoria* auditoria) { LigarAuditoria(*auditoria); });
    connect(&ligacoes, &TLigacoes::contagemCriada, this, [this](TFrmContagem* contagem) {
        m_contagem = contagem;
        contagem->MostrarUsuario(m_fila->usuario());
    });
    connect(&inicio, &TInicializacao::sessaoIniciada, this, &TLigacoesFila::SessaoIniciada);
    m_lembrarUsuario = !inicio.conexaoDaLinhaDeComando();
    UsuariosColetor* usuarios = m_usuarios;
    inicio.setAcessoSemRede([usuarios](const QString& usuario, const QString& senha) {
        return usuarios->conferir(usuario, senha);
    });
}

void TLigacoesFila::LigarPesquisa(TFrmPesquisaProduto& pesquisa) {
    if (m_pesquisa == &pesquisa)
        return;
    m_pesquisa = &pesquisa;
    pesquisa.setListaMantidaSemConexao(true);
    pesquisa.AdicionarOpcao(kOpcaoPendencias, QStringLiteral("Pendências"));
    pesquisa.AdicionarOpcao(kOpcaoTrocarUsuario, QStringLiteral("Trocar usuário"));
    pesquisa.MostrarPendencias(m_fila->quantidade());
    pesquisa.MostrarUsuario(m_fila->usuario());
    pesquisa.MostrarSemRede(m_semRede);
    connect(&pesquisa, &TFrmPesquisaProduto::opcaoEscolhida, this,
            [this, tela = &pesquisa](const QString& codigo) {
                if (codigo == kOpcaoPendencias)
                    AbrirPendencias(tela);
                else if (codigo == kOpcaoTrocarUsuario)
                    AbrirTrocarUsuario(tela);
            });
    // The server answers: what waits goes now, whatever pause the queue was in.
    connect(&pesquisa, &TFrmPesquisaProduto::servidorRespondeu, m_fila,
            &FilaAlteracoes::enviarAgora);
    connect(&pesquisa, &TFrmPesquisaProduto::servidorRespondeu, this,
            [this] { setSemRede(false); });
    connect(&pesquisa, &TFrmPesquisaProduto::servidorSemResposta, this,
            [this] { setSemRede(true); });
    pesquisa.installEventFilter(this);
}

void TLigacoesFila::LigarAuditoria(TFrmAuditoria& auditoria) {
    m_auditoria = &auditoria;
    auditoria.MostrarUsuario(m_fila->usuario());
}

void TLigacoesFila::SessaoIniciada(const QString& usuario, const QString& senha, bool semRede) {
    if (usuario.isEmpty())
        return;
    setSemRede(semRede);
    if (semRede) {
        // Recognised by the hash of the last accepted sign-in: nothing new to keep.
        m_usuarios->usar(usuario, senha);
        usuarioTrocado(usuario);
        return;
    }
    // The password serves the queue at once; its hash and the credential store (tenths of a
    // second, or a store that makes one wait) are done off the UI thread.
    m_usuarios->usar(usuario, senha);
    UsuariosColetor* usuarios = m_usuarios;
    callInBackground(
        this,
        [usuarios, usuario, senha] {
            usuarios->guardarSenha(usuario, senha);
            return UsuariosColetor::novoSegredo(senha);
        },
        [usuarios, usuario, senha](UsuariosColetor::Segredo segredo) {
            usuarios->guardar(usuario, senha, segredo);
        });
    usuarioTrocado(usuario);
    // The changes left from before wait no longer.
    m_fila->enviarAgora();
}

void TLigacoesFila::usuarioTrocado(const QString& usuario) {
    m_fila->setUsuario(usuario);
    if (m_pesquisa)
        m_pesquisa->MostrarUsuario(usuario);
    if (m_auditoria)
        m_auditoria->MostrarUsuario(usuario);
    if (m_contagem)
        m_contagem->MostrarUsuario(usuario);
}

TFrmPendencias* TLigacoesFila::pendencias() const {
    return m_pendencias;
}

TFrmTrocarUsuario* TLigacoesFila::trocarUsuario() const {
    return m_trocar;
}

TFrmPendencias* TLigacoesFila::AbrirPendencias(QWidget* sobre) {
    if (!m_pendencias)
        m_pendencias = new TFrmPendencias(*m_fila); // frees itself when closed
    mostrarSobre(m_pendencias, sobre);
    return m_pendencias;
}

TFrmTrocarUsuario* TLigacoesFila::AbrirTrocarUsuario(QWidget* sobre) {
    if (!m_trocar) {
        m_trocar = new TFrmTrocarUsuario(*m_dm, *m_usuarios); // frees itself when closed
        connect(m_trocar, &TFrmTrocarUsuario::usuarioTrocado, this,
                [this](const QString& usuario, bool semRede) {
                    usuarioTrocado(usuario);
                    setSemRede(semRede);
                    if (m_lembrarUsuario)
                        m_dm->lembrarUsuario(usuario);
                    if (!semRede)
                        m_fila->enviarAgora();
                });
    }
    m_trocar->MostrarUsuarioAtual(m_fila->usuario());
    mostrarSobre(m_trocar, sobre);
    return m_trocar;
}

void TLigacoesFila::contagemEncerrada(int quantidade) {
    const QString texto =
        quantidade == 1
            ? QStringLiteral("A contagem foi encerrada no servidor antes de chegar 1 leitura "
                             "feita neste coletor sem rede. Ela não entrou na contagem e ficou "
                             "em Pendências: avise o gerente.")
            : QStringLiteral("A contagem foi encerrada no servidor antes de chegarem %1 leituras "
                             "feitas neste coletor sem rede. Elas não entraram na contagem e "
                             "ficaram em Pendências: avise o gerente.")
                  .arg(quantidade);
    // Over the screen in front (the count screen, while the person counts on).
    QWidget* frente = QApplication::activeWindow();
    if (!frente || !frente->isVisible())
        frente = m_pesquisa;
    ShowMessage(frente, texto);
}

void TLigacoesFila::setSemRede(bool semRede) {
    m_semRede = semRede;
    if (m_pesquisa)
        m_pesquisa->MostrarSemRede(semRede);
}

void TLigacoesFila::alteracaoConcluida(const Alteracao& alteracao,
                                       const ResultadoEnvio& resultado) {
    // Any answer of the server says the network is there; none says it is not.
    setSemRede(resultado.desfecho == DesfechoEnvio::SemConexao);
    if (resultado.desfecho == DesfechoEnvio::Aceita) {
        mostrarNaLista(alteracao, resultado);
        return;
    }
    if (resultado.desfecho != DesfechoEnvio::Conflito)
        return;
    m_conflitos.push_back(alteracao);
    proximoConflito();
}

// A change accepted after the list was shown (it waited for the network) shows in the list's
// rows of its product, so the list does not keep the stock or price it replaced.
void TLigacoesFila::mostrarNaLista(const Alteracao& alteracao, const ResultadoEnvio& resultado) {
    if (!m_pesquisa)
        return;
    TProdutoListModel* lista = m_pesquisa->model();
    if (alteracao.tipo == TipoAlteracao::Movimento) {
        const QJsonDocument resposta = QJsonDocument::fromJson(resultado.corpo);
        try {
            if (const auto lido =
                    lerProdutoAlterado(resposta.isArray() ? QJsonValue(resposta.array())
                                                          : QJsonValue(resposta.object())))
                lista->atualizar(*lido);
        } catch (const std::runtime_error&) {
            // A reply of another shape: the list shows the change at its next reload.
        }
    } else if (alteracao.tipo == TipoAlteracao::Preco) {
        for (int i = 0; i < lista->count(); ++i)
            if (lista->produto(i).codigo == alteracao.codigo) {
                Produto p = lista->produto(i);
                p.precoVenda = alteracao.valor;
                lista->atualizar(p);
                break;
            }
    }
}

void TLigacoesFila::proximoConflito() {
    if (m_conflitoAberto || m_conflitos.empty())
        return;
    const Alteracao alteracao = m_conflitos.front();
    m_conflitos.pop_front();
    // Answered already (in Pendências, say): nothing to ask.
    bool aindaRecusada = false;
    for (const Alteracao& a : m_fila->alteracoes())
        aindaRecusada |=
            a.idOperacao == alteracao.idOperacao && a.estado == EstadoAlteracao::Recusada;
    if (!aindaRecusada) {
        proximoConflito();
        return;
    }
    // Over the search screen, which stays: a screen in front of it may close meanwhile (the
    // audit screen closes once its save is answered) and take the question out of sight.
    QWidget* frente =
        m_pesquisa && m_pesquisa->isVisible() ? m_pesquisa.data() : QApplication::activeWindow();
    m_conflitoAberto = TConflitoPreco::perguntar(frente, alteracao, *m_fila);
    connect(m_conflitoAberto, &QDialog::finished, this, [this] {
        QMetaObject::invokeMethod(this, &TLigacoesFila::proximoConflito, Qt::QueuedConnection);
    });
}

bool TLigacoesFila::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_pesquisa || event->type() != QEvent::Close || m_saidaConfirmada)
        return QObject::eventFilter(watched, event);
    // Refused changes will never be sent: only what waits is counted in the question.
    const int quantidade = m_fila->pendentes();
    event->ignore();
    if (m_saida)
        return true;
    // The Back arrow sits where other screens' arrow goes back one screen: leaving the app
    // from it is asked, with nothing waiting as well.
    const QString texto =
        quantidade == 0 ? QStringLiteral("Fechar o coletor?")
        : quantidade == 1
            ? QStringLiteral("Há 1 alteração guardada no coletor que ainda não foi enviada ao "
                             "servidor. Ela continua guardada e será enviada quando o app abrir "
                             "de novo com rede. Fechar mesmo assim?")
            : QStringLiteral("Há %1 alterações guardadas no coletor que ainda não foram enviadas "
                             "ao servidor. Elas continuam guardadas e serão enviadas quando o app "
                             "abrir de novo com rede. Fechar mesmo assim?")
                  .arg(quantidade);
    m_saida =
        TPergunta::abrir(m_pesquisa, QStringLiteral("Sair"), texto,
                         {{QStringLiteral("btnFechar"), QStringLiteral("Fechar"), false},
                          {QStringLiteral("btnContinuar"), QStringLiteral("Continuar"), true}});
    m_saida->setObjectName(QStringLiteral("confirmarSaida"));
    connect(m_saida, &TPergunta::escolhido, this, [this](const QString& nome) {
        if (nome != u"btnFechar" || !m_pesquisa)
            return;
        m_saidaConfirmada = true;
        QMetaObject::invokeMethod(m_pesquisa, &QWidget::close, Qt::QueuedConnection);
    });
    return true;
}

} // namespace tallyra::collector
