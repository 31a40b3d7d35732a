#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace tallyra::app {

// "Abrir contagem": the name of the new session and whether it is blind (the handhelds are not
// told what was counted or expected).
class DlgAbrirContagem final : public QDialog {
    Q_OBJECT

public:
    explicit DlgAbrirContagem(QWidget* parent = nullptr);

    QString nome() const;
    bool cega() const;

private:
    QLineEdit* edt_nome = nullptr;
    QCheckBox* chk_cega = nullptr;
    QPushButton* btn_abrir = nullptr;
};

} // namespace tallyra::app
