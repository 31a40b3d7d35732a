#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;

namespace tallyra::collector {

// A transparent container that always covers its parent widget completely: it takes the
// parent's whole rectangle when created and again whenever the parent is resized, without
// taking part in the parent's own layout. Its opacity applies to everything drawn inside it.
//
// How it answers taps depends on its mode:
// - Blocking: every tap on it is kept and dropped, so nothing of the parent below can be
//   reached; it also keeps the keyboard focus chain inside itself (Tab cannot leave it).
// - ChildrenOnly: only its visible children can be hit; taps anywhere else go through the
//   layer to whatever lies below it, as if it were not there.
class TOverlayLayer final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double opacity READ opacity WRITE setOpacity)
public:
    enum class HitMode { Blocking, ChildrenOnly };

    TOverlayLayer(QWidget* parent, HitMode mode);

    double opacity() const { return m_opacity; }
    void setOpacity(double opacity);
    HitMode hitMode() const { return m_hitMode; }

signals:
    // The layer took a new size (its parent was resized): time to place the children again.
    void resized();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void followParent();
    void updateHitArea();

    HitMode m_hitMode;
    double m_opacity = 1.0;
    QGraphicsOpacityEffect* m_effect = nullptr; // owned by the widget once installed
};

} // namespace tallyra::collector
