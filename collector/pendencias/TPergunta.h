#pragma once

#include <utility>
#include <vector>

#include <QDialog>
#include <QString>

class QLabel;

namespace tallyra::collector {

// A question with a few answers, sized for a phone: the text wraps at the width of the screen
// it covers and the answers stand side by side under it. Window-modal over that screen, never
// blocking the caller; it deletes itself once answered. escolhido tells the answer by the
// object name of its button.
class TPergunta final : public QDialog {
    Q_OBJECT

public:
    struct Resposta {
        QString nome;   // object name of the button ("btnManter")
        QString texto;  // its caption ("Manter")
        bool principal; // the highlighted answer
    };

    TPergunta(QWidget* sobre, const QString& titulo, const QString& texto,
              const std::vector<Resposta>& respostas);

    // Builds, shows and answers the question.
    static TPergunta* abrir(QWidget* sobre, const QString& titulo, const QString& texto,
                            const std::vector<Resposta>& respostas);

    QString texto() const;

signals:
    void escolhido(const QString& nome);

private:
    QLabel* m_texto = nullptr;
};

} // namespace tallyra::collector
