#pragma once

#include "server/contagem/ContagemPainel.h"
#include "server/db/ConnectionParams.h"

#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QDialog;
class QTableView;

namespace tallyra::events {
class ContagemEvents;
}

namespace tallyra::app {

class ContagemModel;

// "Contagem": a count as the manager follows it while the handhelds count: progress over the
// catalogue, the figures, the products with filters, and the session's end (export, PDF
// report, apply, cancel). It reads the count again every 1,5 s on a connection of its own and
// off the user-interface thread (only when the entries changed, and in full now and then for
// the stocks that moved); changes go through the count's events as the service's own, as the
// person running the window.
class FrmContagem final : public QDialog {
    Q_OBJECT

public:
    FrmContagem(tallyra::events::ContagemEvents& contagem, tallyra::db::ConnectionParams params,
                QString usuario, std::int64_t sessao, QWidget* parent = nullptr);
    ~FrmContagem() override;

    ContagemModel* model() const { return m_model; }
    const tallyra::events::ContagemSessao& sessao() const { return m_sessao; }
    const tallyra::events::TotaisContagem& totais() const { return m_totais; }
    // Applied or cancelled: the view only shows what was.
    bool encerrada() const;
    // What an apply would do now, from the rows read last.
    tallyra::events::ResumoAplicacao resumoAplicacao() const;

    // Reads the count again now (the next poll does otherwise).
    void atualizar();
    // The report as CSV and as PDF into `arquivo`; the apply after its confirmation; the
    // cancellation after its. Each runs off the user-interface thread and says how it ended.
    void exportarPara(const QString& arquivo);
    void gerarPdf(const QString& arquivo);
    void aplicarConfirmado(bool zerarNaoContados);
    void cancelarConfirmado();

    static constexpr int kIntervaloMs = 1500;

signals:
    // After each reading shown, and when a job ended (ok false: `mensagem` says why).
    void carregado();
    void exportado(bool ok, const QString& mensagem);
    void pdfGerado(bool ok, const QString& mensagem);
    void aplicado(bool ok, const QString& mensagem);
    void cancelado(bool ok, const QString& mensagem);
    // The apply's question is shown (a test answers it; the window waits for the answer).
    void confirmacaoAberta(QDialog* dialogo);

private:
    void buildControls();
    void carregar(bool completo);
    void mostrar(tallyra::events::PainelContagem&& painel);
    void mostrarErro(const QString& texto);
    void mostrarAviso(QMessageBox::Icon icone, const QString& titulo, const QString& texto);
    void atualizarFiltros();
    void aplicarFiltro();
    void reflectState();
    void btn_exportarClick();
    void btn_pdfClick();
    void btn_aplicarClick();
    void btn_cancelarClick();

    tallyra::events::ContagemEvents& m_contagem;
    std::shared_ptr<tallyra::events::LeitorPainel> m_leitor;
    QString m_usuario;
    std::int64_t m_id = 0;
    tallyra::events::ContagemSessao m_sessao;
    tallyra::events::TotaisContagem m_totais;
    std::string m_marca;
    int m_leituras = 0;
    bool m_lendo = false;
    bool m_ocupado = false; // an export, report, apply or cancellation runs
    QTimer m_poll;

    ContagemModel* m_model = nullptr;
    QLabel* lbl_sessao = nullptr;
    QProgressBar* pb_progresso = nullptr;
    QLabel* lbl_totais = nullptr;
    QComboBox* cbxMostrar = nullptr;
    QComboBox* cbxLocal = nullptr;
    QComboBox* cbxContador = nullptr;
    QTableView* grd_contagem = nullptr;
    QLabel* lbl_estado = nullptr;
    QPushButton* btn_exportar = nullptr;
    QPushButton* btn_pdf = nullptr;
    QPushButton* btn_aplicar = nullptr;
    QPushButton* btn_cancelar = nullptr;
    QProgressDialog* m_progresso = nullptr;
};

} // namespace tallyra::app
