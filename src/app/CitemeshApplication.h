#pragma once

// The application object of the desktop program: the title every caption and
// message box uses, the program's icon, and the default error box for
// exceptions that escape an event handler.

#include <QApplication>
#include <QIcon>
#include <QString>

class TCitemeshApplication : public QApplication {
  Q_OBJECT

 public:
  TCitemeshApplication(int& argc, char** argv);

  // Shows an exception that left an event handler and lets the program go on.
  bool notify(QObject* receiver, QEvent* event) override;

  // Kept in the application name, not the display name: Qt appends a set
  // display name to every window title on Linux.
  static QString Title();
  static void SetTitle(const QString& title);

  // The error box of unhandled exceptions: critical, captioned with the title.
  static void ShowException(const QString& message);
};

// The application icon in all its shipped sizes.
QIcon CitemeshIcon();

// Makes the compiled-in resources (icon, button image) available; idempotent.
void InitCitemeshResources();
