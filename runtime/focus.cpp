/*
 * Watches the show and hide events of the whole application and, when one of them may have left
 * the keys without an owner, activates the kept window and focuses its chosen widget. The filter
 * only observes, returning false throughout; the taking runs later from the event loop.
 */
#include "runtime/focus.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

class TFocusKeeper : public QObject {
 public:
  TFocusKeeper(QWidget* window, QWidget* focusWidget)
      : QObject(window), Window(window), FocusWidget(focusWidget) {}

  // The zero timer delays TakeFocus until the event has been dealt with, so a closing box no
  // longer counts as the open one there.
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !widget->isWindow() || widget->windowType() == Qt::ToolTip) return false;
    // The window's own show, or one of its dialogs, boxes or menus gone.
    if ((type == QEvent::Show && widget == Window) || (type == QEvent::Hide && widget != Window))
      QTimer::singleShot(0, this, &TFocusKeeper::TakeFocus);
    return false;
  }

 private:
  void TakeFocus() {
    if (!Window || !Window->isVisible()) return;
    // Another box or menu still open keeps the keys.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return;
    Window->activateWindow();
    if (FocusWidget && !FocusWidget->hasFocus()) FocusWidget->setFocus(Qt::ActiveWindowFocusReason);
  }

  // Both pointers turn null when their widget is destroyed, which TakeFocus checks.
  QPointer<QWidget> Window;
  QPointer<QWidget> FocusWidget;
};

}  // namespace

void KeepKeyboardFocus(QWidget* window, QWidget* focusWidget) {
  qApp->installEventFilter(new TFocusKeeper(window, focusWidget));
}
