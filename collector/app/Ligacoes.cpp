#include "collector/app/Ligacoes.h"

#include "collector/app/FrmConexao.h"
#include "collector/app/Principal.h"
#include "collector/audit/FrmAuditoria.h"
#include "collector/camera/FrmCamera.h"
#include "collector/contagem/FrmContagem.h"
#include "collector/editor/FrmEditar.h"
#include "collector/search/FrmPesquisaProduto.h"
#include "collector/search/TProdutoListModel.h"

#include <utility>

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>

namespace tallyra::collector {

TLigacoes::TLigacoes(Tdm& dm, FilaAlteracoes& fila, TFrmPrincipal& principal, QObject* parent)
    : QObject(parent)
    , m_dm(&dm)
    , m_fila(&fila)
    , m_principal(&principal) {}

void TLigacoes::LigarPesquisa(TFrmPesquisaProduto& pesquisa) {
    TFrmPesquisaProduto* tela = &pesquisa;
    connect(tela, &TFrmPesquisaProduto::produtoEscolhido, this,
            [this, tela](const Produto& produto) {
                if (m_pesquisaEscolhendo == tela && m_contagem) {
                    terminarEscolha();
                    m_contagem->Abrir(m_contagem->sessao(), tela);
                    m_contagem->produtoEscolhido(produto);
                    return;
                }
                AbrirAuditoria(*tela, produto);
            });
    connect(tela, &TFrmPesquisaProduto::contagemPedida, this,
            [this, tela](const SessaoContagem& sessao) { AbrirContagem(*tela, sessao); });
    // The count screen follows the count open on the server.
    connect(tela, &TFrmPesquisaProduto::contagemMudou, this, [this](const SessaoContagem& sessao) {
        if (m_contagem)
            m_contagem->contagemMudou(sessao);
    });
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
        m_auditoria = new TFrmAuditoria(*m_fila, m_principal);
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
    // The search screen knows whether a blind count hides the stock from this person.
    m_auditoria->setEstoqueOculto(pesquisa.contagem().estoqueOculto());
    m_auditoria->Abrir(produto, &pesquisa);
}

void TLigacoes::AbrirContagem(TFrmPesquisaProduto& pesquisa, const SessaoContagem& sessao) {
    if (!m_contagem) {
        // Lives as long as the main form, like the app's other single screens.
        m_contagem = new TFrmContagem(*m_dm, *m_fila, m_principal);
        FrmContagem = m_contagem;
        TFrmContagem* tela = m_contagem;
        emit contagemCriada(tela);
        connect(tela, &TFrmContagem::editarCampo, m_principal, &TFrmPrincipal::EditarCampo);
        connect(&m_principal->editor(), &TFrmEditar::editado, tela,
                [tela](QWidget* origem, const QString& valor) {
                    if (origem == tela)
                        tela->campoEditado(valor);
                });
        // Only a code the camera read is counted; a cancelled scan counts nothing. Either way
        // the count is the window in front again, its code field ready for the next scan.
        connect(tela, &TFrmContagem::leituraPedida, this, [this, tela] {
            lerCodigo(tela, TFrmCamera::instrucaoPadrao(),
                      [tela](int ModalResult, const QString& codigo) {
                          tela->activateWindow();
                          if (ModalResult == mrOk)
                              tela->codigoLido(codigo);
                      });
        });
        connect(tela, &TFrmContagem::pesquisaPedida, this, [this, tela] {
            TFrmPesquisaProduto* pesquisa = FrmPesquisaProduto;
            if (!pesquisa)
                return;
            m_pesquisaEscolhendo = pesquisa;
            pesquisa->installEventFilter(this);
            m_tituloPesquisa = pesquisa->lblTitulo->text();
            pesquisa->lblTitulo->setText(QStringLiteral("Escolha o produto"));
            // A product is counted once whatever barcode it is listed by: one row each.
            pesquisa->model()->setUmaLinhaPorProduto(true);
            tela->hide();
            pesquisa->raise();
            pesquisa->activateWindow();
            pesquisa->edtBuscaProduto->setFocus();
        });
    }
    terminarEscolha();
    m_contagem->Abrir(sessao, &pesquisa);
}

void TLigacoes::terminarEscolha() {
    if (m_pesquisaEscolhendo) {
        m_pesquisaEscolhendo->lblTitulo->setText(m_tituloPesquisa);
        m_pesquisaEscolhendo->model()->setUmaLinhaPorProduto(false);
        m_pesquisaEscolhendo->removeEventFilter(this);
    }
    m_pesquisaEscolhendo = nullptr;
}

bool TLigacoes::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the search while picking for the count goes back to the count, nothing picked.
    if (event->type() == QEvent::Close && watched == m_pesquisaEscolhendo && m_contagem) {
        event->ignore();
        TFrmPesquisaProduto* pesquisa = m_pesquisaEscolhendo;
        terminarEscolha();
        m_contagem->Abrir(m_contagem->sessao(), pesquisa);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

TFrmContagem* TLigacoes::contagem() const {
    return m_contagem;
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
