#pragma once

#include <functional>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include "collector/contagem/SessaoContagem.h"

class Tdm;

namespace tallyra::collector {

class FilaAlteracoes;
class TFrmAuditoria;
class TFrmCamera;
class TFrmConexao;
class TFrmContagem;
class TFrmPesquisaProduto;
class TFrmPrincipal;
struct Produto;

// The app's wiring of its screens to one another, which never reach each other themselves:
// - a product tapped in the search list opens the stock audit screen with it, and a stock
//   changed there reloads that list (after a page still on its way);
// - the audit screen's edits go to the field editor of the main form, whose answer goes back
//   to it;
// - a scan asked for by the search screen, the count screen or the connection screen opens the
//   camera screen, and its end goes back to the screen that asked, and to no other;
// - "Contagem de estoque" in the search screen's menu opens the stock count screen over it; a
//   product the count screen asks to pick is picked in the search list (the search screen's
//   title says so meanwhile) and goes back to the count instead of to the audit screen; Back on
//   the search screen meanwhile goes back to the count too, instead of closing the app.
// The audit and camera screens are made on first use as windows of the main form, which owns
// them. UI thread only.
class TLigacoes final : public QObject {
    Q_OBJECT

public:
    // dm: the data module the screens made here are handed; fila: the queue they write their
    // changes to. dm, fila and principal outlive this.
    TLigacoes(Tdm& dm, FilaAlteracoes& fila, TFrmPrincipal& principal, QObject* parent = nullptr);

    void LigarPesquisa(TFrmPesquisaProduto& pesquisa);
    void LigarConexao(TFrmConexao& conexao);

    // Opens the stock audit screen FrmAuditoria (made on first use) with `produto`, over
    // `pesquisa`.
    void AbrirAuditoria(TFrmPesquisaProduto& pesquisa, const Produto& produto);

    // Opens the stock count screen FrmContagem (made on first use) on `sessao`, over `pesquisa`.
    void AbrirContagem(TFrmPesquisaProduto& pesquisa, const SessaoContagem& sessao);

    // The camera screen FrmCamera, made on first use.
    TFrmCamera& camera();
    // The audit screen, once made.
    TFrmAuditoria* auditoria() const;
    // The count screen, once made.
    TFrmContagem* contagem() const;
    // Whether a product tapped in the search list goes to the count screen.
    bool escolhendoParaContagem() const { return !m_pesquisaEscolhendo.isNull(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // A search screen was wired.
    void pesquisaLigada(tallyra::collector::TFrmPesquisaProduto* pesquisa);
    // The audit screen was made (once).
    void auditoriaCriada(tallyra::collector::TFrmAuditoria* auditoria);
    // The stock count screen was made (once).
    void contagemCriada(tallyra::collector::TFrmContagem* contagem);

private:
    // The pick in the search list has ended (a product tapped, or the count shown again).
    void terminarEscolha();

    using Resposta = std::function<void(int ModalResult, const QString& codigo)>;

    // Shows the camera screen with `instrucao`; its end is handed to `resposta` while `tela`
    // lives. A reading asked for later takes the place of one not yet ended.
    void lerCodigo(QObject* tela, const QString& instrucao, Resposta resposta);

    Tdm* m_dm;
    FilaAlteracoes* m_fila;
    TFrmPrincipal* m_principal;
    QPointer<TFrmAuditoria> m_auditoria;
    QPointer<TFrmCamera> m_camera;
    QPointer<TFrmContagem> m_contagem;
    // The search screen a product is being picked in for the count, and its title before.
    QPointer<TFrmPesquisaProduto> m_pesquisaEscolhendo;
    QString m_tituloPesquisa;
    // The screen waiting for the camera's answer.
    QMetaObject::Connection m_leitura;
};

} // namespace tallyra::collector
