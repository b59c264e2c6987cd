// F1 in the main window opens the About dialog, whatever has the focus and
// whatever modifiers are held, and the key never reaches the input pane.

#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "CitemeshApplication.h"
#include "F_Citemesh.h"
#include "QorDialogs.h"

// Drives a real main window with synthetic key presses and checks what a modal dialog does in
// response. The key press returns only once that dialog has closed, so each test queues a
// zero-delay timer first; it runs inside the dialog's own event loop, records what is open and
// dismisses it. The checks then run on the recorded values and on the window's text.
class AboutKeyTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    TCitemeshApplication::SetTitle(QStringLiteral("Citemesh"));
    qor::AboutWebPage = QStringLiteral("citemesh");
  }

  // Runs after every data row, even one that failed early, so the language set there does not leak
  // into the next.
  void cleanup() { qor::UILanguage = 0; }

  void f1_opensAboutAndIsConsumed_data() {
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("inResults");
    QTest::newRow("F1") << int(Qt::NoModifier) << false;
    QTest::newRow("Shift+F1") << int(Qt::ShiftModifier) << false;
    QTest::newRow("Ctrl+F1") << int(Qt::ControlModifier) << false;
    QTest::newRow("Alt+F1") << int(Qt::AltModifier) << false;
    QTest::newRow("Ctrl+Shift+Alt+F1") << int(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier) << false;
    QTest::newRow("F1 in the results pane") << int(Qt::NoModifier) << true;
  }
  void f1_opensAboutAndIsConsumed() {
    QFETCH(int, modifiers);
    QFETCH(bool, inResults);
    qor::UILanguage = 2;
    TFCitemesh window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QString text = QStringLiteral("Text [1]\n[1] Entry");
    window.MText->setPlainText(text);
    QTextCursor cursor = window.MText->textCursor();
    // Position 4 is just after "Text", neither start nor end, so a cursor reset to either would
    // show.
    cursor.setPosition(4);
    window.MText->setTextCursor(cursor);
    QPlainTextEdit* target = inResults ? window.MResults : window.MText;
    target->setFocus();

    QPointer<QWidget> dialog;
    QString caption;
    QWidget* parent = nullptr;
    // Timers die with the test, so none fires into a later one.
    QObject scope;
    // The captured locals are declared before scope and so outlive it. With no dialog, caption
    // stays empty and the comparison below fails.
    QTimer::singleShot(0, &scope, [&] {
      dialog = QApplication::activeModalWidget();
      if (dialog == nullptr) return;
      caption = dialog->windowTitle();
      parent = dialog->parentWidget();
      QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // Fallback: if Escape leaves the dialog open, this closes it so the key press can return.
    QTimer::singleShot(10000, &scope, [] {
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    QTest::keyClick(target, Qt::Key_F1, Qt::KeyboardModifiers(modifiers));

    QCOMPARE(caption, QStringLiteral("Über das Programm..."));
    QCOMPARE(parent, static_cast<QWidget*>(&window));
    // QPointer turns null only on destruction, so a merely hidden dialog fails here.
    QVERIFY(dialog.isNull());
    QCOMPARE(window.MText->toPlainText(), text);
    QCOMPARE(window.MText->textCursor().position(), 4);
    QVERIFY(window.findChildren<qor::TFAbout*>().isEmpty());
  }

  void otherKeys_stillReachTheInputPane() {
    TFCitemesh window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.MText->setFocus();
    bool opened = false;
    // Timers die with the test, so none fires into a later one.
    QObject scope;
    QTimer::singleShot(0, &scope, [&] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        opened = true;
        w->close();
      }
    });
    QTest::keyClicks(window.MText, QStringLiteral("ab"));
    QTest::keyClick(window.MText, Qt::Key_F2);
    // Key_Help is a separate key code from Key_F1 and must open nothing.
    QTest::keyClick(window.MText, Qt::Key_Help);
    QCOMPARE(window.MText->toPlainText(), QStringLiteral("ab"));
    QVERIFY(!opened);
  }
};

QTEST_MAIN(AboutKeyTest)
#include "AboutKeyTest.moc"
