#pragma once

#include <functional>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

class Tdm;

namespace tallyra::collector {

class TFrmAuditoria;
class TFrmCamera;
class TFrmConexao;
class TFrmPesquisaProduto;
class TFrmPrincipal;
struct Produto;

// The app's wiring of its screens to one another, which never reach each other themselves:
// - a product tapped in the search list opens the stock audit screen with it, and a stock
//   changed there reloads that list (after a page still on its way);
// - the audit screen's edits go to the field editor of the main form, whose answer goes back
//   to it;
// - a scan asked for by the search screen or by the connection screen opens the camera screen,
//   and its end goes back to the screen that asked, and to no other.
// The audit and camera screens are made on first use as windows of the main form, which owns
// them. UI thread only.
class TLigacoes final : public QObject {
    Q_OBJECT

public:
    // dm: the data module the screens made here are handed; dm and principal outlive this.
    TLigacoes(Tdm& dm, TFrmPrincipal& principal, QObject* parent = nullptr);

    void LigarPesquisa(TFrmPesquisaProduto& pesquisa);
    void LigarConexao(TFrmConexao& conexao);

    // Opens the stock audit screen FrmAuditoria (made on first use) with `produto`, over
    // `pesquisa`.
    void AbrirAuditoria(TFrmPesquisaProduto& pesquisa, const Produto& produto);

    // The camera screen FrmCamera, made on first use.
    TFrmCamera& camera();
    // The audit screen, once made.
    TFrmAuditoria* auditoria() const;

signals:
    // A search screen was wired.
    void pesquisaLigada(tallyra::collector::TFrmPesquisaProduto* pesquisa);
    // The audit screen was made (once).
    void auditoriaCriada(tallyra::collector::TFrmAuditoria* auditoria);

private:
    using Resposta = std::function<void(int ModalResult, const QString& codigo)>;

    // Shows the camera screen with `instrucao`; its end is handed to `resposta` while `tela`
    // lives. A reading asked for later takes the place of one not yet ended.
    void lerCodigo(QObject* tela, const QString& instrucao, Resposta resposta);

    Tdm* m_dm;
    TFrmPrincipal* m_principal;
    QPointer<TFrmAuditoria> m_auditoria;
    QPointer<TFrmCamera> m_camera;
    // The screen waiting for the camera's answer.
    QMetaObject::Connection m_leitura;
};

} // namespace tallyra::collector
