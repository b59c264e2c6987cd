/*
 * Uses WhenShown to record the next message box into seen, which must outlive the wait, and clicks
 * OK.
 */
#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QTest>

#include "WindowDriving.h"

void CloseNextMessageBox(TSeenBox& seen) {
  WhenShown<QMessageBox>([&seen](QMessageBox& box) {
    seen = {true, box.windowTitle(), box.text(), box.icon()};
    QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
  });
}
