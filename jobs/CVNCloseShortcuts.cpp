#include "jobs/CVNCloseShortcuts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace {

// While one of the window's pop-up lists is open, its close keys are no shortcuts: they reach the
// list as plain keys, so Escape closes only the list. Qt would otherwise hand them to the window's
// shortcuts even then, and its combo box closes its list on Escape without taking the key.
class OpenListKeys : public QObject {
 public:
  explicit OpenListKeys(QWidget* window) : QObject(window), window_(window) {
    qApp->installEventFilter(this);
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::ShortcutOverride) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!key->matches(QKeySequence::Cancel) && !key->matches(QKeySequence::Close)) return false;
    const QWidget* list = QApplication::activePopupWidget();
    if (!list || !list->parentWidget() || list->parentWidget()->window() != window_) return false;
    event->accept();
    return true;
  }

 private:
  QWidget* window_;
};

}  // namespace

void CVNAddCloseShortcuts(QWidget* window) {
  for (QShortcut* shortcut : {new QShortcut(QKeySequence(Qt::Key_Escape), window),
                              new QShortcut(QKeySequence::Close, window)}) {
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);
  }
  new OpenListKeys(window);
}
