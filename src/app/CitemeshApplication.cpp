/*
 * Loads the compiled-in icon files and turns exceptions from event handlers into an error box.
 * Each event passes through notify, which hands an exception's text to ShowException and then
 * returns to the event loop.
 */
#include "CitemeshApplication.h"

#include <QMessageBox>
#include <QWidget>
#include <exception>

// Q_INIT_RESOURCE declares a function, so it has to expand outside any namespace.
static void InitResourcesOutsideNamespace() { Q_INIT_RESOURCE(citemesh); }

void InitCitemeshResources() {
  // A local static is initialised once, so later calls skip the registration.
  static const bool done = (InitResourcesOutsideNamespace(), true);
  (void)done;
}

QIcon CitemeshIcon() {
  InitCitemeshResources();
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/citemesh.png").arg(size), QSize(size, size));
  return icon;
}

TCitemeshApplication::TCitemeshApplication(int& argc, char** argv) : QApplication(argc, argv) {
  InitCitemeshResources();
  setWindowIcon(CitemeshIcon());
  // Lets the desktop match our windows to citemesh.desktop and its icon.
  setDesktopFileName(QStringLiteral("citemesh"));
}

bool TCitemeshApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowException(QStringLiteral("Unknown error"));
  }
  // An event whose handler threw counts as not handled.
  return false;
}

QString TCitemeshApplication::Title() { return QCoreApplication::applicationName(); }

void TCitemeshApplication::SetTitle(const QString& title) { QCoreApplication::setApplicationName(title); }

void TCitemeshApplication::ShowException(const QString& message) {
  // With no active window the parent is null and the box stands alone.
  QMessageBox box(QMessageBox::Critical, Title(), message, QMessageBox::Ok, QApplication::activeWindow());
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.setAccessibleName(QStringLiteral("Error"));
  box.exec();
}
