#include "server/app/DlgAbrirContagem.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tallyra::app {

DlgAbrirContagem::DlgAbrirContagem(QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("DlgAbrirContagem"));
    setWindowTitle(QStringLiteral("Abrir contagem"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edt_nome = new QLineEdit(this);
    edt_nome->setObjectName(QStringLiteral("edt_nome"));
    edt_nome->setMaxLength(100);
    edt_nome->setPlaceholderText(QString::fromUtf8("Balanço de dezembro"));
    edt_nome->setMinimumWidth(320);
    form->addRow(QStringLiteral("Nome:"), edt_nome);
    layout->addLayout(form);
    chk_cega = new QCheckBox(QString::fromUtf8("Contagem cega (os coletores não veem o estoque "
                                               "esperado nem o já contado)"),
                             this);
    chk_cega->setObjectName(QStringLiteral("chk_cega"));
    layout->addWidget(chk_cega);
    auto* buttons = new QDialogButtonBox(this);
    btn_abrir = buttons->addButton(QStringLiteral("Abrir contagem"), QDialogButtonBox::AcceptRole);
    btn_abrir->setObjectName(QStringLiteral("btn_abrir"));
    btn_abrir->setEnabled(false);
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(edt_nome, &QLineEdit::textChanged, this,
            [this] { btn_abrir->setEnabled(!nome().isEmpty()); });
}

QString DlgAbrirContagem::nome() const {
    return edt_nome->text().trimmed();
}

bool DlgAbrirContagem::cega() const {
    return chk_cega->isChecked();
}

} // namespace tallyra::app
