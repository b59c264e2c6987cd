// A window that loads its placement, shows, and saves the placement when it is
// destroyed at the end of the run: the main window's life in small, driven
// from a shell script through standard input and output.
//
//   placement-window [--auto-close]
//
// Prints "ready WINID" once the window is on screen, framed (when a window
// manager runs) and has stopped moving. Reads commands from standard input:
// "maximize", "normal", "minimize", "geometry" (prints "geometry X Y W H",
// the outer bounds as Qt sees them), "close". End of input closes too.
// With --auto-close the window closes itself once it is ready.

#include "QorForms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <unistd.h>

namespace {

const QString kBasePath = QStringLiteral("\\Software\\Halvrik\\PlacementTest");

void Say(const QString& line) {
  std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
  std::fflush(stdout);
}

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
  const bool autoClose = app.arguments().contains(QStringLiteral("--auto-close"));
  // A window manager announces itself on the root window; without one the
  // window is never framed and is ready as soon as it is exposed.
  const bool expectFrame = qEnvironmentVariableIsSet("PLACEMENT_EXPECT_FRAME");

  auto* window = new TFTestWindow;
  window->show();

  QRect lastSeen;
  QElapsedTimer still;
  still.start();
  bool ready = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const QWindow* handle = window->windowHandle();
    if (ready || handle == nullptr || !handle->isExposed()) return;
    if (expectFrame && handle->frameMargins().isNull()) return;
    const QRect now = window->frameGeometry();
    if (now != lastSeen) {
      lastSeen = now;
      still.restart();
      return;
    }
    if (still.elapsed() < 300) return;
    ready = true;
    Say(QStringLiteral("ready %1").arg(window->winId()));
    if (autoClose) window->close();
  });
  watch.start(25);

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[256];
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
    if (got <= 0) {
      input.setEnabled(false);
      window->close();
      return;
    }
    buffer[got] = '\0';
    const QStringList commands =
        QString::fromLatin1(buffer).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& command : commands) {
      if (command == QLatin1String("maximize")) {
        window->showMaximized();
      } else if (command == QLatin1String("normal")) {
        window->showNormal();
      } else if (command == QLatin1String("minimize")) {
        window->showMinimized();
      } else if (command == QLatin1String("geometry")) {
        const QRect outer = window->frameGeometry();
        Say(QStringLiteral("geometry %1 %2 %3 %4")
                .arg(outer.x())
                .arg(outer.y())
                .arg(outer.width())
                .arg(outer.height()));
      } else if (command == QLatin1String("close")) {
        window->close();
      }
    }
  });

  const int result = app.exec();
  delete window;
  return result;
}
