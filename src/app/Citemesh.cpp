// Program start of the desktop program.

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
  return application.exec();
}
