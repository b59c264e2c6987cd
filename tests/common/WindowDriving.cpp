/*
 * Shows a window and waits for it, or polls for one yet to open. WhenShown returns at once; its
 * timer then fires from whichever event loop is running, a modal window's included.
 */
#include "WindowDriving.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

bool ShowActive(QWidget& window) {
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return false;
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

void WhenShown(const std::function<bool(QWidget*)>& isIt, const std::function<void(QWidget&)>& act) {
  // On the heap because both outlive this call; the last tick frees them.
  auto* timer = new QTimer;
  auto* ticks = new int(0);
  QObject::connect(timer, &QTimer::timeout, [timer, ticks, isIt, act] {
    QWidget* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && isIt(w)) found = w;
    if (found == nullptr && ++*ticks <= 500) return;
    // Stopped first: act may open a modal window of its own.
    timer->stop();
    timer->deleteLater();
    delete ticks;
    if (found != nullptr) act(*found);
  });
  timer->start(10);
}
