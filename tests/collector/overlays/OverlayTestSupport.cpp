/*
 * Builds the form that the overlay tests run on and sends clicks to it at window level. Taps go to
 * the form's QWindow, which exists only once the form has been shown, as the constructor does.
 */
#include "OverlayTestSupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace tallyra::collector::test {

SampleForm::SampleForm()
    : form(std::make_unique<QWidget>()) {
    form->setObjectName(QStringLiteral("SampleForm"));
    auto* layout = new QVBoxLayout(form.get());
    edit = new QLineEdit(form.get());
    button = new QPushButton(QStringLiteral("Pesquisar"), form.get());
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(edit);
    layout->addWidget(button, 1);
    // The lambda keeps this, so the struct must stay where it was built; its unique_ptr and
    // declared destructor already rule out copying and moving.
    QObject::connect(button, &QPushButton::clicked, form.get(), [this] { ++buttonClicks; });
    form->resize(360, 640);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qWarning("sample form not exposed");
}

SampleForm::~SampleForm() = default;

void tapAt(QWidget* form, QPoint pos) {
    QWidget* window = form->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, form->mapTo(window, pos));
}

void tapOn(QWidget* widget) {
    QWidget* window = widget->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(window, widget->rect().center()));
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    return QTest::qWaitFor(condition, timeoutMs);
}

} // namespace tallyra::collector::test
