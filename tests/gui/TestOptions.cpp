// The options of the check in the main window, offscreen: the dialog and
// the ways to it, what it refuses, how the options are kept beside the
// window's placement and read back whatever the store holds, the note of
// them beside the report, and the check that follows them.

#include <QAccessible>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <functional>
#include <memory>

#include "BitBtn.h"
#include "CitemeshApplication.h"
#include "F_Citemesh.h"
#include "F_Options.h"
#include "MessageBoxes.h"
#include "QorForms.h"
#include "QorLinkLabel.h"
#include "Splitter.h"
#include "WindowDriving.h"

namespace {

// Most tests run at this size, which leaves room for the full note beside the report.
// OptionsControlsStayClear also uses its width as the border: from 784 pixels up, the short form
// of the note is not accepted.
constexpr QSize KDesignSize(784, 560);
const QString KBasePath = QStringLiteral("\\Software\\Halvrik\\Citemesh");
// As a regular expression this is \[Page [0-9]+\], which fits [Page 2] and [Page 3] in KDocument.
// It must equal the pattern the dialog's page footer box stands for, since the tests expect that
// box to add exactly this text and to be ticked when the text is among the patterns.
const QString KPageFooter = QStringLiteral("\\[Page [0-9]+\\]");

// Turns the stored patterns back into Qt strings, so that a failed comparison prints readable
// lists. The length is passed along with the pointer, so the result does not depend on a
// terminator and an embedded zero would survive.
QStringList Patterns(const citemesh::TCheckOptions& options) {
  QStringList list;
  for (const std::u16string& p : options.IgnorePatterns)
    list.append(QString(reinterpret_cast<const QChar*>(p.data()), static_cast<qsizetype>(p.size())));
  return list;
}

// The reverse of Patterns: builds the options a test expects straight from its literals, without
// going through the dialog or the store. The patterns keep the order of the list, and order
// counts, as the vectors are compared whole.
citemesh::TCheckOptions Options(bool split, const QStringList& patterns) {
  citemesh::TCheckOptions options;
  options.SplitGroups = split;
  for (const QString& p : patterns)
    options.IgnorePatterns.emplace_back(reinterpret_cast<const char16_t*>(p.utf16()),
                                        static_cast<std::size_t>(p.size()));
  return options;
}

// The newline goes between the items only. A text that should end in a newline therefore needs an
// empty last item, as the expected reports have: {"a", ""} gives "a\n", {"a"} just "a".
QString Lines(std::initializer_list<const char*> lines) {
  QStringList list;
  for (const char* line : lines) list << QString::fromUtf8(line);
  return list.join(QLatin1Char('\n'));
}

// The settings file the window keeps its placement in.
QString StoreFile() {
  // The key is derived with the function the placement code provides, so the tests remove, read
  // and overwrite the very file the window uses. If the window took another key, init would no
  // longer give the tests a clean start.
  const qor::TPlacementKey key = qor::PlacementKey(KBasePath, QStringLiteral("Options"));
  return QSettings(key.organisation, key.application).fileName();
}

// One value as the store writes it into its file: "key=value".
QByteArray StoredLine(const QString& key, const QVariant& value) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("value.conf"));
  {
    // The inner scope matters: QSettings may hold a new value in memory, and its destructor writes
    // it out. Read before that, the file could still be empty or absent and the function would
    // return an empty line.
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(key, value);
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& line : file.readAll().split('\n'))
    if (line.startsWith(key.toLatin1() + '=')) return line;
  return {};
}

// Grouped citations, a range, and the page footers of a plain-text standard.
const QString KDocument = Lines({"Grouped [1, 3-5] and [2-3] cite, as does [Smith 2010].",
                                 "Doe & Roe          Standards Track          [Page 2]", "More text cites [6].",
                                 "Doe & Roe          Standards Track          [Page 3]", "[1] A.", "[2] B.", "[3] C.",
                                 "[4] D.", "[5] E.", "[Smith 2010] F."});

// Six citations are counted, each group as one: [1, 3-5], [2-3], [Smith 2010], [Page 2], [6] and
// [Page 3]. Unsplit, the two groups match no reference, so they are missing from the list while
// [1] to [5] count as uncited. With [6] and the two footers that makes 2 + 5 + 3 = 10 findings;
// only [Smith 2010] matches on both sides.
const QString KPlainReport =
    Lines({"The number of references in the references list: 6", "The number of citations from the main document: 6",
           "The number of duplicated references: 0", "The number of missing references: 10", "",
           "[1, 3-5] - Missing in the references list", "[1] - Missing in the main document",
           "[2-3] - Missing in the references list", "[2] - Missing in the main document",
           "[3] - Missing in the main document", "[4] - Missing in the main document",
           "[5] - Missing in the main document", "[6] - Missing in the references list",
           "[Page 2] - Missing in the references list", "[Page 3] - Missing in the references list", ""});

}  // namespace

// Qt Test runs each private slot as a test, once per row of the slot with the same name and _data,
// with init before and cleanup after every row. What the tests share is the window in Form and the
// settings file on disk, so a test that wants stored options read again has to close the window
// and open another.
class TTestOptions : public QObject {
  Q_OBJECT

 private:
  // Owns the window under test. Assigning a new one builds it before the old one is destroyed, so
  // tests that reopen the window call reset first; otherwise two windows would share the settings
  // file for a moment.
  std::unique_ptr<TFCitemesh> Form;

  void OpenForm() {
    Form = std::make_unique<TFCitemesh>();
    Form->resize(KDesignSize);
    QVERIFY(ShowActive(*Form));
  }

  // Opens the options dialog the way open does (a key or a click), runs act
  // on it once it shows, and cancels it if act left it open.
  void InOptionsDialog(const std::function<void()>& open, const std::function<void(TFOptions&)>& act) {
    // Back from an earlier dialog, the window is the active one again, as
    // the window manager makes it; its shortcuts work only then.
    Form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form.get()));
    bool shown = false;
    // The watcher has to be in place before open runs. The dialog is modal, so the call that opens
    // it may not return until it is closed, and code placed after that call would come too late to
    // drive it.
    WhenShown<TFOptions>([&](TFOptions& dialog) {
      shown = true;
      act(dialog);
      // A failed check inside act only leaves act, so control still gets here and closes the
      // dialog instead of leaving the test stuck in it. After a successful OK or an Escape the
      // dialog is hidden already and nothing more is done.
      if (dialog.isVisible()) dialog.reject();
    });
    open();
    // A shortcut presses the button the way a click shows, a moment later.
    QTRY_VERIFY(shown);
  }

  void OpenWithShortcut() {
    Form->MText->setFocus();
    QTest::keyClick(Form->MText, Qt::Key_Comma, Qt::ControlModifier);
  }

  // Sets the options through the dialog, as a user would, and presses OK.
  void SetOptions(bool split, bool footers, const QString& lines) {
    // The three controls are overwritten whatever they showed, so the call replaces the options
    // and does not add to them: false, false and an empty text switch everything off. If the
    // dialog refuses the input it stays open, InOptionsDialog cancels it, and the old options
    // remain.
    InOptionsDialog([this] { OpenWithShortcut(); },
                    [&](TFOptions& d) {
                      d.CBSplitGroups->setChecked(split);
                      d.CBPageFooters->setChecked(footers);
                      d.MPatterns->setPlainText(lines);
                      QTest::mouseClick(d.BOK, Qt::LeftButton);
                    });
  }

  // The tests read the report or the message box straight after this call without waiting, so they
  // rely on the check being finished when the click returns.
  void Check() { QTest::mouseClick(Form->BBCheck, Qt::LeftButton); }

  // The note beside the report says what is on, to the eye and to a screen
  // reader, or is not there.
  void ExpectNote(const QString& summary) {
    // An empty summary stands for "no options on", and then the note must be hidden and the
    // description of the results must not mention options either. The text is compared in full, so
    // this helper suits only windows wide enough for the whole note.
    QCOMPARE(Form->LOptions->isVisible(), !summary.isEmpty());
    if (summary.isEmpty()) {
      QVERIFY(!Form->MResults->accessibleDescription().contains(QStringLiteral("Options")));
      return;
    }
    QCOMPARE(Form->LOptions->text(), summary);
    QCOMPARE(QAccessible::queryAccessibleInterface(Form->LOptions)->text(QAccessible::Name), summary);
    QVERIFY2(Form->MResults->accessibleDescription().contains(summary),
             qPrintable(Form->MResults->accessibleDescription()));
  }

 private slots:
  void init() {
    // Each test starts from a store without options or a moved splitter.
    QFile::remove(StoreFile());
    // The window takes its options from the store as it opens, so the file has to be gone before
    // this call.
    OpenForm();
  }

  // The window is closed here, before the next init removes the settings file, so whatever it
  // might write while closing cannot leak into the next test.
  void cleanup() { Form.reset(); }

  void OptionsAreOffAtFirst() {
    QCOMPARE(Form->CheckOptions(), citemesh::TCheckOptions());
    ExpectNote(QString());
    Form->MText->setPlainText(KDocument);
    Check();
    QCOMPARE(Form->MResults->toPlainText(), KPlainReport);
  }

  void KeysAndClickOpenTheDialog_data() {
    // The focus column holds the object name of the widget that gets the key, and an empty name
    // means a mouse click on the button. Key and modifiers travel as plain int and are cast back
    // to their Qt types where the key is sent.
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Ctrl+, in the input") << "MText" << int(Qt::Key_Comma) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+, in the results") << "MResults" << int(Qt::Key_Comma) << int(Qt::ControlModifier);
    QTest::newRow("Ctrl+, on the link") << "LWeb" << int(Qt::Key_Comma) << int(Qt::ControlModifier);
    QTest::newRow("Enter on the button") << "BOptions" << int(Qt::Key_Return) << 0;
    QTest::newRow("keypad Enter on the button") << "BOptions" << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Space on the button") << "BOptions" << int(Qt::Key_Space) << 0;
    QTest::newRow("a click") << "" << 0 << 0;
  }

  // The dialog opens over the window, modal, with the options in force and
  // the focus on its first control; Esc closes it and changes nothing.
  void KeysAndClickOpenTheDialog() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Form->MText->setPlainText(QStringLiteral("text"));
    if (!focus.isEmpty()) {
      // The button is reached with Tab, as a user gets there.
      if (focus == QLatin1String("BOptions")) {
        // The second Tab goes to whichever widget took the focus from the first, so this also
        // tests the tab order: the button has to be two steps after the input. The comparison of
        // object names below fails if a control is put between them.
        QTest::keyClick(Form->MText, Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      } else {
        Form->findChild<QWidget*>(focus)->setFocus();
      }
      QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    }
    InOptionsDialog(
        [&] {
          if (focus.isEmpty())
            QTest::mouseClick(Form->BOptions, Qt::LeftButton);
          else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        },
        [&](TFOptions& d) {
          QVERIFY(d.isModal());
          QCOMPARE(d.parentWidget(), Form.get());
          QCOMPARE(d.windowTitle(), QStringLiteral("Options"));
          // The focus arrives only once the dialog has become active, which can be a moment after
          // it shows, hence the waiting comparison.
          QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d.CBSplitGroups));
          // Space really ticks the box before Escape is pressed. Without that change, finding the
          // options unaltered afterwards would not show that Escape discards edits.
          QTest::keyClick(d.CBSplitGroups, Qt::Key_Space);
          QVERIFY(d.CBSplitGroups->isChecked());
          QTest::keyClick(d.CBSplitGroups, Qt::Key_Escape);
          QVERIFY(!d.isVisible());
        });
    QCOMPARE(Form->CheckOptions(), citemesh::TCheckOptions());
    // The input still holds just its four letters, so neither the Tabs nor the shortcut were typed
    // into it as characters.
    QCOMPARE(Form->MText->toPlainText(), QStringLiteral("text"));
  }

  // The typed column is the raw text of the list and patterns is what must come out of it. In the
  // row with everything on, the lines are a padded footer, a blank, and one esp pattern twice,
  // once with trailing spaces. Trimmed and without repeats, and with the ticked box adding the
  // footer once more, two patterns are left, the footer first.
  void DialogSetsAndKeepsTheOptions_data() {
    QTest::addColumn<bool>("split");
    QTest::addColumn<bool>("footers");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("shownLines");  // what the list shows when the dialog opens again

    QTest::newRow("split only") << true << false << QString() << QStringList() << "Options: groups split"
                                << "";
    QTest::newRow("page footers only") << false << true << QString() << QStringList{KPageFooter}
                                       << "Options: 1 pattern ignored"
                                       << "";
    // The store writes lists with commas and quotes, and reads "@" as its own mark.
    const QString awkward = QString::fromUtf8("\\[[0-9]{1,3}\\]\n\"quoted\"; #x=1\n@at\n\\[Müller, 2010\\]");
    QTest::newRow("patterns the store must quote")
        << false << false << awkward
        << QStringList{QStringLiteral("\\[[0-9]{1,3}\\]"), QStringLiteral("\"quoted\"; #x=1"), QStringLiteral("@at"),
                       QString::fromUtf8("\\[Müller, 2010\\]")}
        << "Options: 4 patterns ignored" << awkward;
    // QSettings does not tell a list of one string from a lone string when it reads an INI file,
    // so this value comes back as a string and must still be accepted. The comma in {1,3} must not
    // split it into two patterns.
    QTest::newRow("one pattern with a comma")
        << false << false << QStringLiteral("\\[[0-9]{1,3}\\]") << QStringList{QStringLiteral("\\[[0-9]{1,3}\\]")}
        << "Options: 1 pattern ignored" << QStringLiteral("\\[[0-9]{1,3}\\]");
    // Blank lines and stray spaces are no patterns; the footer typed by
    // hand is the choice, once.
    QTest::newRow("everything, footer typed too")
        << true << true << QStringLiteral("  \\[Page [0-9]+\\]\n\n\\[esp\\+[0-9A-F]+h\\]  \n\\[esp\\+[0-9A-F]+h\\]\n")
        << QStringList{KPageFooter, QStringLiteral("\\[esp\\+[0-9A-F]+h\\]")}
        << "Options: groups split, 2 patterns ignored" << QStringLiteral("\\[esp\\+[0-9A-F]+h\\]");
    QTest::newRow("the footer typed, box left clear")
        << false << false << KPageFooter << QStringList{KPageFooter} << "Options: 1 pattern ignored"
        << "";
  }

  // Set in the dialog, in force at once, shown beside the report, and the
  // same in a new window, whose dialog shows them as they were set.
  void DialogSetsAndKeepsTheOptions() {
    QFETCH(bool, split);
    QFETCH(bool, footers);
    QFETCH(QString, typed);
    QFETCH(QStringList, patterns);
    QFETCH(QString, summary);
    QFETCH(QString, shownLines);
    SetOptions(split, footers, typed);
    const citemesh::TCheckOptions expected = Options(split, patterns);
    QCOMPARE(Form->CheckOptions(), expected);
    ExpectNote(summary);

    // The old window goes first, so the new one can know the options only from the store.
    Form.reset();
    OpenForm();
    QCOMPARE(Form->CheckOptions(), expected);
    ExpectNote(summary);
    InOptionsDialog([this] { OpenWithShortcut(); },
                    [&](TFOptions& d) {
                      QCOMPARE(d.CBSplitGroups->isChecked(), split);
                      // The expectation follows the patterns and not the footers column: a footer
                      // typed by hand with the box left clear comes back as a ticked box, and its
                      // line is gone from the list.
                      QCOMPARE(d.CBPageFooters->isChecked(), patterns.contains(KPageFooter));
                      QCOMPARE(d.MPatterns->toPlainText(), shownLines);
                      // The controls as filled must yield the same options again, so opening the
                      // dialog and pressing OK without an edit changes nothing.
                      QCOMPARE(d.EditedOptions(), expected);
                    });

    // Everything off again: no note, and nothing kept.
    SetOptions(false, false, QString());
    ExpectNote(QString());
    Form.reset();
    OpenForm();
    QCOMPARE(Form->CheckOptions(), citemesh::TCheckOptions());
  }

  void DialogRefusesWhatTheCheckCannotUse_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");   // a part of it
    QTest::addColumn<QString>("selected");  // the line selected afterwards

    // With the bracket after 9 left out, the escaped \] becomes a member of the set and nothing
    // closes it. The first line is valid, so the test also shows that the second one is picked out
    // and selected.
    QTest::newRow("a pattern that does not compile")
        << QStringLiteral("\\[esp\\]\n\\[Page [0-9+\\]")
        << QStringLiteral("The pattern \"\\[Page [0-9+\\]\" is not a regular expression: U_REGEX_MISSING_CLOSE_BRACKET")
        << QStringLiteral("\\[Page [0-9+\\]");
    QTest::newRow("an unbalanced parenthesis")
        << QStringLiteral("(\\[x\\]") << QStringLiteral("U_REGEX_MISMATCHED_PAREN") << QStringLiteral("(\\[x\\]");
    // The two escaped brackets add four characters, so the pattern is MaxPatternLength + 4 long,
    // and the message must give that length beside the limit.
    const QString tooLong = QStringLiteral("\\[") + QString(MaxPatternLength, QLatin1Char('x')) + QStringLiteral("\\]");
    QTest::newRow("a pattern too long") << tooLong
                                        << QStringLiteral("is %1 characters long; a pattern may have at most %2.")
                                               .arg(tooLong.size())
                                               .arg(MaxPatternLength)
                                        << tooLong;
    QStringList many;
    // The loop includes its upper bound and so makes one pattern more than allowed. The number in
    // each keeps them distinct; equal ones would be merged and the count would fall below the
    // limit. No single line is at fault here, so no selection is expected.
    for (int i = 0; i <= MaxIgnorePatterns; ++i) many << QStringLiteral("\\[x%1\\]").arg(i);
    QTest::newRow("too many patterns") << many.join(QLatin1Char('\n'))
                                       << QStringLiteral("There are %1 patterns; the check takes at most %2.")
                                              .arg(MaxIgnorePatterns + 1)
                                              .arg(MaxIgnorePatterns)
                                       << QString();
  }

  // The dialog says what is wrong, naming the pattern and ICU's reason,
  // stays open at the faulty line, and the options in force stay as they were.
  void DialogRefusesWhatTheCheckCannotUse() {
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, selected);
    // Options that are on give the refusal something to damage: the dialog below clears both
    // boxes, so a partly applied edit would show in the window, in the note or in the file.
    SetOptions(true, true, QString());
    const citemesh::TCheckOptions before = Form->CheckOptions();
    const QByteArray stored = [] {
      QFile file(StoreFile());
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // Guards the byte comparison at the end, which would otherwise also pass if nothing had been
    // stored before or after.
    QVERIFY(!stored.isEmpty());

    InOptionsDialog([this] { OpenWithShortcut(); },
                    [&](TFOptions& d) {
                      d.CBSplitGroups->setChecked(false);
                      d.CBPageFooters->setChecked(false);
                      d.MPatterns->setPlainText(typed);
                      TSeenBox seen;
                      // Set up before the click, because the message box is modal and blocks the
                      // click until something closes it. What the box showed is left in seen for
                      // the checks that follow.
                      CloseNextMessageBox(seen);
                      QTest::mouseClick(d.BOK, Qt::LeftButton);
                      QVERIFY(seen.Seen);
                      QCOMPARE(seen.Title, QStringLiteral("Citemesh"));
                      QCOMPARE(seen.Icon, QMessageBox::Warning);
                      QVERIFY2(seen.Text.contains(message), qPrintable(seen.Text));
                      QVERIFY(d.isVisible());
                      // Options gives what the dialog has accepted, unlike EditedOptions, which
                      // reads the controls. After a refusal it must still be the old set although
                      // the controls show the new one.
                      QCOMPARE(d.Options(), before);
                      if (!selected.isEmpty()) {
                        QCOMPARE(d.MPatterns->textCursor().selectedText(), selected);
                        QCOMPARE(d.focusWidget(), static_cast<QWidget*>(d.MPatterns));
                      }
                      QTest::mouseClick(d.BCancel, Qt::LeftButton);
                    });
    QCOMPARE(Form->CheckOptions(), before);
    ExpectNote(QStringLiteral("Options: groups split, 1 pattern ignored"));
    QFile file(StoreFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), stored);
  }

  void BrokenStoredOptionsAreIgnored_data() {
    QTest::addColumn<QByteArray>("group");  // the [Options] group as the file holds it
    QTest::addColumn<bool>("split");
    QTest::addColumn<QStringList>("patterns");

    // The backslashes are escaped twice, once for C++ and once for the INI file. The file holds
    // \\[Page [0-9]+\\], which QSettings reads as \[Page [0-9]+\], the same as KPageFooter.
    const QByteArray footer = "\\\\[Page [0-9]+\\\\]";
    // QVariant::toBool would take "1" and "yes" for true, as it does any text but an empty one,
    // "0" and "false". These rows demand a stricter reading in which only the word true counts,
    // while a later row allows it in capitals.
    QTest::newRow("split as a number") << QByteArray("SplitGroups=1") << false << QStringList();
    QTest::newRow("split as a word") << QByteArray("SplitGroups=yes") << false << QStringList();
    // An unquoted comma makes QSettings return a list of two strings instead of one value, and a
    // list is not accepted as a switch even if its items say true.
    QTest::newRow("split as a list") << QByteArray("SplitGroups=true, true") << false << QStringList();
    QTest::newRow("split as a serialised point") << QByteArray("SplitGroups=@Point(1 2)") << false << QStringList();
    QTest::newRow("split in capitals, patterns fine")
        << QByteArray("SplitGroups=TRUE\nIgnorePatterns=" + footer) << true << QStringList{KPageFooter};
    QTest::newRow("patterns as bytes") << QByteArray("IgnorePatterns=@ByteArray(\\\\[x\\\\])") << false
                                       << QStringList();
    QTest::newRow("patterns as a rectangle") << QByteArray("IgnorePatterns=@Rect(1 2 3 4)") << false << QStringList();
    QTest::newRow("patterns as a broken serialised value")
        << QByteArray("IgnorePatterns=@Variant(\\0\\0\\0\\x7f\\0\\xff\\xff)") << false << QStringList();
    // The file gives four entries, and the two that are not regular expressions are dropped one by
    // one. The good ones before and after them stay, in their order.
    QTest::newRow("a pattern that does not compile among good ones")
        << QByteArray("IgnorePatterns=" + footer + ", [unclosed, (, \\\\[x\\\\]") << false
        << QStringList{KPageFooter, QStringLiteral("\\[x\\]")};
    // The entries read are an empty one, three blanks, \[x\], and \[x\] with a space on either
    // side. Trimming empties the second and makes the last equal to the third, so one pattern is
    // left.
    QTest::newRow("blank, duplicated and padded patterns")
        << QByteArray("IgnorePatterns=, \"   \", \\\\[x\\\\], \" \\\\[x\\\\] \"") << false
        << QStringList{QStringLiteral("\\[x\\]")};
    QTest::newRow("a pattern of a hundred thousand characters")
        << QByteArray("IgnorePatterns=" + QByteArray(100000, 'a') + ", " + footer) << false << QStringList{KPageFooter};
    QByteArray many = "IgnorePatterns=";
    // This writes x0, x1 and so on up to MaxIgnorePatterns, one entry too many. Unlike a single
    // bad pattern, an overlong list is dropped as a whole and not cut to the limit.
    for (int i = 0; i <= MaxIgnorePatterns; ++i) many += (i ? ", x" : "x") + QByteArray::number(i);
    QTest::newRow("more patterns than the dialog takes") << many << false << QStringList();
    // StoredLine has QSettings itself write the nested values, so the row holds its real
    // serialised form. One item that is not a string spoils the whole list: in the next row even
    // the valid \[x\] beside the rectangle is not used.
    QTest::newRow("a list holding a list")
        << StoredLine(QStringLiteral("IgnorePatterns"), QVariantList{QStringList{QStringLiteral("\\[x\\]")}}) << false
        << QStringList();
    QTest::newRow("a list holding a rectangle")
        << StoredLine(QStringLiteral("IgnorePatterns"), QVariantList{QStringLiteral("\\[x\\]"), QRect(1, 2, 3, 4)})
        << false << QStringList();
    QTest::newRow("split as a stored list")
        << StoredLine(QStringLiteral("SplitGroups"), QVariantList{true}) << false << QStringList();
    static const char junk[] = "\x01\xff\xfe=\x00\x80\nSplitGroups\x00=true\n=\n[[[\n\\";
    // The length is given explicitly because the data contains zero bytes, at which a plain C
    // string would end. The 1 taken off is the terminator the compiler adds to the literal.
    QTest::newRow("binary junk") << QByteArray(junk, sizeof junk - 1) << false << QStringList();
  }

  // Whatever the store holds, the window opens, takes only what it can use,
  // and checks with that.
  void BrokenStoredOptionsAreIgnored() {
    QFETCH(QByteArray, group);
    QFETCH(bool, split);
    QFETCH(QStringList, patterns);
    // The window is closed before the file is written, so that it cannot overwrite the prepared
    // contents on its way out. The block below then closes the file before the new window reads
    // it.
    Form.reset();
    {
      QFile file(StoreFile());
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write("[TFCitemesh]\nResultsHeight=129\n\n[Options]\n" + group + "\n");
    }
    OpenForm();
    const citemesh::TCheckOptions expected = Options(split, patterns);
    // The patterns are compared first on their own because a list of strings prints its difference
    // clearly; the comparison of the whole options then covers the switch as well.
    QCOMPARE(Patterns(Form->CheckOptions()), patterns);
    QCOMPARE(Form->CheckOptions(), expected);
    ExpectNote(OptionsSummary(expected));
    Form->MText->setPlainText(KDocument);
    Check();
    QVERIFY(Form->MResults->toPlainText().startsWith(QStringLiteral("The number of references")));
  }

  void CheckFollowsTheOptions_data() {
    QTest::addColumn<bool>("split");
    QTest::addColumn<bool>("footers");
    QTest::addColumn<QString>("report");
    QTest::newRow("neither") << false << false << KPlainReport;
    // Split, the groups give 1, 3, 4, 5 and 2, 3. With [Smith 2010], [6] and the two footers that
    // is 10 citations, the repeated 3 counted twice. The references [1] to [5] are now all cited,
    // which leaves three findings.
    QTest::newRow("groups split")
        << true << false
        << Lines({"The number of references in the references list: 6",
                  "The number of citations from the main document: 10", "The number of duplicated references: 0",
                  "The number of missing references: 3", "", "[6] - Missing in the references list",
                  "[Page 2] - Missing in the references list", "[Page 3] - Missing in the references list", ""});
    // Only the two footers drop out compared with the plain report: 6 - 2 = 4 citations and 10 - 2
    // = 8 findings.
    QTest::newRow("page footers ignored")
        << false << true
        << Lines({"The number of references in the references list: 6",
                  "The number of citations from the main document: 4", "The number of duplicated references: 0",
                  "The number of missing references: 8", "", "[1, 3-5] - Missing in the references list",
                  "[1] - Missing in the main document", "[2-3] - Missing in the references list",
                  "[2] - Missing in the main document", "[3] - Missing in the main document",
                  "[4] - Missing in the main document", "[5] - Missing in the main document",
                  "[6] - Missing in the references list", ""});
    // Both effects add up: 10 citations after splitting less the 2 footers is 8, and of the three
    // findings only [6] is left.
    QTest::newRow("both") << true << true
                          << Lines({"The number of references in the references list: 6",
                                    "The number of citations from the main document: 8",
                                    "The number of duplicated references: 0", "The number of missing references: 1", "",
                                    "[6] - Missing in the references list", ""});
  }

  // A report on screen follows new options at once; the next check uses
  // them too, and the places of its findings are found as ever.
  void CheckFollowsTheOptions() {
    QFETCH(bool, split);
    QFETCH(bool, footers);
    QFETCH(QString, report);
    Form->MText->setPlainText(KDocument);
    Check();
    QCOMPARE(Form->MResults->toPlainText(), KPlainReport);

    SetOptions(split, footers, QString());
    QCOMPARE(Form->MResults->toPlainText(), report);
    QVERIFY(!Form->IsReportStale());
    // The report is emptied so that the next comparison can pass only if the button really makes a
    // new one with the options in force.
    Form->MResults->setPlainText(QString());
    Check();
    QCOMPARE(Form->MResults->toPlainText(), report);

    // [6] is cited in the third line.
    QTextBlock line = Form->MResults->document()->begin();
    while (line.isValid() && line.text() != QLatin1String("[6] - Missing in the references list")) line = line.next();
    // The loop stops on an invalid block if the line was not found. This finding is in the report
    // of all four rows, so the lookup works whichever options are on.
    QVERIFY(line.isValid());
    QVERIFY(Form->LocateFinding(line.blockNumber()));
    QCOMPARE(Form->MText->textCursor().selectedText(), QStringLiteral("[6]"));
  }

  // A report of an earlier text stays as it is, greyed, until the next check.
  void ReportOfAnEarlierTextWaitsForTheNextCheck() {
    Form->MText->setPlainText(KDocument);
    Check();
    Form->MText->moveCursor(QTextCursor::End);
    QTest::keyClick(Form->MText, Qt::Key_Return);
    QTest::keyClicks(Form->MText, QStringLiteral("Last [7]."));
    QVERIFY(Form->IsReportStale());
    // The report belongs to a text that has since been edited, so taking new options must not
    // renew it. The note already names the new options while the report below is still the plain
    // one.
    SetOptions(true, true, QString());
    QVERIFY(Form->IsReportStale());
    QCOMPARE(Form->MResults->toPlainText(), KPlainReport);
    ExpectNote(QStringLiteral("Options: groups split, 1 pattern ignored"));
    QVERIFY(Form->MResults->accessibleDescription().contains(QStringLiteral("earlier text")));
    Check();
    QVERIFY(!Form->IsReportStale());
    QVERIFY(Form->MResults->toPlainText().contains(QStringLiteral("[7] - Missing in the references list")));
    // The footer is gone only now, which shows that the options taken earlier were applied by this
    // check.
    QVERIFY(!Form->MResults->toPlainText().contains(QStringLiteral("[Page 2]")));
  }

  void CheckThatCannotBeMadeKeepsTheReport_data() {
    QTest::addColumn<bool>("split");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("message");  // a part of it

    // The nested repeats can divide the 40 letters in 2^39 ways, and the b before the bracket
    // makes every one fail. The pattern compiles, so the dialog's syntax check lets it through and
    // only running it reveals the trouble.
    QTest::newRow("a pattern that backtracks without end")
        << false << QStringLiteral("\\[(a+)+\\]")
        << QStringLiteral("x [") + QString(40, QLatin1Char('a')) + QStringLiteral("b]")
        << QStringLiteral("The pattern \"\\[(a+)+\\]\" took too long on the key [aaaa");
    QString wall = QStringLiteral("x ");
    // Each group stands for 1000 keys, and the loop runs one time more than the limit divided by
    // 1000, so the total is above the limit whatever its last digits are.
    for (std::size_t k = 0; k <= citemesh::SplitKeysLimit / 1000; ++k) wall += QStringLiteral("[1-1000]");
    QTest::newRow("splitting past its limit")
        << true << QString() << wall << QString::number(static_cast<qulonglong>(citemesh::SplitKeysLimit));
  }

  // A check the options cannot make says why, from the button and from the
  // dialog; the report shown stays, and so do the options in force.
  void CheckThatCannotBeMadeKeepsTheReport() {
    QFETCH(bool, split);
    QFETCH(QString, pattern);
    QFETCH(QString, document);
    QFETCH(QString, message);
    Form->MText->setPlainText(document);
    Check();
    // With the options still off the same document can be checked, so the refusals below come from
    // the options and not from the text.
    const QString plain = Form->MResults->toPlainText();
    QVERIFY(plain.startsWith(QStringLiteral("The number of references")));

    // From the dialog, with the report on screen: refused there.
    InOptionsDialog([this] { OpenWithShortcut(); },
                    [&](TFOptions& d) {
                      d.CBSplitGroups->setChecked(split);
                      d.MPatterns->setPlainText(pattern);
                      TSeenBox seen;
                      CloseNextMessageBox(seen);
                      QTest::mouseClick(d.BOK, Qt::LeftButton);
                      QVERIFY(seen.Seen);
                      QVERIFY2(seen.Text.contains(message), qPrintable(seen.Text.left(300)));
                      QVERIFY(d.isVisible());
                    });
    QCOMPARE(Form->CheckOptions(), citemesh::TCheckOptions());
    QCOMPARE(Form->MResults->toPlainText(), plain);

    // Taken with no report shown, the check itself says so.
    Form->MText->setPlainText(QString());
    Form->MResults->setPlainText(QString());
    Form.reset();
    OpenForm();
    // The new window shows no report, so pressing OK has nothing to check again, and the same
    // options the dialog refused above are taken here.
    SetOptions(split, false, pattern);
    QCOMPARE(Form->CheckOptions(), Options(split, pattern.isEmpty() ? QStringList() : QStringList{pattern}));
    // A short text these options can handle gives a report first, so that there is something the
    // failing check could wrongly replace.
    Form->MText->setPlainText(QStringLiteral("[1] A."));
    Check();
    const QString before = Form->MResults->toPlainText();
    Form->MText->setPlainText(document);
    TSeenBox seen;
    CloseNextMessageBox(seen);
    Check();
    QVERIFY(seen.Seen);
    // The check itself reports the failure as an error, while the dialog's refusal of a bad
    // pattern is a warning.
    QCOMPARE(seen.Icon, QMessageBox::Critical);
    QVERIFY2(seen.Text.contains(message), qPrintable(seen.Text.left(300)));
    QCOMPARE(Form->MResults->toPlainText(), before);
  }

  void OptionsControlsStayClear_data() {
    QTest::addColumn<QSize>("client");
    QTest::addColumn<int>("drag");  // the splitter, pixels down
    QTest::newRow("designed size") << KDesignSize << 0;
    QTest::newRow("smallest size") << QSize(400, 280) << 0;
    QTest::newRow("smallest width") << QSize(400, 560) << 0;
    QTest::newRow("wide") << QSize(1400, 900) << 0;
    QTest::newRow("splitter moved up") << KDesignSize << -200;
    QTest::newRow("splitter moved down") << KDesignSize << 60;
  }

  // The button and the note share the row of the results' caption and the
  // check button at every size and split: clear of each other and of every
  // designed control, the note on the caption's line and cut to its room.
  void OptionsControlsStayClear() {
    QFETCH(QSize, client);
    QFETCH(int, drag);
    SetOptions(true, true, QStringLiteral("\\[esp\\+[0-9A-F]+h\\]\n\\[Fig\\. [0-9]+\\]"));
    const QString summary = QStringLiteral("Options: groups split, 3 patterns ignored");
    // The splitter's value falls as it moves down, so the drag is subtracted: 60 pixels down
    // lowers the value by 60, and -200 raises it by 200. The move comes before the resize, so the
    // layout has to cope with a splitter that is already off its place.
    Form->SPPanes->Request(Form->SPPanes->Value() - drag);
    Form->resize(client);
    QTRY_COMPARE(Form->size(), client);

    const QRect button = Form->BOptions->geometry();
    const QRect note = Form->LOptions->geometry();
    const QRect check = Form->BBCheck->geometry();
    const QRect caption = Form->LResults->geometry();
    QVERIFY(Form->rect().contains(button));
    QVERIFY(Form->rect().contains(note));
    QCOMPARE(button.top(), check.top());
    QCOMPARE(button.bottom(), check.bottom());
    // The right edge of a QRect is its last pixel column, left + width - 1, so a strict less-than
    // means that the two share no column.
    QVERIFY(button.right() < check.left());
    QCOMPARE(note.bottom(), caption.bottom());
    QVERIFY(note.left() > caption.right());
    QVERIFY(note.right() < button.left());
    for (QWidget* other : std::initializer_list<QWidget*>{Form->LText, Form->MText, Form->SPPanes, Form->BBCheck,
                                                          Form->LResults, Form->MResults, Form->LWeb}) {
      QVERIFY2(!button.intersects(other->geometry()), qPrintable(other->objectName()));
      QVERIFY2(!note.intersects(other->geometry()), qPrintable(other->objectName()));
    }
    // The whole note, or where it does not fit that options are on; never clipped.
    const QString shown = Form->LOptions->text();
    QVERIFY(Form->LOptions->fontMetrics().horizontalAdvance(shown) <= note.width());
    // The short text is accepted only in windows narrower than the designed 784 pixels, here the
    // two that are 400 wide. The tooltip and the accessible name must carry the full summary even
    // then.
    if (shown != summary) {
      QCOMPARE(shown, QStringLiteral("Options on"));
      QVERIFY(client.width() < KDesignSize.width());
    }
    QCOMPARE(Form->LOptions->toolTip().section(QLatin1Char('\n'), 0, 0), summary);
    QCOMPARE(QAccessible::queryAccessibleInterface(Form->LOptions)->text(QAccessible::Name), summary);
    // The flag leaves the ampersand of the shortcut out of the measurement and counts only what is
    // drawn.
    const QSize buttonCaption = Form->BOptions->fontMetrics().size(Qt::TextShowMnemonic, Form->BOptions->text());
    QVERIFY(button.width() >= buttonCaption.width());
  }

  void DialogControlsAnnounceTheirVisibleText() {
    InOptionsDialog(
        [this] { OpenWithShortcut(); },
        [](TFOptions& d) {
          for (QWidget* w : std::initializer_list<QWidget*>{d.CBSplitGroups, d.CBPageFooters, d.LPatterns, d.MPatterns,
                                                            d.LPatternsHint, d.BOK, d.BCancel}) {
            QVERIFY(!w->objectName().isEmpty());
            const QString name = QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
            QString shown;
            if (auto* button = qobject_cast<QAbstractButton*>(w)) shown = button->text();
            if (auto* label = qobject_cast<QLabel*>(w)) shown = label->text();
            // The edit field has no caption of its own, so its accessible name is held against the
            // label above it. Both casts before this give null for it and leave the text empty.
            if (w == d.MPatterns) shown = d.LPatterns->text();
            shown.remove(QLatin1Char('&'));
            if (shown.endsWith(QLatin1Char(':'))) shown.chop(1);
            // Markers that are not spoken are removed first, so a caption like "&Name:" would be
            // compared as "Name". The accessible name may say more than the visible text but has
            // to contain it, and an empty caption fails because any name would contain it.
            QVERIFY2(!shown.isEmpty() && name.contains(shown), qPrintable(w->objectName() + ": " + name));
          }
          QCOMPARE(QAccessible::queryAccessibleInterface(&d)->text(QAccessible::Name), QStringLiteral("Options"));
        });
  }
};

int main(int argc, char* argv[]) {
  // The application object has to exist before the first widget is made, and the title is set
  // before the tests run because one of them compares it with the title of a message box. The
  // result of qExec becomes the exit code, zero only if no test failed.
  TCitemeshApplication application(argc, argv);
  TCitemeshApplication::SetTitle(QStringLiteral("Citemesh"));
  TTestOptions test;
  return QTest::qExec(&test, argc, argv);
}

#include "TestOptions.moc"
