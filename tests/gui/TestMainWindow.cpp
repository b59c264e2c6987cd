// The main window offscreen: layout and anchoring, the check button, the
// select-all shortcut, the panes' keyboard behaviour, the error boxes and the
// home-page link.

#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <stdexcept>

#include "BitBtn.h"
#include "CitemeshApplication.h"
#include "F_Citemesh.h"
#include "QorDesktop.h"

namespace {

constexpr QSize KDesignSize(784, 560);

// Receives what the desktop would have opened, so no browser starts.
class TUrlCatcher : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> Opened;

 public slots:
  void Open(const QUrl& url) { Opened.append(url); }
};

// Throws from its event handler, as a faulty handler would.
class TThrower : public QObject {
 public:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw std::runtime_error("Handler failed: 42");
    return QObject::event(event);
  }
};

struct TSeenBox {
  bool Seen = false;
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

// Waits for the next message box to appear, notes what it shows and closes
// it with its OK button, the way a user would.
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

QString Report(std::initializer_list<const char*> lines) {
  QStringList list;
  for (const char* line : lines) list << QString::fromUtf8(line);
  return list.join(QLatin1Char('\n'));
}

}  // namespace

class TTestMainWindow : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TFCitemesh> Form;

  void SendKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
  }

 private slots:
  void init() {
    Form = std::make_unique<TFCitemesh>();
    Form->resize(KDesignSize);
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    Form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form.get()));
  }

  void cleanup() { Form.reset(); }

  void CaptionIsTitleAndMajorMinorVersion() {
    QCOMPARE(Form->windowTitle(), QStringLiteral("Citemesh 1.0"));
  }

  void ControlFollowsItsAnchors_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QRect>("expected");

    // The designed rectangles, moved or stretched by the growth of the client
    // area along the edges each control is anchored to.
    const struct {
      const char* Name;
      QRect Design;
      bool Left, Top, Right, Bottom;
    } controls[] = {
        {"LText", {8, 8, 205, 13}, true, true, false, false},
        {"MText", {8, 24, 769, 353}, true, true, true, true},
        {"BBCheck", {624, 384, 153, 34}, false, false, true, true},
        {"LResults", {8, 408, 45, 13}, true, false, false, true},
        {"MResults", {8, 424, 769, 129}, true, false, true, true},
        {"LWeb", {680, 8, 96, 13}, false, true, true, false},
    };
    const struct {
      const char* Name;
      QSize Size;
    } clients[] = {{"design", KDesignSize}, {"larger", {1100, 800}}, {"smaller", {520, 330}}, {"wider", {1000, 560}}};

    for (const auto& c : clients) {
      const int dx = c.Size.width() - KDesignSize.width();
      const int dy = c.Size.height() - KDesignSize.height();
      for (const auto& ctl : controls) {
        QRect r = ctl.Design;
        if (ctl.Left && ctl.Right) r.setWidth(r.width() + dx);
        else if (ctl.Right) r.translate(dx, 0);
        if (ctl.Top && ctl.Bottom) r.setHeight(r.height() + dy);
        else if (ctl.Bottom) r.translate(0, dy);
        QTest::addRow("%s at %s size", ctl.Name, c.Name) << QString::fromLatin1(ctl.Name) << c.Size << r;
      }
    }
  }

  void ControlFollowsItsAnchors() {
    QFETCH(QString, control);
    QFETCH(QSize, client);
    QFETCH(QRect, expected);

    Form->resize(client);
    QTRY_COMPARE(Form->size(), client);
    auto* widget = Form->findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    QVERIFY(!widget->accessibleName().isEmpty());
    const QRect actual = widget->geometry();

    auto near = [](int a, int b) { return qAbs(a - b) <= 2; };
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      // A label keeps its anchored corner and at least its designed size,
      // and grows when the desktop font needs more room for its caption.
      const bool rightAnchored = control == QLatin1String("LWeb");
      const bool bottomAnchored = control == QLatin1String("LResults");
      QVERIFY2(rightAnchored ? near(actual.right(), expected.right()) : near(actual.left(), expected.left()),
               qPrintable(QStringLiteral("horizontal anchor: %1,%2 %3x%4").arg(actual.x()).arg(actual.y()).arg(actual.width()).arg(actual.height())));
      QVERIFY2(bottomAnchored ? near(actual.bottom(), expected.bottom()) : near(actual.top(), expected.top()),
               "vertical anchor");
      QVERIFY(actual.width() >= expected.width() - 2);
      QVERIFY(actual.height() >= expected.height() - 2);
      const QSize caption = label->fontMetrics().size(Qt::TextShowMnemonic, label->text());
      QVERIFY2(actual.width() >= caption.width() && actual.height() >= caption.height(), "caption clipped");
      QVERIFY2(Form->rect().contains(actual), "label outside the client area");
    } else {
      QVERIFY2(near(actual.left(), expected.left()) && near(actual.top(), expected.top()) &&
                   near(actual.width(), expected.width()) && near(actual.height(), expected.height()),
               qPrintable(QStringLiteral("got %1,%2 %3x%4").arg(actual.x()).arg(actual.y()).arg(actual.width()).arg(actual.height())));
    }
  }

  void DesignFontIsEightPointSansSerif() {
    QCOMPARE(Form->font().pointSize(), 8);
    QVERIFY(Form->LText->font().bold());
    QVERIFY(Form->LResults->font().bold());
    QVERIFY(!Form->MText->font().bold());
    QCOMPARE(Form->LText->font().pointSize(), 8);
  }

  void InputPaneHasFocusAndTabWalksTheControls() {
    QCOMPARE(QApplication::focusWidget(), Form->MText);
    Form->MText->setPlainText(QStringLiteral("text"));
    QTest::keyClick(Form->MText, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form->BBCheck));
    QTest::keyClick(Form->BBCheck, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Form->MResults);
    QTest::keyClick(Form->MResults, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Form->MText);
    QTest::keyClick(Form->MText, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), Form->MResults);
    QCOMPARE(Form->MText->toPlainText(), QStringLiteral("text"));
    QCOMPARE(Form->MResults->toPlainText(), QString());
  }

  void PastedTabReachesTheInput() {
    QGuiApplication::clipboard()->setText(QStringLiteral("[1]\tcited"));
    QTest::keyClick(Form->MText, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Form->MText->toPlainText(), QStringLiteral("[1]\tcited"));
  }

  void EnterInsertsLineBreakWithoutChecking() {
    QVERIFY(!Form->BBCheck->isDefault());
    QVERIFY(!Form->BBCheck->autoDefault());
    QTest::keyClicks(Form->MText, QStringLiteral("[1] A."));
    QTest::keyClick(Form->MText, Qt::Key_Return);
    QTest::keyClick(Form->MText, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClicks(Form->MText, QStringLiteral("[2] B."));
    QCOMPARE(Form->MText->toPlainText(), QStringLiteral("[1] A.\n\n[2] B."));
    QCOMPARE(Form->MResults->toPlainText(), QString());
  }

  void CheckButtonShowsReport_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("report");

    QTest::newRow("empty input") << QString() << QStringLiteral("No references found in the input document");
    QTest::newRow("findings of every kind")
        << QStringLiteral("As shown [1] and [3]. Also [1].\n[1] A.\n[2] B.\n[2] C.")
        << Report({"The number of references in the references list: 2",
                   "The number of citations from the main document: 3", "The number of duplicated references: 1",
                   "The number of missing references: 2", "", "[2] - Duplicated reference",
                   "[2] - Missing in the main document", "[3] - Missing in the references list", ""});
    QTest::newRow("all matching, non-ASCII keys")
        << QString::fromUtf8("Wie [Müller 2010] zeigt.\n[Müller 2010] Über Zitate.")
        << Report({"The number of references in the references list: 1",
                   "The number of citations from the main document: 1", "The number of duplicated references: 0",
                   "The number of missing references: 0", "",
                   "All references are matching (main document vs. references list)"});
  }

  // Pressing twice shows one report: the pane is emptied before each.
  void CheckButtonShowsReport() {
    QFETCH(QString, input);
    QFETCH(QString, report);
    Form->MResults->setPlainText(QStringLiteral("left over from before"));
    Form->MText->setPlainText(input);
    QTest::mouseClick(Form->BBCheck, Qt::LeftButton);
    QCOMPARE(Form->MResults->toPlainText(), report);
    QTest::mouseClick(Form->BBCheck, Qt::LeftButton);
    QCOMPARE(Form->MResults->toPlainText(), report);
  }

  void KeyboardPressesTheButton() {
    Form->MText->setPlainText(QStringLiteral("[1] only an entry"));
    QTest::keyClick(Form->MText, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(Form->MResults->toPlainText().contains(QStringLiteral("[1] - Missing in the main document")));
  }

  void CtrlASelectsAllInput_data() {
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::newRow("Ctrl+A") << int(Qt::ControlModifier) << QStringLiteral("\x01");
    QTest::newRow("Ctrl+Shift+A") << int(Qt::ControlModifier | Qt::ShiftModifier) << QStringLiteral("\x01");
    QTest::newRow("Ctrl+Alt+A") << int(Qt::ControlModifier | Qt::AltModifier) << QStringLiteral("\x01");
    QTest::newRow("Ctrl+Shift+Alt+A") << int(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)
                                      << QString();
    QTest::newRow("Ctrl+Shift+A reporting a capital") << int(Qt::ControlModifier | Qt::ShiftModifier)
                                                      << QStringLiteral("A");
  }

  void CtrlASelectsAllInput() {
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    const QString input = QStringLiteral("First line [1]\nSecond line\n[1] Entry");
    Form->MText->setPlainText(input);
    QTextCursor cursor = Form->MText->textCursor();
    cursor.setPosition(5);
    Form->MText->setTextCursor(cursor);

    SendKey(Form->MText, Qt::Key_A, Qt::KeyboardModifiers(modifiers), text);
    QCOMPARE(Form->MText->toPlainText(), input);
    // The selection's text uses U+2029 between paragraphs.
    QCOMPARE(Form->MText->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n')), input);
  }

  // AltGr reaches applications as Ctrl+Alt on some platforms; when the layout
  // makes a letter of it, the letter is typed rather than selecting all.
  void LetterFromCtrlAltAIsTyped() {
    Form->MText->setPlainText(QStringLiteral("x"));
    Form->MText->moveCursor(QTextCursor::End);
    SendKey(Form->MText, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, QString::fromUtf8("ą"));
    QCOMPARE(Form->MText->toPlainText(), QString::fromUtf8("xą"));
    QVERIFY(!Form->MText->textCursor().hasSelection());
  }

  void ResultsRefuseTypingButCopy() {
    Form->MText->setPlainText(QStringLiteral("[7] cited nowhere"));
    QTest::mouseClick(Form->BBCheck, Qt::LeftButton);
    const QString report = Form->MResults->toPlainText();
    QVERIFY(report.contains(QStringLiteral("[7] - Missing in the main document")));

    Form->MResults->setFocus();
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
    QTest::keyClicks(Form->MResults, QStringLiteral("typed"));
    QTest::keyClick(Form->MResults, Qt::Key_Return);
    QTest::keyClick(Form->MResults, Qt::Key_Backspace);
    QTest::keyClick(Form->MResults, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Form->MResults->toPlainText(), report);

    // Keyboard selection, then copy.
    QTest::keyClick(Form->MResults, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(Form->MResults, Qt::Key_End, Qt::ShiftModifier);
    QTest::keyClick(Form->MResults, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), report.section(QLatin1Char('\n'), 0, 0));

    QTest::keyClick(Form->MResults, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Form->MResults, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), report);

    // Mouse selection: drag across the start of the first line (outside any
    // selection, where a press would start dragging the selected text).
    QTest::keyClick(Form->MResults, Qt::Key_End, Qt::ControlModifier);
    QWidget* viewport = Form->MResults->viewport();
    const QRect first = Form->MResults->cursorRect(QTextCursor(Form->MResults->document()));
    const QPoint from(first.left() + 1, first.center().y());
    const QPoint to = from + QPoint(60, 0);
    auto mouse = [viewport](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
      QMouseEvent event(type, at, viewport->mapToGlobal(at), button, held, Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    };
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    const QString dragged = Form->MResults->textCursor().selectedText();
    QVERIFY2(!dragged.isEmpty() && report.startsWith(dragged), qPrintable(dragged));
  }

  void UnpairedSurrogateShowsErrorAndKeepsResults_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("message");
    QString high = QStringLiteral("[1] ok ");
    high.append(QChar(0xD83D));
    high.append(QStringLiteral(" end"));
    QTest::newRow("high surrogate alone")
        << high
        << QStringLiteral("High surrogate char without a following low surrogate char at index: 8. "
                          "Check that the string is encoded properly");
    QString low = QStringLiteral("ab");
    low.append(QChar(0xDC00));
    QTest::newRow("low surrogate alone")
        << low
        << QStringLiteral("Low surrogate char without a preceding high surrogate char at index: 3. "
                          "Check that the string is encoded properly");
  }

  void UnpairedSurrogateShowsErrorAndKeepsResults() {
    QFETCH(QString, input);
    QFETCH(QString, message);
    Form->MText->setPlainText(QStringLiteral("[1] A."));
    QTest::mouseClick(Form->BBCheck, Qt::LeftButton);
    const QString previous = Form->MResults->toPlainText();
    QVERIFY(!previous.isEmpty());

    Form->MText->setPlainText(input);
    QCOMPARE(Form->MText->toPlainText(), input);
    TSeenBox seen;
    CloseNextMessageBox(seen);
    QTest::mouseClick(Form->BBCheck, Qt::LeftButton);
    QVERIFY(seen.Seen);
    QCOMPARE(seen.Title, QStringLiteral("Citemesh"));
    QCOMPARE(seen.Icon, QMessageBox::Critical);
    QCOMPARE(seen.Text, message);
    QCOMPARE(Form->MResults->toPlainText(), previous);
  }

  // An exception leaving any handler is shown and the program goes on.
  void EscapedExceptionIsShownAndProgramGoesOn() {
    TThrower thrower;
    TSeenBox seen;
    CloseNextMessageBox(seen);
    QEvent event(QEvent::User);
    QApplication::sendEvent(&thrower, &event);
    QVERIFY(seen.Seen);
    QCOMPARE(seen.Title, QStringLiteral("Citemesh"));
    QCOMPARE(seen.Icon, QMessageBox::Critical);
    QCOMPARE(seen.Text, QStringLiteral("Handler failed: 42"));

    QTest::mouseClick(Form->BBCheck, Qt::LeftButton);
    QCOMPARE(Form->MResults->toPlainText(), QStringLiteral("No references found in the input document"));
  }

  void LinkOpensHomePage() {
    TUrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Open");

    QCOMPARE(Form->LWeb->text(), qor::HomePageAddress());
    QCOMPARE(Form->LWeb->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(Form->LWeb->alignment() & Qt::AlignRight);
    QCOMPARE(Form->LWeb->palette().color(QPalette::WindowText), QColor(Qt::blue));

    QTest::mouseClick(Form->LWeb, Qt::RightButton);
    QCOMPARE(catcher.Opened.size(), 0);
    QTest::mouseClick(Form->LWeb, Qt::LeftButton);

    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(catcher.Opened.size(), 1);
    QCOMPARE(catcher.Opened.first(), QUrl(qor::HomePageAddress()));
  }

  void ButtonShowsTickBesideBoldCaption() {
    TBitBtn* button = Form->BBCheck;
    QCOMPARE(button->text(), QStringLiteral("Citemesh"));
    QVERIFY(button->font().bold());
    QCOMPARE(button->iconSize(), QSize(16, 16));

    const TBitBtn::TContentRects rects = button->ContentRects();
    QCOMPARE(rects.Image.size(), QSize(16, 16));
    QCOMPARE(rects.Caption.left() - rects.Image.right() - 1, 6);
    QVERIFY(button->rect().contains(rects.Image));
    QVERIFY(button->rect().contains(rects.Caption));

    // Red in the normal image, grey when the button is disabled.
    auto redPixels = [](const QImage& image, const QRect& area) {
      int red = 0;
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
          const QColor c = image.pixelColor(x, y);
          if (c.red() > 150 && c.green() < 90 && c.blue() < 90) ++red;
        }
      return red;
    };
    const QImage enabled = button->grab().toImage().scaled(button->size());
    QVERIFY(redPixels(enabled, rects.Image) > 10);
    QCOMPARE(redPixels(enabled, QRect(rects.Caption.left(), 0, button->width() - rects.Caption.left(), button->height())), 0);

    button->setEnabled(false);
    const QImage disabled = button->grab().toImage().scaled(button->size());
    button->setEnabled(true);
    QCOMPARE(redPixels(disabled, rects.Image), 0);
    QVERIFY(disabled.copy(rects.Image) != enabled.copy(rects.Image));
  }
};

int main(int argc, char* argv[]) {
  TCitemeshApplication application(argc, argv);
  TCitemeshApplication::SetTitle(QStringLiteral("Citemesh"));
  TTestMainWindow test;
  return QTest::qExec(&test, argc, argv);
}

#include "TestMainWindow.moc"
