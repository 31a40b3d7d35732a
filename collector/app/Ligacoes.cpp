#include "collector/app/Ligacoes.h"

#include "collector/app/Principal.h"
#include "collector/audit/FrmAuditoria.h"
#include "collector/data/collector_dm_unit.h"
#include "collector/search/FrmPesquisaProduto.h"

namespace tallyra::collector {

namespace {

// The field editor as the audit screen reaches it: through the main form's launcher.
void editarCampo(QObject* objeto, const QString& tipo, const QString& titulo, const QString& prompt,
                 const QString& obrigatorio, const QString& valor, int tamanho,
                 std::function<void(QObject*)> callback) {
    if (FrmPrincipal)
        FrmPrincipal->EditarCampo(objeto, tipo, titulo, prompt, obrigatorio, valor, tamanho,
                                  std::move(callback));
}

} // namespace

void LigarPesquisa(TFrmPesquisaProduto& pesquisa) {
    QObject::connect(
        &pesquisa, &TFrmPesquisaProduto::produtoEscolhido, &pesquisa,
        [tela = &pesquisa](const Produto& produto) { AbrirAuditoria(*tela, produto); });
}

void AbrirAuditoria(TFrmPesquisaProduto& pesquisa, const Produto& produto) {
    if (!FrmAuditoria) {
        // Lives as long as the main form, like the app's other single screens.
        FrmAuditoria = new TFrmAuditoria(*dm, editarCampo, FrmPrincipal.data());
    }
    // The list the product came from shows the new stock after a booking.
    QObject::connect(FrmAuditoria, &TFrmAuditoria::estoqueAlterado, &pesquisa,
                     &TFrmPesquisaProduto::recarregar, Qt::UniqueConnection);
    FrmAuditoria->Abrir(produto, &pesquisa);
}

} // namespace tallyra::collector
