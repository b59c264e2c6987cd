// Program start of the desktop program.

#include <QTimer>

#include "CitemeshApplication.h"
#include "F_Citemesh.h"
#include "QorDialogs.h"

int main(int argc, char* argv[]) {
  // The About box's language and page are settled before anything starts.
  qor::DetectUILanguage();
  qor::AboutWebPage = QStringLiteral("citemesh");
  TCitemeshApplication application(argc, argv);
  // Every top-level Qt window has its own taskbar button; nothing to ask for.
  TCitemeshApplication::SetTitle(QStringLiteral("Citemesh"));
  TFCitemesh FCitemesh;
  FCitemesh.show();
  // citemesh FILE opens the file once the window is up, as the desktop
  // entry's %f asks.
  const QStringList arguments = QCoreApplication::arguments();
  if (arguments.size() > 1) {
    const QString path = arguments.at(1);
    QTimer::singleShot(0, &FCitemesh, [&FCitemesh, path] { FCitemesh.OpenFile(path); });
  }
  return application.exec();
}
