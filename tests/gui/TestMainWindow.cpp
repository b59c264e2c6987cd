// The main window offscreen: layout and anchoring, the check button, the
// select-all shortcut, the panes' keyboard behaviour, the error boxes, the
// home-page link, what assistive technology is told, the way from a finding to
// its places in the input, the out-of-date report and the splitter.

#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <functional>
#include <memory>
#include <stdexcept>

#include "BitBtn.h"
#include "CitemeshApplication.h"
#include "F_Citemesh.h"
#include "MessageBoxes.h"
#include "QorDesktop.h"
#include "QorForms.h"
#include "QorLinkLabel.h"
#include "UrlRecorder.h"
#include "WindowDriving.h"

namespace {

// The client size at which the designed rectangles of ControlFollowsItsAnchors_data and
// ExpectSplit hold. The panes end at 8 + 769 = 777 and 424 + 129 = 553, which leaves 7 pixels free
// to the right and below. Changing this size means changing those rectangles and the sums worked
// out from them.
constexpr QSize KDesignSize(784, 560);

// Throws from its event handler, as a faulty handler would.
class TThrower : public QObject {
 public:
  // QEvent::User makes the exception leave event() in the middle of QApplication::sendEvent, so
  // whatever catches it has to sit in the application's own event delivery. Other event types go
  // to QObject as usual.
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw std::runtime_error("Handler failed: 42");
    return QObject::event(event);
  }
};

// Where the window keeps its placement, and the split between the panes
// beside it.
qor::TPlacementKey StoreKey() {
  // This has to name the place the window itself reads and writes. Otherwise init() clears nothing
  // that matters, and the tests of the stored split look at a value the window never sees.
  return qor::PlacementKey(QStringLiteral("\\Software\\Halvrik\\Citemesh"), QStringLiteral("TFCitemesh"));
}
// Appended to the placement key's group, hence the leading slash. The value is the height of the
// results pane in pixels, not an offset: a boundary dragged up by 120 is stored as 129 + 120 =
// 249.
const QString KSplitValue = QStringLiteral("/ResultsHeight");

// The smallest height the splitter leaves either pane.
constexpr int KMinPane = 48;

// The ways to go from a finding line to its places.
enum class TVia { DoubleClick, Return, KeypadEnter };

// Joins with line breaks and adds none at the end. A report closed by an empty line therefore
// needs "" as its last item: {"a", ""} gives "a\n", which is what toPlainText() returns for a pane
// ending in an empty block.
QString Report(std::initializer_list<const char*> lines) {
  QStringList list;
  for (const char* line : lines) list << QString::fromUtf8(line);
  return list.join(QLatin1Char('\n'));
}

}  // namespace

// QTest runs the private slots: init() and cleanup() go around each test, and around each data row
// of a test, so that each starts from a fresh window at the designed size. A slot named X_data
// fills the rows that X fetches with QFETCH. The helpers stay outside the slots section, or they
// would run as tests. Most act through key, mouse and clipboard events and read results back from
// the window's public controls.
class TTestMainWindow : public QObject {
  Q_OBJECT

 private:
  // The window under test, owned here. Tests may destroy it and call OpenForm() again to see what
  // a new window reads from the store; they must leave it usable or null for cleanup().
  std::unique_ptr<TFCitemesh> Form;

  // Sends the press with a text of the test's choosing, which QTest::keyClick would derive from
  // the key. That lets one key combination arrive as a control character, as a letter or with no
  // text at all. sendEvent delivers at once and takes no ownership, so the events can live on the
  // stack.
  void SendKey(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
  }

  // Through the clipboard and Ctrl+V, so line breaks and separators are
  // converted as in a real paste.
  void Paste(const QString& text) {
    // The text goes in at the input's cursor or over its selection; what the pane already holds is
    // not cleared. A text of more than 256 * 1024 units is still being filled in when this
    // returns, as PasteIsQtsPaste shows, so a test pasting that much has to wait for IsFilling()
    // to end.
    QGuiApplication::clipboard()->setText(text);
    Form->MText->setFocus();
    QTest::keyClick(Form->MText, Qt::Key_V, Qt::ControlModifier);
  }

  // A click that brings up an error box does not come back by itself: tests expecting one call
  // CloseNextMessageBox first.
  void Check() { QTest::mouseClick(Form->BBCheck, Qt::LeftButton); }

  // Finds the first line equal to the whole text, not one merely containing it, and gives its
  // block number counted from 0. With no such line the result is -1, which callers check before
  // using it.
  int ResultsLine(const QString& text) const {
    for (QTextBlock block = Form->MResults->document()->begin(); block.isValid(); block = block.next())
      if (block.text() == text) return block.blockNumber();
    return -1;
  }

  // A new window at the designed size, with what the store holds.
  void OpenForm() {
    // The assignment builds the new window before it destroys an old one. A test that wants the
    // old window's split stored first, or wants to write the store itself, therefore resets Form
    // before calling this.
    Form = std::make_unique<TFCitemesh>();
    Form->resize(KDesignSize);
    // A QVERIFY failing inside a helper returns from the helper alone. The failure is recorded,
    // but a test that called OpenForm() runs on, whereas a failure during init() makes QTest skip
    // the test function.
    QVERIFY(ShowActive(*Form));
  }

  // Moves the results cursor to the line so that it is scrolled into view, then measures where the
  // line begins. The rectangle has to be taken after the scrolling, since cursorRect() is relative
  // to what the viewport shows at that moment.
  void DoubleClickResultsLine(int line) {
    QPlainTextEdit* results = Form->MResults;
    const QTextBlock block = results->document()->findBlockByNumber(line);
    QTextCursor cursor(block);
    cursor.movePosition(QTextCursor::EndOfBlock);
    results->setTextCursor(cursor);
    results->ensureCursorVisible();
    // Inside the line's first word, as a user aims at it.
    const QRect r = results->cursorRect(QTextCursor(block));
    // The click goes to the viewport, whose coordinates cursorRect() uses, and 3 pixels in from
    // the line's left edge. On an empty line there is no word there, and the selection stays
    // empty.
    QTest::mouseDClick(results->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(r.left() + 3, r.center().y()));
  }

  // The keyboard ways depend on the caret, so the caret is put at the start of the line before the
  // key is sent. The key goes to the results pane directly; a test that wants to know where a
  // user's key would land sends it to QApplication::focusWidget() instead.
  void GoToFinding(int line, TVia via) {
    if (via == TVia::DoubleClick) return DoubleClickResultsLine(line);
    Form->MResults->setFocus();
    Form->MResults->setTextCursor(QTextCursor(Form->MResults->document()->findBlockByNumber(line)));
    if (via == TVia::Return)
      QTest::keyClick(Form->MResults, Qt::Key_Return);
    else
      QTest::keyClick(Form->MResults, Qt::Key_Enter, Qt::KeypadModifier);
  }

  // Gives each mark as x = start and y = end, in units of the input text with the end exclusive,
  // in the order in which the pane holds them. "[3]" at offset 17 gives (17, 20).
  QList<QPoint> Highlighted() const {
    QList<QPoint> spans;
    for (const QTextEdit::ExtraSelection& s : Form->MText->extraSelections())
      spans.append(QPoint(s.cursor.selectionStart(), s.cursor.selectionEnd()));
    return spans;
  }

  // Drags the splitter by the given pixels, down when positive.
  void DragSplitter(int dy) {
    // The splitter is found by its object name, so renaming SPPanes breaks this helper and the
    // tests that look it up themselves.
    QWidget* splitter = Form->findChild<QWidget*>(QStringLiteral("SPPanes"));
    QVERIFY(splitter != nullptr);
    const QPoint at = splitter->rect().center();
    const QPoint global = splitter->mapToGlobal(at);
    // Takes a global position and works out the local one at the moment of sending. The splitter
    // moves during the drag, so a local position computed beforehand would be off by the distance
    // already travelled.
    auto mouse = [splitter](QEvent::Type type, QPoint to, Qt::MouseButton button, Qt::MouseButtons held) {
      QMouseEvent event(type, splitter->mapFromGlobal(to), to, button, held, Qt::NoModifier);
      QApplication::sendEvent(splitter, &event);
    };
    // Qt reports as held the buttons down after the event: the press has the left button both as
    // cause and as held, the moves have no cause but a held button, and the release has a cause
    // and nothing held. With dy = -150 the moves go to -37, -75, -112 and -150, so integer
    // division loses nothing by the last step.
    mouse(QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton);
    // In steps, as a hand moves; the splitter moves under the pointer meanwhile.
    for (int i = 1; i <= 4; ++i) mouse(QEvent::MouseMove, global + QPoint(0, dy * i / 4), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, global + QPoint(0, dy), Qt::LeftButton, Qt::NoButton);
  }

  // The designed layout at the designed size with the boundary between the
  // panes moved by the given pixels (down when positive).
  void ExpectSplit(int moved) {
    // What the input pane gains the results pane loses, and the button and the results caption
    // ride along. With moved = -150 the input is 353 - 150 = 203 high, the button stands at y =
    // 234, and the results start at 274 and are 279 high, still ending at 553. The sums hold at
    // the designed size alone, which is why the size is compared first.
    QCOMPARE(Form->size(), KDesignSize);
    QCOMPARE(Form->MText->geometry(), QRect(8, 24, 769, 353 + moved));
    QCOMPARE(Form->BBCheck->geometry(), QRect(624, 384 + moved, 153, 34));
    // Labels may grow with the desktop font, so just their anchored edge or corner is compared.
    // QRect::bottom() is the last row inside the rectangle, hence the - 1: 408 + 13 - 1 = 420.
    QCOMPARE(Form->LResults->geometry().bottom(), 408 + 13 - 1 + moved);
    QCOMPARE(Form->MResults->geometry(), QRect(8, 424 + moved, 769, 129 - moved));
    QCOMPARE(Form->LText->pos(), QPoint(8, 8));
    QCOMPARE(Form->LWeb->geometry().right(), 680 + 96 - 1);
  }

  // Relative luminance as WCAG defines it: each sRGB channel, from 0 to 1, is made linear before
  // the weighted sum. The weights add up to 1, so black gives 0 and white gives 1.
  static double Luminance(const QColor& c) {
    auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  }

  // The WCAG contrast ratio. The lighter colour goes on top whichever argument it is, so the order
  // does not matter and the result is at least 1: equal colours give 1, black and white give 1.05
  // / 0.05 = 21.
  static double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
  }

  // With nothing selected both numbers are the caret's position, so (2, 2) means a bare caret at
  // offset 2.
  QPoint InputSelection() const {
    const QTextCursor cursor = Form->MText->textCursor();
    return {cursor.selectionStart(), cursor.selectionEnd()};
  }

 private slots:
  void init() {
    // A split stored by an earlier test would move the designed layout.
    {
      const qor::TPlacementKey key = StoreKey();
      // The settings object lives in a block of its own and is gone, its change handed over,
      // before OpenForm() builds the window that reads the store.
      QSettings settings(key.organisation, key.application);
      // Removes the split alone. Anything else the placement holds may stay, as OpenForm() sets
      // the size afterwards.
      settings.remove(key.group + KSplitValue);
    }
    OpenForm();
  }

  // Runs after a failed test too. The old window has to go before the next init(), since its split
  // may be written to the store on the way out and init() must clear it after that.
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
      // A control anchored to both opposite edges stretches, one anchored to the right or bottom
      // edge alone moves, and one held at the left or top alone stays. The results pane is
      // anchored left, right and bottom but not at the top, so it widens and moves down while
      // keeping its height of 129.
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
        {"BOptions", {528, 384, 88, 34}, false, false, true, true},
    };
    const struct {
      const char* Name;
      QSize Size;
    } clients[] = {{"design", KDesignSize}, {"larger", {1100, 800}}, {"smaller", {520, 330}}, {"wider", {1000, 560}}};

    for (const auto& c : clients) {
      // The growth against the designed size, negative for a smaller window. "larger" gives dx =
      // 316 and dy = 240, so the input pane becomes 1085 by 593 and the check button moves to
      // (940, 624). "smaller" gives -264 and -230, leaving the input pane 505 by 123.
      const int dx = c.Size.width() - KDesignSize.width();
      const int dy = c.Size.height() - KDesignSize.height();
      for (const auto& ctl : controls) {
        QRect r = ctl.Design;
        if (ctl.Left && ctl.Right) r.setWidth(r.width() + dx);
        else if (ctl.Right) r.translate(dx, 0);
        // The vertical edges are worked out separately from the horizontal ones, so a control can
        // stretch one way and move the other.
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
    // The window system may apply a new size later, so this waits for it; geometry read too early
    // would still be the old layout.
    QTRY_COMPARE(Form->size(), client);
    auto* widget = Form->findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    // Rides along with the geometry: whatever the size, each control in the table must have a name
    // for assistive technology.
    QVERIFY(!widget->accessibleName().isEmpty());
    const QRect actual = widget->geometry();

    // Two pixels of tolerance for the rounding of layouts. ExpectSplit is stricter and compares
    // the panes exactly.
    auto near = [](int a, int b) { return qAbs(a - b) <= 2; };
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      // A label keeps its anchored corner and at least its designed size,
      // and grows when the desktop font needs more room for its caption.
      const bool rightAnchored = control == QLatin1String("LWeb");
      // Of the three labels in the table, LWeb is the one anchored at the right and LResults the
      // one anchored at the bottom. The flags repeat what the table says, so a change of anchors
      // there has to be made here as well.
      const bool bottomAnchored = control == QLatin1String("LResults");
      QVERIFY2(rightAnchored ? near(actual.right(), expected.right()) : near(actual.left(), expected.left()),
               qPrintable(QStringLiteral("horizontal anchor: %1,%2 %3x%4").arg(actual.x()).arg(actual.y()).arg(actual.width()).arg(actual.height())));
      QVERIFY2(bottomAnchored ? near(actual.bottom(), expected.bottom()) : near(actual.top(), expected.top()),
               "vertical anchor");
      QVERIFY(actual.width() >= expected.width() - 2);
      QVERIFY(actual.height() >= expected.height() - 2);
      // Measured with TextShowMnemonic, so that an ampersand marking a shortcut, or a doubled one,
      // takes the room it takes on screen and not that of the raw text.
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
    // The two captions are bold by their own fonts; the pane must not pick that up.
    QVERIFY(!Form->MText->font().bold());
    QCOMPARE(Form->LText->font().pointSize(), 8);
  }

  void InputPaneHasFocusAndTabWalksTheControls() {
    QCOMPARE(QApplication::focusWidget(), Form->MText);
    // Some text to lose: a Tab typed into the pane, or one replacing text, would show in the
    // comparison at the end.
    Form->MText->setPlainText(QStringLiteral("text"));
    QTest::keyClick(Form->MText, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form->BBCheck));
    QTest::keyClick(Form->BBCheck, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form->BOptions));
    QTest::keyClick(Form->BOptions, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Form->MResults);
    // The link, first in reading order, comes round after the results.
    QTest::keyClick(Form->MResults, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form->LWeb));
    QTest::keyClick(Form->LWeb, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Form->MText);
    // Qt delivers Shift+Tab as Key_Backtab, so the way back is tested with that key. It has to
    // pass the same controls in reverse.
    QTest::keyClick(Form->MText, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form->LWeb));
    QTest::keyClick(Form->LWeb, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), Form->MResults);
    QTest::keyClick(Form->MResults, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form->BOptions));
    QCOMPARE(Form->MText->toPlainText(), QStringLiteral("text"));
    QCOMPARE(Form->MResults->toPlainText(), QString());
  }

  void PastedTabReachesTheInput() {
    // Since the Tab key moves the focus, the clipboard is the way for a tab character to get into
    // the input, and the paste must not turn it into anything else.
    QGuiApplication::clipboard()->setText(QStringLiteral("[1]\tcited"));
    QTest::keyClick(Form->MText, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Form->MText->toPlainText(), QStringLiteral("[1]\tcited"));
  }

  // The input pane pastes text into its document itself, a large text in
  // slices after the one it shows: what it then holds, where its cursor
  // stands, what it shows and what one undo brings back are Qt's own.
  void PasteIsQtsPaste_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<int>("from");  // the selection pasted over
    QTest::addColumn<int>("to");
    QString large;
    // Each line has at least 19 units, so 30000 of them make at least 570000, well over the 256 *
    // 1024 = 262144 above which the pane fills itself in slices.
    for (int i = 0; i < 30000; ++i) large += QStringLiteral("Line %1 cites [%2].\r\n").arg(i).arg(i % 97);
    // The rows' positions refer to "Text [1].", which is 9 units long: 9 to 9 is a caret at its
    // end, 2 to 7 selects "xt [1", and 0 to 9 selects the whole.
    QTest::newRow("at the end") << "more [2]" << 9 << 9;
    QTest::newRow("lines over a selection")
        << QStringLiteral("one\r\ntwo\rthree\u2029four\u2028five\u00A0[6]\n") << 2 << 7;
    QTest::newRow("over everything") << "[1]\tcited" << 0 << 9;
    QTest::newRow("large, at the end") << large << 9 << 9;
    QTest::newRow("large, over a selection") << large + QStringLiteral("and the end") << 2 << 7;
  }

  void PasteIsQtsPaste() {
    QFETCH(QString, pasted);
    QFETCH(int, from);
    QFETCH(int, to);
    // Qt's own pane, as large as the input pane and in its font.
    QPlainTextEdit qts;
    // Font, scroll bar policies and size have to match. They decide how lines wrap and how many
    // fit, and so the scroll range and cursor rectangle compared below.
    qts.setFont(Form->MText->font());
    qts.setVerticalScrollBarPolicy(Form->MText->verticalScrollBarPolicy());
    qts.setHorizontalScrollBarPolicy(Form->MText->horizontalScrollBarPolicy());
    qts.resize(Form->MText->size());
    qts.show();
    // Waits until the pane is really on screen, so that its viewport has its final size before
    // anything is pasted.
    QVERIFY(QTest::qWaitForWindowExposed(&qts));
    // Qt's pane goes first and the input pane last, so that IsFilling() is asked right after the
    // input's own paste, before an event loop can add further slices.
    for (QPlainTextEdit* pane : {&qts, static_cast<QPlainTextEdit*>(Form->MText)}) {
      // setPlainText also clears the undo history. The paste is then the one step there is to
      // undo, and undoing it must lead back to this text.
      pane->setPlainText(QStringLiteral("Text [1]."));
      QTextCursor selection(pane->document());
      // The first setPosition places the anchor and the second, keeping it, the caret. With from
      // equal to to there is no selection and the paste is a plain insertion.
      selection.setPosition(from);
      selection.setPosition(to, QTextCursor::KeepAnchor);
      pane->setTextCursor(selection);
      QGuiApplication::clipboard()->setText(pasted);
      pane->setFocus();
      QTest::keyClick(pane, Qt::Key_V, Qt::ControlModifier);
    }
    // True for the two large rows and false for the others. It proves that the large rows go
    // through the sliced path and the small ones are complete at once.
    QCOMPARE(Form->MText->IsFilling(), pasted.size() > 256 * 1024);
    // Lets the event loop run until the last slice is in. Comparing earlier would set a part of
    // the text against the whole.
    QTRY_VERIFY(!Form->MText->IsFilling());
    QCOMPARE(Form->MText->toPlainText(), qts.toPlainText());
    QCOMPARE(Form->MText->textCursor().position(), qts.textCursor().position());
    QCOMPARE(Form->MText->verticalScrollBar()->maximum(), qts.verticalScrollBar()->maximum());
    QCOMPARE(Form->MText->verticalScrollBar()->value(), qts.verticalScrollBar()->value());
    QCOMPARE(Form->MText->cursorRect(), qts.cursorRect());

    // One undo must take back every slice together. If slices were separate steps, the text after
    // it would still hold part of the paste.
    Form->MText->undo();
    qts.undo();
    QCOMPARE(Form->MText->toPlainText(), QStringLiteral("Text [1]."));
    QCOMPARE(Form->MText->textCursor().selectionStart(), qts.textCursor().selectionStart());
    QCOMPARE(Form->MText->textCursor().selectionEnd(), qts.textCursor().selectionEnd());
  }

  void EnterInsertsLineBreakWithoutChecking() {
    // In a dialog Enter presses the default button, and an auto-default one becomes the default
    // when focused. Both are off, so that Enter stays with the input pane.
    QVERIFY(!Form->BBCheck->isDefault());
    QVERIFY(!Form->BBCheck->autoDefault());
    QTest::keyClicks(Form->MText, QStringLiteral("[1] A."));
    QTest::keyClick(Form->MText, Qt::Key_Return);
    QTest::keyClick(Form->MText, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClicks(Form->MText, QStringLiteral("[2] B."));
    QCOMPARE(Form->MText->toPlainText(), QStringLiteral("[1] A.\n\n[2] B."));
    // An empty pane proves that no check ran, since a check writes at least one line even when it
    // finds no references.
    QCOMPARE(Form->MResults->toPlainText(), QString());
  }

  void CheckButtonShowsReport_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("report");

    QTest::newRow("empty input") << QString() << QStringLiteral("No references found in the input document");
    // Brackets at the start of the last three lines are entries, the others citations. The entries
    // [1], [2], [2] make 2 different references with 1 duplicated; [1], [3], [1] make 3 citations;
    // and the 2 missing are [2], which is never cited, and [3], which has no entry. The last item
    // closes the report with an empty line.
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
    // Text no check wrote, to show that the first press empties the pane as well and not just the
    // second.
    Form->MResults->setPlainText(QStringLiteral("left over from before"));
    Form->MText->setPlainText(input);
    QTest::mouseClick(Form->BBCheck, Qt::LeftButton);
    QCOMPARE(Form->MResults->toPlainText(), report);
    QTest::mouseClick(Form->BBCheck, Qt::LeftButton);
    QCOMPARE(Form->MResults->toPlainText(), report);
  }

  void KeyboardRunsTheCheck_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // The columns hold plain ints, so keys and modifiers are converted here and turned back into
    // Qt's types in the test.
    const int ctrl = int(Qt::ControlModifier);
    const int keypad = int(Qt::KeypadModifier);
    QTest::newRow("Space on the button") << "BBCheck" << int(Qt::Key_Space) << 0;
    QTest::newRow("Enter on the button") << "BBCheck" << int(Qt::Key_Return) << 0;
    QTest::newRow("keypad Enter on the button") << "BBCheck" << int(Qt::Key_Enter) << keypad;
    QTest::newRow("Ctrl+Enter in the input") << "MText" << int(Qt::Key_Return) << ctrl;
    QTest::newRow("Ctrl+keypad Enter in the input") << "MText" << int(Qt::Key_Enter) << (ctrl | keypad);
    QTest::newRow("Ctrl+Enter in the results") << "MResults" << int(Qt::Key_Return) << ctrl;
    QTest::newRow("Ctrl+Enter on the link") << "LWeb" << int(Qt::Key_Return) << ctrl;
  }

  // The button is reached with Tab, as a user gets there; Ctrl+Enter works
  // wherever the focus is and types nothing.
  void KeyboardRunsTheCheck() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    // Matters for the row with the focus on the link: Enter alone opens the home page there, while
    // with Ctrl it must run the check and open nothing.
    TUrlRecorder recorder;
    // An entry without a citation gives a finding, so the test can tell a report on this text from
    // an empty pane.
    const QString input = QStringLiteral("[1] only an entry");
    Form->MText->setPlainText(input);
    if (focus == QLatin1String("BBCheck"))
      QTest::keyClick(Form->MText, Qt::Key_Tab);
    else
      Form->findChild<QWidget*>(focus)->setFocus();
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(Form->MResults->toPlainText().contains(QStringLiteral("[1] - Missing in the main document")));
    // With the focus in the input, a Ctrl+Enter that also reached the editor would add a line
    // break, which this would show.
    QCOMPARE(Form->MText->toPlainText(), input);
    QCOMPARE(recorder.Urls.size(), 0);
  }

  void CtrlASelectsAllInput_data() {
    // The text that comes with the key press differs between platforms: the control character
    // U+0001, nothing, or a capital letter. The rows cover all three, because none of it may end
    // up in the input.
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
    // Starts from a bare caret inside the first line, so that a full selection can have come from
    // the shortcut alone.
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
    // The counterpart of the Ctrl+Alt+A row in CtrlASelectsAllInput_data: key and modifiers are
    // the same, and only the text differs, a printable letter here and U+0001 there. That text is
    // what has to decide. With Ctrl+Shift even a reported "A" still selects all.
    Form->MText->setPlainText(QStringLiteral("x"));
    Form->MText->moveCursor(QTextCursor::End);
    SendKey(Form->MText, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier, QString::fromUtf8("ą"));
    QCOMPARE(Form->MText->toPlainText(), QString::fromUtf8("xą"));
    QVERIFY(!Form->MText->textCursor().hasSelection());
  }

  // Offsets into the checked plain text must be cursor positions of the
  // pane: every document character is one unit of the plain text.
  void PastedTextKeepsOneUnitPerCursorPosition() {
    // Holds one of each thing that could shift offsets: CR LF, a lone CR, the line and paragraph
    // separators, no-break spaces, a tab, U+FDD0, which Qt's documents use as a frame mark, and a
    // character that takes two units.
    QString pasted = QStringLiteral("a\r\nb\rc\nd");
    pasted += QChar(0x2028);
    pasted += QStringLiteral("e");
    pasted += QChar(0x2029);
    pasted += QStringLiteral("f\u00A0[1\u00A02]\tg");
    pasted += QChar(0xFDD0);
    pasted += QString::fromUtf8("h😀i");
    Paste(pasted);

    QTextDocument* document = Form->MText->document();
    const QString plain = Form->MText->toPlainText();
    // A document counts one separator more than its text, the one closing its last block. Here the
    // text has 24 units and the document 25 characters.
    QCOMPARE(plain.size(), document->characterCount() - 1);
    for (int i = 0; i < plain.size(); ++i) {
      // toPlainText() writes the separators as line breaks and no-break spaces as spaces. The
      // stored character gets the same treatment before the comparison, so that a difference means
      // a shifted position.
      QChar stored = document->characterAt(i);
      if (stored == QChar::ParagraphSeparator || stored == QChar::LineSeparator) stored = QLatin1Char('\n');
      if (stored == QChar::Nbsp) stored = QLatin1Char(' ');
      QVERIFY2(plain.at(i) == stored, qPrintable(QStringLiteral("unit %1").arg(i)));
    }
    // CR LF became one break; the lone CR and the frame mark a break each.
    QCOMPARE(plain, QString::fromUtf8("a\nb\nc\nd\ne\nf [1 2]\tg\nh😀i"));
  }

  void FindingLineSelectsItsPlacesInTurn_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("finding");
    QTest::addColumn<int>("via");
    // As many steps are made as places are listed, so a list that ends with its first place again
    // tests the wrapping round.
    QTest::addColumn<QList<QPoint>>("places");  // start, end in the pane

    QString far = QStringLiteral("A [9] b [9].\n");
    for (int i = 0; i < 80; ++i) far += QStringLiteral("Filler line %1 of a long paste.\n").arg(i);
    // "C [9]" has its bracket 2 units in, so the third place starts 2 past the length of what
    // comes before it. The 80 filler lines put it far enough down to need scrolling.
    const int third = static_cast<int>(far.size()) + 2;
    far += QStringLiteral("C [9].\n[1] A.");
    QTest::newRow("double-click, far down, wraps round")
        << far << QStringLiteral("[9] - Missing in the references list") << int(TVia::DoubleClick)
        << QList<QPoint>{{2, 5}, {8, 11}, {third, third + 3}, {2, 5}};
    // The pasted CR LF becomes one unit. "Intro [4]." fills 0 to 9, the break is 10, and "More "
    // runs from 11 to 15, so the second place starts at 16; counting CR LF as two would give 17.
    QTest::newRow("Return, CR LF pasted as one break")
        << QStringLiteral("Intro [4].\r\nMore [4].\r\n[1] A.\r\n") << QStringLiteral("[4] - Missing in the references list")
        << int(TVia::Return) << QList<QPoint>{{6, 9}, {16, 19}, {6, 9}};
    QTest::newRow("keypad Enter, paragraph and line separators")
        << QStringLiteral("a [5]\u2029b [5]\u2028c [5]") << QStringLiteral("[5] - Missing in the references list")
        << int(TVia::KeypadEnter) << QList<QPoint>{{2, 5}, {8, 11}, {14, 17}, {2, 5}};
    // The spelling with a no-break space and the one with a plain space are the same key, so one
    // finding line leads to both.
    QTest::newRow("double-click, no-break spaces before and inside a key")
        << QStringLiteral("x\u00A0[1\u00A02] y [1 2]\n[3] z") << QStringLiteral("[1 2] - Missing in the references list")
        << int(TVia::DoubleClick) << QList<QPoint>{{2, 7}, {10, 15}, {2, 7}};
    // Offsets count UTF-16 units, not characters: the two script letters take 0 to 3 and the space
    // 4, so the key starts at 5. The emoji takes two units as well, which puts the second place at
    // 16.
    QTest::newRow("Return, characters beyond the BMP before a key")
        << QString::fromUtf8("𝒜𝒜 [7] and 😀 [7]") << QStringLiteral("[7] - Missing in the references list")
        << int(TVia::Return) << QList<QPoint>{{5, 8}, {16, 19}, {5, 8}};
    // The check passes over U+001B and U+007F, but they still take a position each in the pane.
    // The second key is at 10 only if both are counted: key to 5, U+001B at 5, space, x, space,
    // U+007F at 9.
    QTest::newRow("double-click, dropped controls before a key")
        << QStringLiteral("x\t[6]\x1b x \x7f[6]") << QStringLiteral("[6] - Missing in the references list")
        << int(TVia::DoubleClick) << QList<QPoint>{{2, 5}, {10, 13}};
    // The citation at 6 is not among the places: a duplicate is about the entries, here at 11 and
    // 18.
    QTest::newRow("keypad Enter, duplicated entry goes to both lines")
        << QStringLiteral("Cited [2].\n[2] B.\n[2] C.") << QStringLiteral("[2] - Duplicated reference")
        << int(TVia::KeypadEnter) << QList<QPoint>{{11, 14}, {18, 21}, {11, 14}};
    // A single place comes round to itself, so the second step selects the same three units again.
    QTest::newRow("double-click, entry never cited")
        << QStringLiteral("Cited [1].\n[1] A.\n[2] B.") << QStringLiteral("[2] - Missing in the main document")
        << int(TVia::DoubleClick) << QList<QPoint>{{18, 21}, {18, 21}};
    // Both spellings are one key, reported as first met, but a place is as long as the spelling
    // found there: 6 units with the composed letter, 7 with the combining accent.
    QTest::newRow("Return, composed and decomposed spellings of one key")
        << QString::fromUtf8("see [Café] and [Cafe\u0301]") << QString::fromUtf8("[Café] - Missing in the references list")
        << int(TVia::Return) << QList<QPoint>{{4, 10}, {15, 22}, {4, 10}};
  }

  void FindingLineSelectsItsPlacesInTurn() {
    QFETCH(QString, pasted);
    QFETCH(QString, finding);
    QFETCH(int, via);
    QFETCH(QList<QPoint>, places);
    Paste(pasted);
    Check();
    const int line = ResultsLine(finding);
    QVERIFY2(line >= 0, qPrintable(Form->MResults->toPlainText()));

    for (int i = 0; i < places.size(); ++i) {
      GoToFinding(line, static_cast<TVia>(via));
      // The focus has to stay in the results, or the next Enter would replace the text just
      // selected in the input.
      QCOMPARE(QApplication::focusWidget(), Form->MResults);
      QCOMPARE(InputSelection(), places[i]);
      const QString selected = Form->MText->textCursor().selectedText();
      QVERIFY2(selected.startsWith(QLatin1Char('[')) && selected.endsWith(QLatin1Char(']')), qPrintable(selected));
      // The caret stands at an end of the selected place, so a caret inside the viewport shows
      // that the pane scrolled to it.
      QVERIFY2(Form->MText->viewport()->rect().contains(Form->MText->cursorRect()), "selection not scrolled into view");
    }
    // The results pane is left as the report made it.
    QCOMPARE(Form->MResults->document()->findBlockByNumber(line).text(), finding);
    QVERIFY(Form->MResults->isReadOnly());

    // Esc takes the user into the input, at the place last shown.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(QApplication::focusWidget(), Form->MText);
    QCOMPARE(InputSelection(), places.last());
  }

  // No key or click that steps through the findings may edit the input: on
  // every finding of the sample, three presses of Enter (on whatever has the
  // focus, as a user's keyboard sends it) or three double-clicks visit the
  // finding's places in turn, round and round, and leave the text as it was.
  void SteppingThroughFindingsNeverEditsTheInput_data() {
    QTest::addColumn<QString>("finding");
    QTest::addColumn<int>("via");
    QTest::addColumn<QList<QPoint>>("places");  // line, column (from 1), as citemesh-check --locations gives them

    const struct {
      const char* Finding;
      QList<QPoint> Places;
    } findings[] = {
        {"[3] - Duplicated reference", {{14, 1}, {18, 1}}},
        {"[12] - Missing in the references list", {{8, 72}}},
        {"[5] - Missing in the main document", {{17, 1}}},
        {"[Smith 2010] - Missing in the references list", {{4, 43}}},
    };
    const struct {
      const char* Name;
      TVia Via;
    } ways[] = {{"Enter", TVia::Return}, {"keypad Enter", TVia::KeypadEnter}, {"double-click", TVia::DoubleClick}};
    // Three ways on four findings make twelve rows, each of which starts with a newly pasted text
    // and a new check.
    for (const auto& way : ways)
      for (const auto& f : findings)
        QTest::addRow("%s on %s", way.Name, f.Finding) << QString::fromUtf8(f.Finding) << int(way.Via) << f.Places;
  }

  void SteppingThroughFindingsNeverEditsTheInput() {
    QFETCH(QString, finding);
    QFETCH(int, via);
    QFETCH(QList<QPoint>, places);
    QFile sample(QStringLiteral(CITEMESH_SAMPLE));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(sample.readAll());
    Paste(text);
    // The places are turned into offsets of the file's text below, which is valid only if the pane
    // holds exactly that text. A sample with CR LF or no-break spaces would fail here first.
    QCOMPARE(Form->MText->toPlainText(), text);
    Check();
    const int line = ResultsLine(finding);
    QVERIFY2(line >= 0, qPrintable(Form->MResults->toPlainText()));
    // The part before " - " is the key with its brackets, as in "[Smith 2010]". Its length gives
    // the end of the expected selection.
    const QString key = finding.section(QStringLiteral(" - "), 0, 0);

    // Offsets at which lines begin, the first being 0 and each further one following a line break.
    // Line n of the sample starts at item n - 1.
    QList<int> lineStarts{0};
    for (int i = 0; i < text.size(); ++i)
      if (text.at(i) == QLatin1Char('\n')) lineStarts.append(i + 1);

    Form->MResults->setFocus();
    Form->MResults->setTextCursor(QTextCursor(Form->MResults->document()->findBlockByNumber(line)));
    for (int step = 0; step < 3; ++step) {
      if (static_cast<TVia>(via) == TVia::DoubleClick) {
        DoubleClickResultsLine(line);
      } else {
        const bool keypad = static_cast<TVia>(via) == TVia::KeypadEnter;
        // Sent to whatever has the focus rather than to the results pane. Had a step moved the
        // focus into the input, this Enter would replace the selected place, and the text
        // comparison below would catch it.
        QTest::keyClick(QApplication::focusWidget(), keypad ? Qt::Key_Enter : Qt::Key_Return,
                        keypad ? Qt::KeypadModifier : Qt::NoModifier);
      }
      QCOMPARE(Form->MText->toPlainText(), text);
      // Wraps with the number of places: two places are visited as first, second, first in the
      // three steps, a single one three times.
      const QPoint place = places.at(step % places.size());
      const int start = lineStarts.at(place.x() - 1) + place.y() - 1;
      QCOMPARE(InputSelection(), QPoint(start, start + static_cast<int>(key.size())));
      QCOMPARE(Form->MText->textCursor().selectedText(), key);
      QVERIFY2(Form->MText->viewport()->rect().contains(Form->MText->cursorRect()), "place not scrolled into view");
      // The next key still reaches the results, never the input.
      QCOMPARE(QApplication::focusWidget(), Form->MResults);
    }
    QCOMPARE(Form->MResults->toPlainText().section(QLatin1Char('\n'), line, line), finding);
  }

  // Each line keeps its own turn; another line starts at its first place.
  void EachFindingLineKeepsItsOwnTurn() {
    Paste(QStringLiteral("Text [a] x [b] y [a] z [b] w [a]"));
    Check();
    const int a = ResultsLine(QStringLiteral("[a] - Missing in the references list"));
    const int b = ResultsLine(QStringLiteral("[b] - Missing in the references list"));
    QVERIFY(a >= 0 && b >= 0);
    // The steps mix two lines. [a] goes through 5, 17, 29 and back to 5, and [b] through 11, 23
    // and back to 11, each going on from where it stopped although the other came in between.
    const struct {
      int Line;
      QPoint Place;
    } steps[] = {{a, {5, 8}}, {a, {17, 20}}, {b, {11, 14}}, {a, {29, 32}}, {b, {23, 26}}, {a, {5, 8}}, {b, {11, 14}}};
    for (const auto& step : steps) {
      DoubleClickResultsLine(step.Line);
      QCOMPARE(InputSelection(), step.Place);
    }
  }

  void OtherResultsLinesKeepWordSelection_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("word");
    const QString findings = QStringLiteral("Seen [3] here.\n[1] A.");
    QTest::newRow("count line") << findings << 0 << QStringLiteral("The");
    QTest::newRow("empty line after the counts") << findings << 4 << QString();
    QTest::newRow("last empty line") << findings << 7 << QString();
    QTest::newRow("all-match line") << QStringLiteral("See [1].\n[1] A.") << 5 << QStringLiteral("All");
    QTest::newRow("no-references line") << QStringLiteral("nothing cited") << 0 << QStringLiteral("No");
  }

  void OtherResultsLinesKeepWordSelection() {
    QFETCH(QString, pasted);
    QFETCH(int, line);
    QFETCH(QString, word);
    Paste(pasted);
    Check();
    QVERIFY(line < Form->MResults->blockCount());
    QTextCursor caret(Form->MText->document());
    // A known bare caret away from the start. If a line that is no finding moved the input's
    // selection, it would no longer be (2, 2).
    caret.setPosition(2);
    Form->MText->setTextCursor(caret);

    DoubleClickResultsLine(line);
    QCOMPARE(InputSelection(), QPoint(2, 2));
    QCOMPARE(QApplication::focusWidget(), Form->MResults);
    QCOMPARE(Form->MResults->textCursor().selectedText(), word);

    // The same line by keyboard: Return must neither move the input's caret nor take the focus
    // along.
    GoToFinding(line, TVia::Return);
    QCOMPARE(QApplication::focusWidget(), Form->MResults);
    QCOMPARE(InputSelection(), QPoint(2, 2));
  }

  void HighlightsFollowTheThemeColours_data() {
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("highlight");
    QTest::newRow("light theme") << QColor(255, 255, 255) << QColor(48, 140, 198);
    QTest::newRow("dark theme") << QColor(30, 30, 30) << QColor(42, 130, 218);
  }

  void HighlightsFollowTheThemeColours() {
    QFETCH(QColor, base);
    QFETCH(QColor, highlight);
    // [3] stands at 17, and the two entries of [2] at 39 and 46. [1], at 9, 27 and 32, matches and
    // gets no mark. [2] has two findings, duplicated and uncited, yet each of its places is marked
    // once.
    Paste(QStringLiteral("As shown [1] and [3]. Also [1].\n[1] A.\n[2] B.\n[2] C."));
    Check();
    // The missing citation and both lines of the duplicated, uncited entry.
    QCOMPARE(Highlighted(), (QList<QPoint>{{17, 20}, {39, 42}, {46, 49}}));

    // Switching themes recolours what is marked.
    QPalette palette = Form->MText->palette();
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Highlight, highlight);
    // The palette is set on the pane itself after the check, so the marks have to be recoloured by
    // the palette change and not by a new check.
    Form->MText->setPalette(palette);
    const QList<QTextEdit::ExtraSelection> marks = Form->MText->extraSelections();
    QCOMPARE(marks.size(), 3);
    for (const QTextEdit::ExtraSelection& mark : marks) {
      const QColor c = mark.format.background().color();
      QVERIFY(c != base && c != highlight);
      // The bounds may come in either order, as the highlight is darker than the base in the light
      // theme and lighter in the dark one.
      auto between = [](int v, int a, int b) { return v >= qMin(a, b) && v <= qMax(a, b); };
      QVERIFY2(between(c.red(), base.red(), highlight.red()) && between(c.green(), base.green(), highlight.green()) &&
                   between(c.blue(), base.blue(), highlight.blue()),
               qPrintable(c.name()));
      // Nearer the background than the selection colour: a quiet mark.
      const int fromBase = qAbs(c.red() - base.red()) + qAbs(c.green() - base.green()) + qAbs(c.blue() - base.blue());
      // Distances are sums over the three channels. In the light theme the two colours are 207 +
      // 115 + 57 = 379 apart, so a mark lying between them has to be within 189 of the base.
      const int fromMark = qAbs(c.red() - highlight.red()) + qAbs(c.green() - highlight.green()) +
                           qAbs(c.blue() - highlight.blue());
      QVERIFY(fromBase < fromMark);
    }
  }

  // Only what is on screen is marked; scrolling brings the marks along.
  void HighlightsCoverTheVisibleLinesOnly() {
    QString pasted;
    constexpr int kLines = 3000;
    for (int i = 0; i < kLines; ++i) pasted += QStringLiteral("Line %1 cites [k%1].\n").arg(i, 4, 10, QLatin1Char('0'));
    Paste(pasted);
    // The paste leaves the caret and the view at the end; the test needs the first lines on screen
    // when the check marks them.
    Form->MText->moveCursor(QTextCursor::Start);
    Check();
    const auto placeOfLine = [](int i) { return QPoint(25 * i + 16, 25 * i + 23); };

    QList<QPoint> marks = Highlighted();
    QVERIFY(!marks.isEmpty() && marks.size() < 100);
    QCOMPARE(marks.first(), placeOfLine(0));
    for (const QPoint& mark : marks) QVERIFY(Form->MText->document()->findBlock(mark.x()).isVisible());

    Form->MText->verticalScrollBar()->setValue(Form->MText->verticalScrollBar()->maximum());
    // Waits, since the marks may be renewed only once the scrolling has been dealt with.
    QTRY_VERIFY(Highlighted().contains(placeOfLine(kLines - 1)));
    QVERIFY(!Highlighted().contains(placeOfLine(0)));
    QVERIFY(Highlighted().size() < 100);
  }

  void EditingTheInputEndsLocating_data() {
    QTest::addColumn<int>("edit");
    QTest::newRow("typing a letter") << 0;
    QTest::newRow("Backspace") << 1;
    QTest::newRow("typing over a located place") << 2;
    QTest::newRow("pasting") << 3;
    QTest::newRow("replacing the text") << 4;
  }

  void EditingTheInputEndsLocating() {
    QFETCH(int, edit);
    const QString document = QStringLiteral("Seen [3] here and [3] there.\n[1] A.");
    Paste(document);
    Check();
    const int line = ResultsLine(QStringLiteral("[3] - Missing in the references list"));
    QVERIFY(line >= 0);
    QVERIFY(!Form->MText->extraSelections().isEmpty());
    const QString report = Form->MResults->toPlainText();

    // Looking around changes nothing.
    Form->MText->moveCursor(QTextCursor::End);
    Form->MText->verticalScrollBar()->setValue(0);
    // Moving the caret and scrolling are not edits. Offsets into the checked text are still right,
    // so marks and finding lines stay in use.
    QVERIFY(Form->IsLocating());
    QVERIFY(!Form->MText->extraSelections().isEmpty());

    Form->MText->setFocus();
    switch (edit) {
      case 0: QTest::keyClick(Form->MText, Qt::Key_X); break;
      case 1: QTest::keyClick(Form->MText, Qt::Key_Backspace); break;
      case 2:
        // Selects a place by way of its finding line and then types over it, so the edit begins
        // with the removal of text that is itself marked.
        GoToFinding(line, TVia::DoubleClick);
        QTest::keyClicks(Form->MText, QStringLiteral("[4]"));
        break;
      case 3: Paste(QStringLiteral(" more")); break;
      // The very same text again: it is the change that ends the locating, whatever the new text
      // is, because nothing compares it with what was checked.
      case 4: Form->MText->setPlainText(document); break;
    }
    QVERIFY(Form->MText->extraSelections().isEmpty());
    QVERIFY(!Form->IsLocating());
    QCOMPARE(Form->MResults->toPlainText(), report);

    // The finding line is plain text again until the next check.
    const QPoint before = InputSelection();
    DoubleClickResultsLine(line);
    QCOMPARE(InputSelection(), before);
    QCOMPARE(QApplication::focusWidget(), Form->MResults);
    // Without locating, a double-click is the editor's own and selects the word under the pointer,
    // the 3 in "[3]".
    QCOMPARE(Form->MResults->textCursor().selectedText(), QStringLiteral("3"));
    GoToFinding(line, TVia::Return);
    QCOMPARE(QApplication::focusWidget(), Form->MResults);

    Check();
    QVERIFY(Form->IsLocating());
    QVERIFY(!Form->MText->extraSelections().isEmpty());
  }

  // Replacing the whole text, as opening a file does, clears the document
  // first and tells of the change in the middle of that; marks let go then
  // stayed in the document's list of cursors, to be written to when it went.
  void ReplacingTheTextWhileMarkedLeavesTheDocumentSound() {
    // 20000 citations of a key without an entry, all on one line, so that the text is full of
    // places to mark.
    const QString cited = QStringLiteral("x ") + QStringLiteral("[k] ").repeated(20000);
    for (int round = 0; round < 3; ++round) {
      Form->MText->setPlainText(cited);
      Check();
      QVERIFY(!Form->MText->extraSelections().isEmpty());
      Form->MText->setPlainText(QString());
      QVERIFY(Form->MText->extraSelections().isEmpty());
      QVERIFY(!Form->IsLocating());
      // Destroys the window within the round: a mark left in the document's list would do its harm
      // when the document goes. The window opened next serves the following round, and after the
      // last one is left for cleanup().
      Form.reset();
      OpenForm();
    }
  }

  void ResultsRefuseTypingButCopy() {
    Form->MText->setPlainText(QStringLiteral("[7] cited nowhere"));
    QTest::mouseClick(Form->BBCheck, Qt::LeftButton);
    const QString report = Form->MResults->toPlainText();
    QVERIFY(report.contains(QStringLiteral("[7] - Missing in the main document")));

    Form->MResults->setFocus();
    // Something to paste, so that the Ctrl+V below is refused by the pane and does not fail merely
    // for want of text.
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
    // The copy has to equal the report with its line breaks, although a selection's own text uses
    // U+2029 between paragraphs.
    QCOMPARE(QGuiApplication::clipboard()->text(), report);

    // Mouse selection: drag across the start of the first line (outside any
    // selection, where a press would start dragging the selected text).
    QTest::keyClick(Form->MResults, Qt::Key_End, Qt::ControlModifier);
    QWidget* viewport = Form->MResults->viewport();
    // A cursor made from the document stands at its start, so this is where the first line begins
    // in the viewport.
    const QRect first = Form->MResults->cursorRect(QTextCursor(Form->MResults->document()));
    const QPoint from(first.left() + 1, first.center().y());
    const QPoint to = from + QPoint(60, 0);
    // Drags by hand as DragSplitter does, but the viewport stays where it is, so local positions
    // can be used throughout.
    auto mouse = [viewport](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
      QMouseEvent event(type, at, viewport->mapToGlobal(at), button, held, Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    };
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    const QString dragged = Form->MResults->textCursor().selectedText();
    // How many letters 60 pixels cover depends on the font, so the test asks for some beginning of
    // the report and no exact text.
    QVERIFY2(!dragged.isEmpty() && report.startsWith(dragged), qPrintable(dragged));
  }

  void UnpairedSurrogateShowsErrorAndKeepsResults_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("message");
    // A lone surrogate is appended as a single unit because a literal cannot spell one. "[1] ok "
    // fills the indices 0 to 6, so the surrogate is at 7 and the message, which counts from 1,
    // says 8; after "ab" it is 3.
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
    // Makes sure that the pane hands the lone surrogate on as it is. If it replaced it, the check
    // would have nothing to refuse.
    QCOMPARE(Form->MText->toPlainText(), input);
    TSeenBox seen;
    // Arranged before the click, since the box comes up while the click is still being handled.
    CloseNextMessageBox(seen);
    QTest::mouseClick(Form->BBCheck, Qt::LeftButton);
    QVERIFY(seen.Seen);
    QCOMPARE(seen.Title, QStringLiteral("Citemesh"));
    QCOMPARE(seen.Icon, QMessageBox::Critical);
    QCOMPARE(seen.Text, message);
    // The failed check must leave the earlier report standing: the results are replaced only once
    // there is a new report.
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

    // Shows that the window still works after the exception. The input is empty, so the report is
    // the single no-references line.
    QTest::mouseClick(Form->BBCheck, Qt::LeftButton);
    QCOMPARE(Form->MResults->toPlainText(), QStringLiteral("No references found in the input document"));
  }

  void LinkOpensHomePage() {
    TUrlRecorder recorder;

    QCOMPARE(Form->LWeb->text(), qor::HomePageAddress());
    QCOMPARE(Form->LWeb->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(Form->LWeb->alignment() & Qt::AlignRight);

    // A right click must not open the page. It comes first, so that the count of 1 below belongs
    // to the left click alone.
    QTest::mouseClick(Form->LWeb, Qt::RightButton);
    QCOMPARE(recorder.Urls.size(), 0);
    QTest::mouseClick(Form->LWeb, Qt::LeftButton);

    QCOMPARE(recorder.Urls.size(), 1);
    QCOMPARE(recorder.Urls.first(), QUrl(qor::HomePageAddress()));
  }

  void LinkOpensFromTheKeyboard_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true;
    QTest::newRow("Space") << int(Qt::Key_Space) << 0 << true;
    QTest::newRow("a letter") << int(Qt::Key_A) << 0 << false;
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false;
  }

  void LinkOpensFromTheKeyboard() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, opens);
    TUrlRecorder recorder;
    // Taken while the input has the focus, for comparison with the picture after Tab has moved it
    // to the link.
    const QImage unfocused = Form->LWeb->grab().toImage();
    Form->MResults->setFocus();
    QTest::keyClick(Form->MResults, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Form->LWeb));
    // Where the focus is must show.
    QVERIFY(Form->LWeb->grab().toImage() != unfocused);

    QTest::keyClick(Form->LWeb, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Shift+Enter and a letter must leave the list empty, so the link reacts to unmodified Enter,
    // keypad Enter and Space and not to just any key.
    QCOMPARE(recorder.Urls.size(), opens ? 1 : 0);
    if (opens) QCOMPARE(recorder.Urls.first(), QUrl(qor::HomePageAddress()));
    QCOMPARE(Form->MResults->toPlainText(), QString());
  }

  void ControlsAnnounceTheirVisibleText_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("shown");  // the caption the user sees: its own, or its label's
    const QString input = QStringLiteral("Input document (use Copy & Paste)");
    // A pane has no caption of its own, so the label and the pane it describes share the expected
    // text.
    QTest::newRow("input label") << "LText" << int(QAccessible::StaticText) << input;
    QTest::newRow("input pane") << "MText" << int(QAccessible::EditableText) << input;
    QTest::newRow("button") << "BBCheck" << int(QAccessible::Button) << QStringLiteral("Citemesh");
    QTest::newRow("options button") << "BOptions" << int(QAccessible::Button) << QStringLiteral("Options…");
    QTest::newRow("results label") << "LResults" << int(QAccessible::StaticText) << QStringLiteral("Results");
    QTest::newRow("results pane") << "MResults" << int(QAccessible::EditableText) << QStringLiteral("Results");
    QTest::newRow("home-page link") << "LWeb" << int(QAccessible::Link) << qor::HomePageAddress();
    // The empty name stands for the window itself, as the test takes Form when there is no control
    // name to look up.
    QTest::newRow("window") << "" << int(QAccessible::Window) << QStringLiteral("Citemesh 1.0");
  }

  // Voice-control users say what they see; the window is a window, not a filler.
  void ControlsAnnounceTheirVisibleText() {
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, shown);
    QWidget* widget = control.isEmpty() ? Form.get() : Form->findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      // Brings the raw caption to what the rows list: a doubled ampersand is drawn as one, and a
      // closing colon is left out, so "Results:" is compared as "Results".
      QString caption = label->text().replace(QLatin1String("&&"), QLatin1String("&"));
      if (caption.endsWith(QLatin1Char(':'))) caption.chop(1);
      QCOMPARE(caption, shown);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      QCOMPARE(button->text(), shown);
    }
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(accessible != nullptr);
    QCOMPARE(int(accessible->role()), role);
    const QString name = accessible->text(QAccessible::Name);
    // The announced name may say more than the caption, and in another case, but has to contain
    // the visible words.
    QVERIFY2(name.contains(shown, Qt::CaseInsensitive), qPrintable(name));
  }

  void LinkActsForAssistiveTechnology() {
    TUrlRecorder recorder;
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(Form->LWeb);
    QVERIFY(link != nullptr);
    QVERIFY(link->state().focusable);
    QAccessibleActionInterface* actions = link->actionInterface();
    QVERIFY(actions != nullptr);
    QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    // Pressing through the accessibility interface must do what a click does: open the one
    // address, once.
    QCOMPARE(recorder.Urls, QList<QUrl>{QUrl(qor::HomePageAddress())});
  }

  void LinkColourIsReadable_data() {
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("link");
    QTest::addColumn<bool>("keptAsIs");
    // Contrast is about 7.5 here, above the required 4.5, so the theme's colour must come out
    // untouched.
    QTest::newRow("light theme, blue link") << QColor(0xef, 0xef, 0xef) << QColor(0, 0, 255) << true;
    QTest::newRow("dark theme, link of its own") << QColor(0x2a, 0x2a, 0x2a) << QColor(0x8a, 0xb4, 0xf8) << true;
    QTest::newRow("dark theme, dark blue link") << QColor(0x35, 0x35, 0x35) << QColor(0, 0, 255) << false;
    QTest::newRow("GTK Adwaita dark") << QColor(0x32, 0x32, 0x32) << QColor(0x30, 0x8c, 0xc6) << false;
    QTest::newRow("light theme, pale link") << QColor(0xff, 0xff, 0xff) << QColor(0x8a, 0xb4, 0xf8) << false;
    // On this grey even white reaches just under 4 to 1, while black reaches about 5.3. The link
    // can be made readable only by darkening it, though a rule that goes by "dark window, so
    // lighten" might try the other way.
    QTest::newRow("mid-grey window") << QColor(0x80, 0x80, 0x80) << QColor(0x30, 0x8c, 0xc6) << false;
  }

  // The theme's link colour, lightened or darkened only as far as it needs
  // to stand out 4.5:1 from the window.
  void LinkColourIsReadable() {
    QFETCH(QColor, window);
    QFETCH(QColor, link);
    QFETCH(bool, keptAsIs);
    QPalette palette = Form->palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Link, link);
    // Set on the window after it is shown, as a change of theme would be; the link has to work out
    // its colour again from the palette it inherits.
    Form->setPalette(palette);
    const QColor shown = Form->LWeb->palette().color(QPalette::WindowText);
    const double contrast = Contrast(shown, window);
    QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3").arg(shown.name(), window.name()).arg(contrast)));
    if (keptAsIs) {
      QCOMPARE(shown, link);
    } else {
      // An upper bound as well: going straight to white or black would pass 4.5 but lose the
      // theme's colour. The hue may drift by 12 degrees, which leaves room for rounding.
      QVERIFY2(contrast < 5.0, qPrintable(QStringLiteral("%1: more than needed").arg(shown.name())));
      QVERIFY2(qAbs(shown.hslHue() - link.hslHue()) <= 12, qPrintable(shown.name()));
    }
    // Painted in that colour, and when the window is inactive too.
    QCOMPARE(Form->LWeb->palette().color(QPalette::Inactive, QPalette::WindowText), shown);
    // The palette alone does not prove what is drawn, so at least one pixel of the picture must
    // have exactly this colour; smoothed edges of letters are mixtures and do not count.
    const QImage image = Form->LWeb->grab().toImage();
    bool painted = false;
    for (int y = 0; y < image.height() && !painted; ++y)
      for (int x = 0; x < image.width() && !painted; ++x) painted = image.pixelColor(x, y).rgb() == shown.rgb();
    QVERIFY(painted);
  }

  void ReportSaysWhenItIsOutOfDate_data() {
    QTest::addColumn<int>("edit");
    QTest::newRow("typing a letter") << 0;
    QTest::newRow("Backspace") << 1;
    QTest::newRow("pasting") << 2;
    QTest::newRow("replacing the text") << 3;
  }

  void ReportSaysWhenItIsOutOfDate() {
    QFETCH(int, edit);
    Paste(QStringLiteral("Seen [3] here.\n[1] A."));
    Check();
    const QString report = Form->MResults->toPlainText();
    // The colours of a current report, kept to compare with the greyed ones and to see them come
    // back after the next check.
    const QColor text = Form->MResults->palette().color(QPalette::Text);
    const QColor base = Form->MResults->palette().color(QPalette::Base);
    QCOMPARE(QAccessible::queryAccessibleInterface(Form->MResults)->text(QAccessible::Name), QStringLiteral("Results"));
    QVERIFY(Form->MResults->toolTip().isEmpty());

    Form->MText->setFocus();
    switch (edit) {
      case 0: QTest::keyClick(Form->MText, Qt::Key_X); break;
      case 1: QTest::keyClick(Form->MText, Qt::Key_Backspace); break;
      case 2: Paste(QStringLiteral(" more")); break;
      case 3: Form->MText->setPlainText(QStringLiteral("Other [1].\n[1] A.")); break;
    }
    // Greyed, yet still readable; said in a tooltip and to screen readers.
    const QColor stale = Form->MResults->palette().color(QPalette::Text);
    QVERIFY2(stale != text, qPrintable(stale.name()));
    // Two bounds on the grey: fainter than the normal text, so that it shows, and at least 4.5:1,
    // so that it can still be read.
    QVERIFY(Contrast(stale, base) < Contrast(text, base));
    QVERIFY(Contrast(stale, base) >= 4.5);
    for (QWidget* w : {static_cast<QWidget*>(Form->MResults), static_cast<QWidget*>(Form->LResults)})
      QVERIFY2(w->toolTip().contains(QStringLiteral("earlier")), qPrintable(w->toolTip()));
    QAccessibleInterface* pane = QAccessible::queryAccessibleInterface(Form->MResults);
    QVERIFY(pane->text(QAccessible::Name).contains(QStringLiteral("Results")));
    QVERIFY(pane->text(QAccessible::Name).contains(QStringLiteral("out of date")));
    QVERIFY(!pane->text(QAccessible::Description).isEmpty());
    QCOMPARE(QAccessible::queryAccessibleInterface(Form->LResults)->text(QAccessible::Name), QStringLiteral("Results"));

    // The captions, the report and what is copied stay as they were.
    QCOMPARE(Form->LResults->text(), QStringLiteral("Results:"));
    QCOMPARE(Form->MResults->toPlainText(), report);
    Form->MResults->setFocus();
    QTest::keyClick(Form->MResults, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Form->MResults, Qt::Key_C, Qt::ControlModifier);
    // The copied text must carry no trace of the out-of-date notice, which lives in the palette,
    // the tooltips and the accessible texts.
    QCOMPARE(QGuiApplication::clipboard()->text(), report);

    // The next check brings it up to date.
    Check();
    QCOMPARE(Form->MResults->palette().color(QPalette::Text), text);
    QVERIFY(Form->MResults->toolTip().isEmpty());
    QVERIFY(Form->LResults->toolTip().isEmpty());
    // The interface obtained before the check is asked again, so the name has to be worked out
    // anew and not kept from the first time.
    QCOMPARE(pane->text(QAccessible::Name), QStringLiteral("Results"));
  }

  // Editing before any check, or a check that fails, says nothing new.
  void OnlyAShownReportGoesOutOfDate() {
    const QColor text = Form->MResults->palette().color(QPalette::Text);
    // There is no report yet, so typing has nothing to make out of date, and the empty pane keeps
    // its colour and has no tooltip.
    QTest::keyClicks(Form->MText, QStringLiteral("[1] A."));
    QCOMPARE(Form->MResults->palette().color(QPalette::Text), text);
    QVERIFY(Form->MResults->toolTip().isEmpty());

    Check();
    QString broken = QStringLiteral("[1] A. ");
    broken.append(QChar(0xD800));
    // This edit is what makes the report of "[1] A." out of date. The check that follows fails on
    // the lone surrogate, and as the old report stays, so must its greying and tooltip.
    Form->MText->setPlainText(broken);
    TSeenBox seen;
    CloseNextMessageBox(seen);
    Check();
    QVERIFY(seen.Seen);
    QVERIFY(!Form->MResults->toolTip().isEmpty());
    QVERIFY(Form->MResults->palette().color(QPalette::Text) != text);
  }

  void SplitterStartsAtTheDesignedLayout() {
    QWidget* splitter = Form->findChild<QWidget*>(QStringLiteral("SPPanes"));
    QVERIFY(splitter != nullptr);
    const QRect r = splitter->geometry();
    // In the gap between the input pane and the button row, as wide as the panes.
    QVERIFY2(r.top() >= Form->MText->geometry().bottom() + 1 && r.bottom() < Form->BBCheck->y(),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
    // The input pane ends at 24 + 353 = 377 and the button begins at 384, so there are 7 rows for
    // the splitter, and at least 5 must be usable as a handle.
    QVERIFY(r.height() >= 5);
    QCOMPARE(r.left(), Form->MText->x());
    QCOMPARE(r.right(), Form->MText->geometry().right());
    QCOMPARE(splitter->cursor().shape(), Qt::SplitVCursor);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(splitter);
    QCOMPARE(accessible->role(), QAccessible::Separator);
    QVERIFY(!accessible->text(QAccessible::Name).isEmpty());
    // A value interface lets assistive technology read where the boundary stands.
    QVERIFY(accessible->valueInterface() != nullptr);
  }

  void SplitterGivesTheReportRoom_data() {
    QTest::addColumn<int>("drag");      // pixels down; up is negative
    QTest::addColumn<int>("expected");  // how far the boundary moved
    QTest::newRow("up") << -150 << -150;
    QTest::newRow("down a little") << 40 << 40;
    // The limits follow from KMinPane: up by at most 353 - 48 = 305, down by at most 129 - 48 =
    // 81. A drag beyond that stops at the limit.
    QTest::newRow("up past the top") << -1000 << -(353 - KMinPane);
    QTest::newRow("down past the bottom") << 1000 << 129 - KMinPane;
  }

  void SplitterGivesTheReportRoom() {
    QFETCH(int, drag);
    QFETCH(int, expected);
    Paste(QStringLiteral("Seen [3] here.\n[1] A."));
    Check();
    const QString report = Form->MResults->toPlainText();
    DragSplitter(drag);
    ExpectSplit(expected);
    // Only the boundary moved: the text and the report are as they were.
    QCOMPARE(Form->MResults->toPlainText(), report);
    QVERIFY(Form->IsLocating());

    // The results keep their height as the window grows; the input takes the rest.
    Form->resize(1000, 760);
    QTRY_COMPARE(Form->size(), QSize(1000, 760));
    // After a drag of -150 the results are 279 high and stay so in the larger window, while the
    // input gets the 760 - 560 = 200 new rows: 353 + 200 - 150 = 403.
    QCOMPARE(Form->MResults->height(), 129 - expected);
    QCOMPARE(Form->MResults->geometry().bottom(), 760 - 8);
    QCOMPARE(Form->MText->height(), 353 + 200 + expected);
  }

  // Shrinking the window never squeezes a pane to nothing; growing it again
  // gives back the split the user chose.
  void SplitterKeepsBothPanesInASmallWindow() {
    DragSplitter(-200);
    ExpectSplit(-200);
    // The smallest window has no room for the chosen 329 rows of results, so the layout has to
    // squeeze them without forgetting the choice.
    Form->resize(Form->minimumSize());
    QTRY_COMPARE(Form->size(), Form->minimumSize());
    QVERIFY(Form->MText->height() >= KMinPane);
    QVERIFY(Form->MResults->height() >= KMinPane);
    QVERIFY(Form->MText->geometry().bottom() < Form->BBCheck->y());
    Form->resize(KDesignSize);
    QTRY_COMPARE(Form->size(), KDesignSize);
    ExpectSplit(-200);
  }

  void SplitterMovesFromTheKeyboard() {
    QWidget* splitter = Form->findChild<QWidget*>(QStringLiteral("SPPanes"));
    QVERIFY(splitter != nullptr);
    Form->MText->setPlainText(QStringLiteral("text"));
    const QImage unfocused = splitter->grab().toImage();
    QTest::keyClick(Form->MText, Qt::Key_F8);
    QCOMPARE(QApplication::focusWidget(), splitter);
    QVERIFY2(splitter->grab().toImage() != unfocused, "the focus does not show");
    QTest::keyClick(splitter, Qt::Key_Up);
    // The size of a step is measured from the first press and not written down here, so it may
    // change freely; the rest of the test requires that Up and Down move by the same amount and
    // Page Up by five times as much.
    const int step = Form->MResults->height() - 129;
    QVERIFY(step > 0);
    QTest::keyClick(splitter, Qt::Key_Up);
    ExpectSplit(-2 * step);
    QTest::keyClick(splitter, Qt::Key_Down);
    ExpectSplit(-step);
    QTest::keyClick(splitter, Qt::Key_Home);
    ExpectSplit(-(353 - KMinPane));
    QTest::keyClick(splitter, Qt::Key_End);
    ExpectSplit(129 - KMinPane);
    // Enter puts the focus back where it came from; the keys typed nothing.
    QTest::keyClick(splitter, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), Form->MText);
    QCOMPARE(Form->MText->toPlainText(), QStringLiteral("text"));
    ExpectSplit(129 - KMinPane);

    // Esc does too, and puts the boundary back where it was.
    Form->MResults->setFocus();
    QTest::keyClick(Form->MResults, Qt::Key_F8);
    QCOMPARE(QApplication::focusWidget(), splitter);
    QTest::keyClick(splitter, Qt::Key_PageUp);
    ExpectSplit(129 - KMinPane - 5 * step);
    // The boundary returns to where it was when F8 gave the splitter the focus, at the bottom
    // limit of 81, and the focus goes to the results pane it came from.
    QTest::keyClick(splitter, Qt::Key_Escape);
    ExpectSplit(129 - KMinPane);
    QCOMPARE(QApplication::focusWidget(), Form->MResults);
  }

  void SplitterPositionIsKeptWithThePlacement() {
    DragSplitter(-120);
    // The window has to be gone before the store is read: by then at the latest the split must
    // have been written.
    Form.reset();
    const qor::TPlacementKey key = StoreKey();
    {
      QSettings settings(key.organisation, key.application);
      QCOMPARE(settings.value(key.group + KSplitValue).toInt(), 129 + 120);
    }
    OpenForm();
    ExpectSplit(-120);
  }

  void BrokenStoredSplitIsIgnored_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("text") << QVariant(QStringLiteral("tall")) << 0;
    // The rows with 0 expect the designed layout: a value that is no whole number, not positive or
    // too large for an int is dropped, not rounded or cut down.
    QTest::newRow("fraction") << QVariant(QStringLiteral("150.5")) << 0;
    QTest::newRow("zero") << QVariant(0) << 0;
    QTest::newRow("negative") << QVariant(-40) << 0;
    QTest::newRow("beyond 32 bits") << QVariant(QStringLiteral("99999999999")) << 0;
    // A valid number, just too large for the window. It is held to the limit and not ignored: the
    // results get 129 + 305 = 434 rows and the input keeps its 48.
    QTest::newRow("taller than the window") << QVariant(5000) << -(353 - KMinPane);
  }

  void BrokenStoredSplitIsIgnored() {
    QFETCH(QVariant, stored);
    QFETCH(int, expected);
    // The window that init() opened goes first, so that it cannot write its own split over the
    // broken value.
    Form.reset();
    const qor::TPlacementKey key = StoreKey();
    {
      QSettings settings(key.organisation, key.application);
      settings.setValue(key.group + KSplitValue, stored);
    }
    OpenForm();
    ExpectSplit(expected);
  }

  void ButtonShowsTickBesideBoldCaption() {
    TBitBtn* button = Form->BBCheck;
    QCOMPARE(button->text(), QStringLiteral("Citemesh"));
    QVERIFY(button->font().bold());
    QCOMPARE(button->iconSize(), QSize(16, 16));

    const TBitBtn::TContentRects rects = button->ContentRects();
    QCOMPARE(rects.Image.size(), QSize(16, 16));
    // QRect::right() is the last column inside the rectangle, so the free columns between tick and
    // caption are the difference less one.
    QCOMPARE(rects.Caption.left() - rects.Image.right() - 1, 6);
    QVERIFY(button->rect().contains(rects.Image));
    QVERIFY(button->rect().contains(rects.Caption));

    // Red in the normal image, grey when the button is disabled.
    auto redPixels = [](const QImage& image, const QRect& area) {
      // Counts pixels that are clearly red. The thresholds leave out grey and the smoothed edges,
      // where the channels lie closer together.
      int red = 0;
      for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
          const QColor c = image.pixelColor(x, y);
          if (c.red() > 150 && c.green() < 90 && c.blue() < 90) ++red;
        }
      return red;
    };
    // On a screen with a device pixel ratio other than 1 the grabbed picture has more pixels than
    // the button has units. Scaling it back makes ContentRects() usable as pixel positions.
    const QImage enabled = button->grab().toImage().scaled(button->size());
    QVERIFY(redPixels(enabled, rects.Image) > 10);
    // From the caption's left edge to the button's right one, over the full height: no red there,
    // so the red counted above belongs to the tick.
    QCOMPARE(redPixels(enabled, QRect(rects.Caption.left(), 0, button->width() - rects.Caption.left(), button->height())), 0);

    button->setEnabled(false);
    const QImage disabled = button->grab().toImage().scaled(button->size());
    button->setEnabled(true);
    QCOMPARE(redPixels(disabled, rects.Image), 0);
    QVERIFY(disabled.copy(rects.Image) != enabled.copy(rects.Image));
  }
};

int main(int argc, char* argv[]) {
  // The program's own application class and not a plain QApplication, since
  // EscapedExceptionIsShownAndProgramGoesOn depends on it. It has to exist before any widget is
  // made.
  TCitemeshApplication application(argc, argv);
  // The error boxes carry this title, and the tests compare it, so it is set before the first
  // window opens.
  TCitemeshApplication::SetTitle(QStringLiteral("Citemesh"));
  TTestMainWindow test;
  // Returns the number of failed tests, so the program ends with 0 when all pass.
  return QTest::qExec(&test, argc, argv);
}

#include "TestMainWindow.moc"
