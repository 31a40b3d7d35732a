#pragma once

#include <QObject>
#include <QPointer>
#include <QRgb>
#include <QString>

#include <functional>
#include <vector>

class QLabel;
class QPropertyAnimation;
class QVariantAnimation;
class QWidget;

namespace tallyra::collector {

class TLine;
class TOverlayLayer;
class TRectangle;

// Handler of a tapped element; Sender is the element that was tapped. Any callable fits: a
// lambda, or a screen's method bound to the screen (std::bind_front(&TFrmX::Method, this)).
using TExecutaClick = std::function<void(QObject* Sender)>;

// A bottom menu of choices, as mobile apps offer them: a rounded panel that slides up from
// the bottom edge of a form over a dimmed background, with an optional title row, one row
// per choice separated by thin lines, and a separate rounded Cancel button under the panel.
//
// A screen creates one sheet for its form, sets the properties it wants, adds its choices
// once, then shows and hides the sheet as often as it likes:
//
//     auto* sheet = new TActionSheet(this);            // owned by the form
//     sheet->setTitleMenuText("Movimento");
//     sheet->AddItem("E", "ENTRADA", handler, 0xFF087AF7, 17);
//     sheet->AddItem("S", "SAIDA", handler, 0xFF087AF7, 17);
//     sheet->ShowMenu();
//
//     void handler(QObject* Sender) { use(TagString(Sender)); sheet->HideMenu(); }
//
// Tapping the dimmed background or Cancel hides the sheet. Tapping a choice calls its
// handler with the choice's label as Sender; the label's text tag (TagString, see
// ElementTags.h) holds the codItem given to AddItem, so one handler can serve every choice.
// The sheet stays open after a choice: the handler calls HideMenu when it shall close.
//
// Geometry at rest, in logical pixels: the panel is 10 in from the form's left and right
// edges, 40 (title row) + 56 per choice high, or 56 per choice alone when the title is
// blank; its lower edge stands 70 above the form's bottom, the 50-high Cancel button hangs
// 10 below it. ShowMenu fades the background to BackgroundOpacity over 0.2 s and slides the
// panel in over 0.3 s (in-out circular easing); HideMenu removes the background at once and
// slides the panel out over 0.3 s.
//
// The sheet is a child object of the form and its elements are child widgets of the form, so
// all of them go with the form. Deleting the sheet earlier removes its elements from the form.
// UI thread only.
class TActionSheet final : public QObject {
    Q_OBJECT
public:
    // Sets the defaults and builds the sheet, hidden, on Frm (which must not be null).
    explicit TActionSheet(QWidget* Frm);
    ~TActionSheet() override;
    TActionSheet(const TActionSheet&) = delete;
    TActionSheet& operator=(const TActionSheet&) = delete;

    // Appends a choice row: text itemText in fontTextColor (32-bit ARGB) at fontSize, text
    // tag codItem, tapped -> ACallBack(the row's label). A row added while the sheet is shown
    // is drawn at once; the panel takes its new height at the next ShowMenu. Rows are never
    // removed.
    void AddItem(const QString& codItem, const QString& itemText, TExecutaClick ACallBack,
                 QRgb fontTextColor, int fontSize);
    // Applies the properties, fades the background in and slides the panel up. Calling it
    // while shown starts both over from the beginning.
    void ShowMenu();
    // Slides the panel out and removes the background at once. Harmless while hidden.
    void HideMenu();
    // Tap handler of the background and of Cancel: hides the sheet.
    void ClickBackground(QObject* Sender);
    // Makes the background invisible unless the sheet is shown; the sheet never calls it.
    void FinishFade(QObject* Sender);

    // Properties. Writing one only stores the value; the sheet applies it to its elements at
    // the next ShowMenu, except TitleFontColor, which only the constructor applies.
    QString TitleMenuText() const { return FTitleMenuText; } // "Escolha uma opção"
    void setTitleMenuText(const QString& value) { FTitleMenuText = value; }
    int TitleFontSize() const { return FTitleFontSize; } // 15
    void setTitleFontSize(int value) { FTitleFontSize = value; }
    QRgb TitleFontColor() const { return FTitleFontColor; } // 0xFF8B8B8B
    void setTitleFontColor(QRgb value) { FTitleFontColor = value; }
    QString CancelMenuText() const { return FCancelMenuText; } // "Cancelar"
    void setCancelMenuText(const QString& value) { FCancelMenuText = value; }
    int CancelFontSize() const { return FCancelFontSize; } // 17
    void setCancelFontSize(int value) { FCancelFontSize = value; }
    QRgb CancelFontColor() const { return FCancelFontColor; } // 0xFF087AF7
    void setCancelFontColor(QRgb value) { FCancelFontColor = value; }
    double BackgroundOpacity() const { return FBackgroundOpacity; } // 0.5
    void setBackgroundOpacity(double value) { FBackgroundOpacity = value; }
    QRgb MenuColor() const { return FMenuColor; } // 0xFFFFFFFF, panel and Cancel button
    void setMenuColor(QRgb value) { FMenuColor = value; }
    int Tag() const { return FTag; } // 0; free for the caller
    void setTag(int value) { FTag = value; }
    QString TagString() const { return FTagString; } // empty; free for the caller
    void setTagString(const QString& value) { FTagString = value; }

private:
    struct Row {
        QPointer<TLine> line;
        QPointer<QLabel> label;
    };

    void placeElements();
    void slidePanelTo(double bottomMargin);

    QPointer<TRectangle> rectFundo;
    QPointer<TRectangle> rectMenu;
    QPointer<TRectangle> rectCancelar;
    QPointer<TOverlayLayer> lyt;
    QPointer<QPropertyAnimation> ani;
    QPointer<QLabel> lblTitulo;
    QPointer<QLabel> lblCanc;
    QPointer<QLabel> lblItem;
    QString FTitleMenuText;
    QString FCancelMenuText;
    QString FTagString;
    QPointer<TLine> lineBorder;
    int alturaItems = 0;
    int FTitleFontSize = 15;
    int FCancelFontSize = 17;
    int FTag = 0;
    QRgb FCancelFontColor = 0xFF087AF7;
    QRgb FMenuColor = 0xFFFFFFFF;
    QRgb FTitleFontColor = 0xFF8B8B8B;
    double FBackgroundOpacity = 0.5;

    std::vector<Row> m_rows;
    int m_titleHeight = 0;
    int m_menuHeight = 200;
    double m_menuBottom = -900.0; // distance of the panel's lower edge above the form's bottom
    QPointer<QVariantAnimation> m_slide;
};

} // namespace tallyra::collector
