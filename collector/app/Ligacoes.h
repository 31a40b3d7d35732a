#pragma once

class QWidget;

namespace tallyra::collector {

class TFrmPesquisaProduto;
struct Produto;

// The app's wiring of a search screen to the rest of it: a product tapped in the list opens
// the stock audit screen with it, and a stock changed there reloads this list (after a page
// still on its way). The camera is reached through the search screen's own scan button.
void LigarPesquisa(TFrmPesquisaProduto& pesquisa);

// Opens the stock audit screen FrmAuditoria (created on first use, owned by the main form
// FrmPrincipal when there is one) with `produto`, over `pesquisa`.
void AbrirAuditoria(TFrmPesquisaProduto& pesquisa, const Produto& produto);

} // namespace tallyra::collector
