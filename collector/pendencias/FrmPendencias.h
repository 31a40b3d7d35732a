#pragma once

#include <QPointer>
#include <QWidget>

class QFrame;
class QKeyEvent;
class QLabel;
class QListView;
class QPushButton;
class QTimer;
class QToolButton;

namespace tallyra::collector {

class FilaAlteracoes;
class TPendenciasModel;
class TPergunta;

// "Pendências": the changes kept on the handheld and not yet accepted by the server, in the
// order they will be sent (product, what changes, when, by whom, and the last failure).
// "Enviar agora" tries the queue at once. A refused change shows the server's text; tapped,
// it can be discarded after a confirmation, and a price refused over another price asks
// whether to keep the person's price. The list follows the queue while it is open.
// UI thread only.
class TFrmPendencias final : public QWidget {
    Q_OBJECT

public:
    // fila outlives the screen.
    explicit TFrmPendencias(FilaAlteracoes& fila, QWidget* parent = nullptr);
    ~TFrmPendencias() override;

    QFrame* rectTitulo = nullptr;
    QToolButton* imgVoltar = nullptr;
    QLabel* lblTitulo = nullptr;
    QLabel* lblResumo = nullptr; // "3 alterações aguardando envio" / "Nada pendente"
    QListView* lvPendencias = nullptr;
    QPushButton* btnEnviarAgora = nullptr;
    // Shown while the queue holds refused changes: all of them leave in one action.
    QPushButton* btnDescartarRecusadas = nullptr;

    TPendenciasModel* model() const { return m_model; }

    // Reads the queue again.
    void Atualizar();
    void btnEnviarAgoraClick();
    // Asks, then discards every refused change.
    void btnDescartarRecusadasClick();
    // A row tapped: a refused change asks to be discarded (or a price conflict, kept).
    void linhaTocada(int row);
    // The confirmation open now, if any.
    TPergunta* pergunta() const;

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    FilaAlteracoes* m_fila;
    TPendenciasModel* m_model = nullptr;
    QPointer<TPergunta> m_pergunta;
    // The queue's news come as fast as it drains; the list is read again at most 5 times a
    // second.
    QTimer* m_atualizar = nullptr;
};

} // namespace tallyra::collector
