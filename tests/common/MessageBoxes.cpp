#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

void CloseNextMessageBox(TSeenBox& seen) {
  auto* timer = new QTimer;
  auto* elapsed = new int(0);
  QObject::connect(timer, &QTimer::timeout, [timer, elapsed, &seen] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr || !box->isVisible()) continue;
      seen = {true, box->windowTitle(), box->text(), box->icon()};
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
      break;
    }
    if (seen.Seen || ++*elapsed > 500) {
      timer->stop();
      timer->deleteLater();
      delete elapsed;
    }
  });
  timer->start(10);
}
