#include "collector/app/Ligacoes.h"

#include "collector/app/FrmConexao.h"
#include "collector/app/Principal.h"
#include "collector/audit/FrmAuditoria.h"
#include "collector/camera/FrmCamera.h"
#include "collector/editor/FrmEditar.h"
#include "collector/search/FrmPesquisaProduto.h"

#include <utility>

namespace tallyra::collector {

TLigacoes::TLigacoes(Tdm& dm, TFrmPrincipal& principal, QObject* parent)
    : QObject(parent)
    , m_dm(&dm)
    , m_principal(&principal) {}

void TLigacoes::LigarPesquisa(TFrmPesquisaProduto& pesquisa) {
    TFrmPesquisaProduto* tela = &pesquisa;
    connect(tela, &TFrmPesquisaProduto::produtoEscolhido, this,
            [this, tela](const Produto& produto) { AbrirAuditoria(*tela, produto); });
    // The scan's end, a cancelled one included, is searched as the code read.
    connect(tela, &TFrmPesquisaProduto::leituraPedida, this, [this, tela] {
        lerCodigo(tela, TFrmCamera::instrucaoPadrao(),
                  [tela](int, const QString& codigo) { tela->codigoLido(codigo); });
    });
    emit pesquisaLigada(tela);
}

void TLigacoes::LigarConexao(TFrmConexao& conexao) {
    TFrmConexao* tela = &conexao;
    connect(tela, &TFrmConexao::leituraPedida, this, [this, tela](const QString& instrucao) {
        lerCodigo(tela, instrucao, [tela](int ModalResult, const QString& codigo) {
            if (ModalResult == mrOk)
                tela->qrCodeLido(codigo);
        });
    });
}

void TLigacoes::AbrirAuditoria(TFrmPesquisaProduto& pesquisa, const Produto& produto) {
    if (!m_auditoria) {
        // Lives as long as the main form, like the app's other single screens.
        m_auditoria = new TFrmAuditoria(*m_dm, m_principal);
        FrmAuditoria = m_auditoria;
        TFrmAuditoria* tela = m_auditoria;
        connect(tela, &TFrmAuditoria::editarCampo, m_principal, &TFrmPrincipal::EditarCampo);
        // The editor names the screen each answer is for: the audit screen takes its own only.
        connect(&m_principal->editor(), &TFrmEditar::editado, tela,
                [tela](QWidget* origem, const QString& valor) {
                    if (origem == tela)
                        tela->campoEditado(valor);
                });
        emit auditoriaCriada(tela);
    }
    // The list the product came from shows the new stock after a booking.
    connect(m_auditoria, &TFrmAuditoria::estoqueAlterado, &pesquisa,
            &TFrmPesquisaProduto::recarregar, Qt::UniqueConnection);
    m_auditoria->Abrir(produto, &pesquisa);
}

TFrmCamera& TLigacoes::camera() {
    if (!m_camera) {
        m_camera = new TFrmCamera(m_principal);
        FrmCamera = m_camera;
    }
    return *m_camera;
}

TFrmAuditoria* TLigacoes::auditoria() const {
    return m_auditoria;
}

void TLigacoes::lerCodigo(QObject* tela, const QString& instrucao, Resposta resposta) {
    TFrmCamera& leitor = camera();
    QObject::disconnect(m_leitura);
    m_leitura = connect(&leitor, &TFrmCamera::leituraTerminada, tela, std::move(resposta),
                        Qt::SingleShotConnection);
    leitor.setInstrucao(instrucao);
    leitor.ShowModal();
}

} // namespace tallyra::collector
