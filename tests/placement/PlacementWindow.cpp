// A window that loads its placement when created and saves it when destroyed
// at the end of the run: the main window's life in small, for placement-e2e
// to drive through the window manager as a user would.

#include "QorForms.h"

#include <QApplication>
#include <QWidget>

namespace {

const QString kBasePath = QStringLiteral("\\Software\\Halvrik\\PlacementTest");

}  // namespace

class TFTestWindow final : public QWidget {
  Q_OBJECT

 public:
  TFTestWindow() {
    setObjectName(QStringLiteral("FTestWindow"));
    setAccessibleName(QStringLiteral("Placement test window"));
    setWindowTitle(QStringLiteral("Placement test"));
    resize(420, 310);
    qor::LoadFormPlacement(kBasePath, this);
  }
  ~TFTestWindow() override { qor::SaveFormPlacement(kBasePath, this); }
};

#include "PlacementWindow.moc"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  TFTestWindow window;
  window.show();
  return app.exec();
}
