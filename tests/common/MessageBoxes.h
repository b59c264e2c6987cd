#pragma once

// Message boxes met in the widget tests: what the next one shows, closed
// with its OK button the way a user would.

#include <QMessageBox>
#include <QString>

struct TSeenBox {
  bool Seen = false;
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

// Waits (up to five seconds) for the next message box to appear, notes what
// it shows and closes it.
void CloseNextMessageBox(TSeenBox& seen);
