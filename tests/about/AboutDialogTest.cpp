// The About dialog's texts, its language choice, its layout and its links,
// offscreen.

#include <QAccessible>
#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdlib>

#include "CitemeshProject.h"
#include "QorColours.h"
#include "QorDesktop.h"
#include "QorDialogs.h"
#include "UrlRecorder.h"

using qor::TFAbout;

namespace {

// Sets or clears one environment variable for the life of the object.
class TEnvVar {
 public:
  // Had is stored apart from Old because qgetenv returns an empty array both for an unset variable
  // and for an empty one.
  TEnvVar(const char* name, const QByteArray& value, bool set) : Name(name) {
    Had = qEnvironmentVariableIsSet(name);
    Old = qgetenv(name);
    if (set)
      qputenv(name, value);
    else
      qunsetenv(name);
  }
  // Puts back an empty value as empty and an unset one as unset. It also runs when a failed check
  // returns early from the test, so no later test sees the change.
  ~TEnvVar() {
    if (Had)
      qputenv(Name, Old);
    else
      qunsetenv(Name);
  }
  TEnvVar(const TEnvVar&) = delete;
  TEnvVar& operator=(const TEnvVar&) = delete;

 private:
  // The pointer is kept, not the text, so the name must outlive the object; the tests pass string
  // literals.
  const char* Name;
  bool Had = false;
  QByteArray Old;
};

// Sets UILanguage for one test and puts English back afterwards.
struct TLanguage {
  explicit TLanguage(int index) { qor::UILanguage = index; }
  ~TLanguage() { qor::UILanguage = 0; }
};

// Searches the whole tree below parent by object name and returns null when no child of type W has
// it. Many tests use the result directly, so the names given here must match the dialog's.
template <typename W>
W* Child(QWidget* parent, const char* name) {
  return parent->findChild<W*>(QString::fromLatin1(name));
}

// Ordered by UILanguage index. The rows of dialog_textsFitInEveryLanguage take their names from
// here for each index below UILanguageCount, so a new language needs an entry.
const char* const kLanguageNames[] = {"English", "Czech",  "German",  "Spanish",
                                      "Portuguese", "French", "Italian", "Russian"};

}  // namespace

// Qt Test runs the private slots in the order they are declared: initTestCase once at the start,
// cleanup after each test or data row. A slot ending in _data builds the rows for the test of the
// same name, which reads them with QFETCH by column name and type.
class AboutDialogTest : public QObject {
  Q_OBJECT

 private:
  // The directory and the files written into it go away with the test object.
  QTemporaryDir Scratch;
  // The test binary stands in as the executable the dialog describes. The version tests expect
  // CITEMESH_VERSION_STRING to be readable from it.
  QString ThisExecutable;

  // Returns a null string when the file cannot be opened, which callers check with isEmpty. The
  // file is closed, and so flushed, when f goes out of scope on return.
  QString WriteFile(const QString& name, const QByteArray& content) {
    const QString path = Scratch.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(content);
    return path;
  }

 private slots:
  void initTestCase() {
    QVERIFY(Scratch.isValid());
    // The dialog is expected to show this name in LTitle.
    QApplication::setApplicationName(QStringLiteral("Citemesh"));
    // Has the size that dialog_controlsAtTheirPlaces expects of IIcon, so the check there needs no
    // scaling.
    QPixmap icon(32, 32);
    icon.fill(Qt::red);
    QApplication::setWindowIcon(QIcon(icon));
    ThisExecutable = QCoreApplication::applicationFilePath();
    // The link tests expect this page after the home page address, as "/citemesh".
    qor::AboutWebPage = QStringLiteral("citemesh");
  }

  // Also covers tests that set UILanguage without a TLanguage, such as
  // detectUILanguage_followsSessionLocale, and runs after a failed test too.
  void cleanup() { qor::UILanguage = 0; }

  // --- the text table -------------------------------------------------------

  void textTable_holdsEachLanguageExactly_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("versionWord");
    QTest::addColumn<QString>("freeware");
    // Spanish and Portuguese expect this English sentence too; only their title and version word
    // are translated.
    const QString english = QStringLiteral("This program is released as freeware");
    QTest::newRow("0 English") << 0 << "About" << "Version" << english;
    QTest::newRow("1 Czech") << 1 << "O programu" << "Verze" << "Tento program je freeware";
    QTest::newRow("2 German") << 2 << "Über das Programm" << "Version" << "Dieses Programm ist Freeware";
    QTest::newRow("3 Spanish") << 3 << "Sobre programa" << "Versión" << english;
    QTest::newRow("4 Portuguese") << 4 << "Sobre programa" << "Versão" << english;
    QTest::newRow("5 French") << 5 << "Sur le programme" << "Version" << "Ce programme est freeware";
    QTest::newRow("6 Italian") << 6 << "Sul programma" << "Versione" << "Il programma è freeware";
    QTest::newRow("7 Russian") << 7 << "О программе" << "Версия" << "Эта программа freeware";
  }
  void textTable_holdsEachLanguageExactly() {
    QFETCH(int, index);
    QFETCH(QString, title);
    QFETCH(QString, versionWord);
    QFETCH(QString, freeware);
    // at() throws on an index outside the table instead of reading past it.
    const qor::TAboutTexts& row = qor::AboutTexts.at(static_cast<std::size_t>(index));
    QCOMPARE(QString::fromUtf8(row.Title), title);
    QCOMPARE(QString::fromUtf8(row.VersionWord), versionWord);
    QCOMPARE(QString::fromUtf8(row.Freeware), freeware);
    // The rest is the same in every language.
    QCOMPARE(QString::fromUtf8(row.CopyrightPrefix), QStringLiteral("Copyright ©"));
    QCOMPARE(QString::fromUtf8(row.WebWord), QStringLiteral("Web"));
    QCOMPARE(QString::fromUtf8(row.EmailWord), QStringLiteral("E-mail"));
    QCOMPARE(QString::fromUtf8(row.Button), QStringLiteral("OK"));
  }

  void textTable_startsInEnglish() {
    // Eight rows, for the indexes 0 to 7 used in the rows above.
    QCOMPARE(qor::AboutTexts.size(), std::size_t{8});
    QCOMPARE(qor::UILanguage, 0);
  }

  // --- choosing the language from the session's locale ----------------------

  void detectUILanguage_followsSessionLocale_data() {
    QTest::addColumn<QByteArray>("lcAll");  // "-" leaves the variable unset
    QTest::addColumn<QByteArray>("lcMessages");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("expected");
    // A marker of its own is needed because an empty value is a case to test as well: one row sets
    // LC_ALL to "" and expects LANG to decide.
    const QByteArray unset("-");
    QTest::newRow("German") << unset << unset << QByteArray("de_DE.UTF-8") << 0 << 2;
    QTest::newRow("Austrian German") << unset << unset << QByteArray("de_AT.UTF-8") << 0 << 2;
    QTest::newRow("bare language code") << unset << unset << QByteArray("de") << 0 << 2;
    QTest::newRow("Czech") << unset << unset << QByteArray("cs_CZ.UTF-8") << 0 << 1;
    QTest::newRow("Spanish with modifier") << unset << unset << QByteArray("es_ES@euro") << 0 << 3;
    QTest::newRow("Brazilian Portuguese") << unset << unset << QByteArray("pt_BR") << 0 << 4;
    QTest::newRow("Portuguese") << unset << unset << QByteArray("pt_PT.ISO-8859-1") << 0 << 4;
    QTest::newRow("Canadian French") << unset << unset << QByteArray("fr_CA.UTF-8") << 0 << 5;
    QTest::newRow("Italian") << unset << unset << QByteArray("it_IT.UTF-8") << 0 << 6;
    QTest::newRow("Russian in KOI8-R") << unset << unset << QByteArray("ru_RU.KOI8-R") << 0 << 7;
    QTest::newRow("Polish is English") << unset << unset << QByteArray("pl_PL.UTF-8") << 0 << 0;
    // csb begins with the same two letters as cs, so comparing only two letters would choose Czech
    // here.
    QTest::newRow("Kashubian is not Czech") << unset << unset << QByteArray("csb_PL.UTF-8") << 0 << 0;
    QTest::newRow("C") << unset << unset << QByteArray("C") << 0 << 0;
    QTest::newRow("C.UTF-8") << unset << unset << QByteArray("C.UTF-8") << 0 << 0;
    QTest::newRow("POSIX") << unset << unset << QByteArray("POSIX") << 0 << 0;
    QTest::newRow("nothing set") << unset << unset << unset << 0 << 0;
    // Three different languages show which variable won: French, 5, can only come from LC_ALL.
    QTest::newRow("LC_ALL before LC_MESSAGES and LANG")
        << QByteArray("fr_FR.UTF-8") << QByteArray("de_DE.UTF-8") << QByteArray("ru_RU.UTF-8") << 0 << 5;
    QTest::newRow("LC_MESSAGES before LANG")
        << unset << QByteArray("it_IT.UTF-8") << QByteArray("ru_RU.UTF-8") << 0 << 6;
    QTest::newRow("empty LC_ALL counts as unset")
        << QByteArray("") << unset << QByteArray("cs_CZ.UTF-8") << 0 << 1;
    // C in LC_ALL ends the search, so the German in LANG must not be consulted.
    QTest::newRow("C in LC_ALL overrides a German LANG")
        << QByteArray("C") << unset << QByteArray("de_DE.UTF-8") << 0 << 0;
    // Starts from Spanish, 3, because a start at 0 could not tell a kept choice from a reset to
    // English.
    QTest::newRow("unmapped language keeps the earlier choice")
        << unset << unset << QByteArray("pl_PL.UTF-8") << 3 << 3;
  }
  void detectUILanguage_followsSessionLocale() {
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcMessages);
    QFETCH(QByteArray, lang);
    QFETCH(int, before);
    QFETCH(int, expected);
    // All three variables are set or cleared in each row, so the locale of the session running the
    // tests has no influence.
    TEnvVar a("LC_ALL", lcAll, lcAll != "-");
    TEnvVar m("LC_MESSAGES", lcMessages, lcMessages != "-");
    TEnvVar l("LANG", lang, lang != "-");
    // Set after the environment and just before the call, so that only DetectUILanguage can change
    // it before the comparison.
    qor::UILanguage = before;
    qor::DetectUILanguage();
    QCOMPARE(qor::UILanguage, expected);
  }

  // --- the dialog -------------------------------------------------------------

  void dialog_germanCaptionAndButton() {
    // Set before the dialog is built, and declared first so that it outlives the dialog.
    TLanguage german(2);
    TFAbout about(nullptr, ThisExecutable);
    // The caption is the title from the table with three dots added.
    QCOMPARE(about.windowTitle(), QStringLiteral("Über das Programm..."));
    QCOMPARE(Child<QPushButton>(&about, "BOK")->text(), QStringLiteral("OK"));
    QCOMPARE(Child<QLabel>(&about, "LFreeware")->text(), QStringLiteral("Dieses Programm ist Freeware"));
  }

  void dialog_controlsAtTheirPlaces() {
    TFAbout about(nullptr, ThisExecutable);
    about.show();
    // Positions and visibility are checked only once the window is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QCOMPARE(about.height(), 208);
    QVERIFY(about.width() >= 280);
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    QCOMPARE(about.minimumSize(), about.maximumSize());
    QVERIFY(!(about.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(about.windowFlags() & Qt::WindowMaximizeButtonHint));

    const struct {
      const char* name;
      QPoint topLeft;
    } places[] = {{"IIcon", {16, 16}},   {"LTitle", {64, 16}},      {"LVersion", {64, 45}},
                  {"LWebWord", {64, 116}}, {"LWeb", {104, 116}},    {"LEmailWord", {64, 136}},
                  {"LEmail", {104, 136}}};
    // Looked up as plain QWidget, so the table can name a control whatever its class. QVERIFY2
    // shows the name of the one that fails.
    for (const auto& place : places) {
      QWidget* w = Child<QWidget>(&about, place.name);
      QVERIFY2(w != nullptr, place.name);
      QVERIFY2(w->isVisible(), place.name);
      QCOMPARE(w->pos(), place.topLeft);
    }
    // At 96 in the designed width: centred, also when an address widened the dialog.
    const QRect ok = Child<QPushButton>(&about, "BOK")->geometry();
    QCOMPARE(ok.top(), 168);
    // QRect::right() is left + width - 1, so a centred button has left + right + 1 equal to the
    // dialog's width: 96 + 183 + 1 = 280 for a button 88 wide. One pixel is allowed for an odd
    // remainder.
    QVERIFY(std::abs(ok.left() + ok.right() + 1 - about.width()) <= 1);
    // Both or neither: the button is at 96 exactly when the dialog has its designed width.
    QCOMPARE(about.width() == 280, ok.left() == 96);
    QCOMPARE(Child<QLabel>(&about, "IIcon")->size(), QSize(32, 32));
    QVERIFY(!Child<QLabel>(&about, "IIcon")->pixmap().isNull());

    // The freeware and copyright lines share the gap below the version line.
    const QRect version = Child<QLabel>(&about, "LVersion")->geometry();
    const QRect freeware = Child<QLabel>(&about, "LFreeware")->geometry();
    const QRect copyright = Child<QLabel>(&about, "LCopyright")->geometry();
    const QRect web = Child<QLabel>(&about, "LWebWord")->geometry();
    QCOMPARE(freeware.left(), 64);
    QCOMPARE(copyright.left(), 64);
    // Only the order from top to bottom is checked, without overlap, and no exact positions for
    // these two lines.
    QVERIFY(freeware.top() > version.bottom());
    QVERIFY(copyright.top() > freeware.bottom());
    QVERIFY(web.top() > copyright.bottom());
  }

  void dialog_looksOfTitleVersionAndLinks() {
    TFAbout about(nullptr, ThisExecutable);
    const QFont title = Child<QLabel>(&about, "LTitle")->font();
    QCOMPARE(title.pointSize(), 14);
    QVERIFY(title.bold());
    const QFont version = Child<QLabel>(&about, "LVersion")->font();
    QCOMPARE(version.pointSize(), 10);
    QVERIFY(version.bold());
    for (const char* name : {"LWeb", "LEmail"}) {
      QLabel* link = Child<QLabel>(&about, name);
      QVERIFY(link->font().underline());
      // The theme's own link colour where it is readable.
      QCOMPARE(link->palette().color(QPalette::WindowText), about.palette().color(QPalette::Link));
      // The hand cursor, like the underline and the colour, has to be there without the mouse over
      // the link; the dialog is not even shown.
      QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
    }
    QCOMPARE(Child<QLabel>(&about, "LTitle")->text(), QStringLiteral("Citemesh"));
    QCOMPARE(Child<QLabel>(&about, "LWebWord")->text(), QStringLiteral("Web:"));
    QCOMPARE(Child<QLabel>(&about, "LEmailWord")->text(), QStringLiteral("E-mail:"));
  }

  void dialog_textsFitInEveryLanguage_data() {
    QTest::addColumn<int>("index");
    // One row for each language, so a text that does not fit is reported under its language's
    // name.
    for (int i = 0; i < qor::UILanguageCount; ++i) QTest::newRow(kLanguageNames[i]) << i;
  }
  void dialog_textsFitInEveryLanguage() {
    QFETCH(int, index);
    TLanguage language(index);
    TFAbout about(nullptr, ThisExecutable);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const QRect client = about.rect();
    int right = 0;
    for (QLabel* label : about.findChildren<QLabel*>()) {
      // geometry().right() is the last pixel inside the label, so one is added to get the edge,
      // which is compared with the width below.
      right = std::max(right, label->geometry().right() + 1);
      const QString what = label->objectName() + QLatin1Char(' ') + label->text();
      QVERIFY2(client.contains(label->geometry()), qPrintable(what));
      // A label narrower or lower than its size hint would cut its text, even when it lies inside
      // the dialog.
      QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(what));
      QVERIFY2(label->height() >= label->sizeHint().height(), qPrintable(what));
    }
    // Wider than designed only as far as a text needs it.
    QVERIFY2(client.width() == 280 || client.width() == right + 16, qPrintable(QString::number(client.width())));
    // Labels on one line must not run into each other.
    QVERIFY(Child<QLabel>(&about, "LWebWord")->geometry().right() < Child<QLabel>(&about, "LWeb")->x());
    // Strictly less, so the word and the address beside it share no pixel column.
    QVERIFY(Child<QLabel>(&about, "LEmailWord")->geometry().right() < Child<QLabel>(&about, "LEmail")->x());
    QVERIFY(Child<QLabel>(&about, "IIcon")->geometry().right() < Child<QLabel>(&about, "LTitle")->x());
    // The caption, in a bold title-bar font, leaves room for the frame's buttons.
    QFont captionFont = QApplication::font();
    captionFont.setBold(true);
    // Keeps 64 pixels for the buttons, so at the designed width of 280 the caption must be
    // narrower than 216.
    QVERIFY2(QFontMetrics(captionFont).horizontalAdvance(about.windowTitle()) < client.width() - 64,
             qPrintable(about.windowTitle()));
  }

  // --- version and copyright lines ------------------------------------------

  void versionLine_showsTheExecutablesVersion_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");
    // The version fixed when the test was compiled, compared with what the dialog reads from the
    // running executable.
    const QString v = QStringLiteral(CITEMESH_VERSION_STRING);
    QTest::newRow("English") << 0 << QStringLiteral("Version ") + v;
    QTest::newRow("Czech") << 1 << QStringLiteral("Verze ") + v;
    QTest::newRow("Russian") << 7 << QStringLiteral("Версия ") + v;
  }
  void versionLine_showsTheExecutablesVersion() {
    QFETCH(int, index);
    QFETCH(QString, expected);
    // The number stays the same in each row; only the word in front of it follows the language.
    TLanguage language(index);
    TFAbout about(nullptr, ThisExecutable);
    QCOMPARE(Child<QLabel>(&about, "LVersion")->text(), expected);
  }

  void versionLine_emptyWithoutVersionNote_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("create");
    QTest::newRow("plain text file") << "notes.txt" << QByteArray("not an executable\n") << true;
    // The literal is split because \x takes in every hex digit that follows, and the E of ELF is
    // one. The bytes stop long before a full ELF header, so a reader has to check the length.
    QTest::newRow("ELF magic, truncated") << "stub" << QByteArray("\x7f" "ELF\x02\x01\x01") << true;
    // The file is not created, so the path names nothing in Scratch.
    QTest::newRow("missing file") << "nowhere" << QByteArray() << false;
  }
  void versionLine_emptyWithoutVersionNote() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(bool, create);
    // Only WriteFile can return an empty path, so the check below catches a failed write before
    // the dialog hides it behind an empty line.
    const QString path = create ? WriteFile(fileName, content) : Scratch.filePath(fileName);
    QVERIFY(!path.isEmpty());
    TLanguage german(2);
    TFAbout about(nullptr, path);
    // The whole line must be empty: the word "Version" may not stand there without a number.
    // QCOMPARE treats a null and an empty QString as equal.
    QCOMPARE(Child<QLabel>(&about, "LVersion")->text(), QString());
  }

  void versionLine_emptyForAnExecutableWithoutNote() {
    // Any system program: it carries no note of ours.
    const QString sh = QStringLiteral("/bin/sh");
    // Skipped where the file does not exist, because a missing file would give an empty line as
    // well and prove nothing.
    if (!QFile::exists(sh)) QSKIP("no /bin/sh");
    QCOMPARE(qor::AboutVersionLine(sh), QString());
  }

  void copyrightLine_yearOfModificationTime() {
    const QString path = WriteFile(QStringLiteral("dated"), "x");
    QVERIFY(!path.isEmpty());
    QFile f(path);
    // QFile::setFileTime works only on an open file.
    QVERIFY(f.open(QIODevice::ReadWrite));
    // Mid-year, so no time zone can move it into another year.
    QVERIFY(f.setFileTime(QDateTime(QDate(2003, 6, 15), QTime(12, 0)), QFileDevice::FileModificationTime));
    f.close();
    // Checks the function first and then the label, so a failure shows whether the year or the
    // line built from it is wrong.
    QCOMPARE(qor::AboutCopyrightYear(path), 2003);
    TFAbout about(nullptr, path);
    QCOMPARE(Child<QLabel>(&about, "LCopyright")->text(),
             QStringLiteral("Copyright © 2003 ") + qor::MakerName());
  }

  void copyrightLine_currentYearWhenTimeCannotBeRead() {
    const QString missing = Scratch.filePath(QStringLiteral("no-such-executable"));
    // Read before the dialog is built, so together with the second reading below it brackets the
    // moment when the dialog took its year.
    const int year = QDate::currentDate().year();
    TFAbout about(nullptr, missing);
    const QString text = Child<QLabel>(&about, "LCopyright")->text();
    // Read the date again in case the year turned over meanwhile.
    QVERIFY2(text == QStringLiteral("Copyright © %1 ").arg(year) + qor::MakerName() ||
                 text == QStringLiteral("Copyright © %1 ").arg(QDate::currentDate().year()) + qor::MakerName(),
             qPrintable(text));
  }

  // --- closing ---------------------------------------------------------------

  void closing_everyWayCountsAsOk_data() {
    QTest::addColumn<int>("how");  // 0 Enter, 1 Return, 2 Esc, 3 window close, 4 click
    QTest::newRow("Enter") << 0;
    QTest::newRow("Return") << 1;
    QTest::newRow("Esc") << 2;
    QTest::newRow("window close") << 3;
    QTest::newRow("button click") << 4;
  }
  void closing_everyWayCountsAsOk() {
    QFETCH(int, how);
    TFAbout about(nullptr, ThisExecutable);
    // -1 is neither Accepted nor Rejected, so the check at the end passes only if closing really
    // set the result.
    about.setResult(-1);
    about.show();
    // Key presses need an active window, not just an exposed one.
    QVERIFY(QTest::qWaitForWindowActive(&about));
    switch (how) {
      case 0: QTest::keyClick(&about, Qt::Key_Enter); break;
      case 1: QTest::keyClick(&about, Qt::Key_Return); break;
      // QDialog by itself rejects on Esc, and on closing the window as well, so these two rows
      // prove that the dialog overrides that.
      case 2: QTest::keyClick(&about, Qt::Key_Escape); break;
      case 3: about.close(); break;
      default: QTest::mouseClick(Child<QPushButton>(&about, "BOK"), Qt::LeftButton); break;
    }
    QVERIFY(!about.isVisible());
    QCOMPARE(about.result(), int(QDialog::Accepted));
  }

  void showAboutBox_modalCentredAndFreedOnClose() {
    QWidget owner;
    // Away from the screen's corner, so a dialog placed at the origin would not pass for centred.
    owner.setGeometry(100, 80, 784, 560);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    // Clears itself when the dialog is destroyed, which is what the first check after ShowAboutBox
    // looks at.
    QPointer<QWidget> seen;
    bool modal = false;
    QPoint centre;
    QString caption;
    // Timers die with the test, so none fires into a later one.
    QObject scope;
    // ShowAboutBox does not return until the dialog closes, so the dialog is examined from a timer
    // that fires inside its event loop.
    QTimer::singleShot(0, &scope, [&] {
      seen = QApplication::activeModalWidget();
      // Without a dialog seen stays null, which would satisfy the isNull check below; modal is
      // then still false and fails the test.
      if (seen == nullptr) return;
      modal = seen->isModal();
      // Everything is copied out before the Esc, since the dialog may not be touched after it
      // closes.
      centre = seen->geometry().center();
      caption = seen->windowTitle();
      QTest::keyClick(seen, Qt::Key_Escape);
    });
    // Should the dialog not close, fail instead of hanging.
    QTimer::singleShot(10000, &scope, [] {
      if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    qor::ShowAboutBox(&owner);

    QVERIFY(seen.isNull());  // freed on closing, not merely hidden
    QVERIFY(modal);
    QCOMPARE(caption, QStringLiteral("About..."));
    // A few pixels are allowed between the two centres; on failure the message shows where the
    // dialog stood.
    QVERIFY2((centre - owner.geometry().center()).manhattanLength() <= 4,
             qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
    // A dialog that was closed but still owned by the window would be found here.
    QVERIFY(owner.findChildren<TFAbout*>().isEmpty());
  }

  // --- links -------------------------------------------------------------------

  void links_handTheirAddressesToTheDesktop() {
    // Created before the clicks; its Urls list is what the test compares, in the order of the
    // clicks.
    TUrlRecorder recorder;
    TFAbout about(nullptr, ThisExecutable);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QLabel* web = Child<QLabel>(&about, "LWeb");
    QLabel* email = Child<QLabel>(&about, "LEmail");
    QCOMPARE(web->text(), qor::HomePageAddress() + QStringLiteral("/citemesh"));
    QCOMPARE(email->text(), qor::ContactEmail());

    QTest::mouseClick(web, Qt::LeftButton, {}, web->rect().center());
    QTest::mouseClick(email, Qt::LeftButton, {}, email->rect().center());
    // A right click is no click on a link.
    QTest::mouseClick(email, Qt::RightButton, {}, email->rect().center());

    // Two for three clicks shows that the right click opened nothing, and makes the at() calls
    // below valid.
    QCOMPARE(recorder.Urls.size(), 2);
    QCOMPARE(recorder.Urls.at(0), QUrl(qor::HomePageAddress() + QStringLiteral("/citemesh")));
    QCOMPARE(recorder.Urls.at(1), QUrl(QStringLiteral("mailto:") + qor::ContactEmail()));
    QVERIFY(about.isVisible());  // following a link leaves the dialog open
  }

  void links_openFromTheKeyboard_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("tabs");  // from the OK button, which has the focus
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QUrl>("opened");
    const QUrl web(qor::HomePageAddress() + QStringLiteral("/citemesh"));
    const QUrl mail(QStringLiteral("mailto:") + qor::ContactEmail());
    QTest::newRow("web, Enter") << "LWeb" << 1 << int(Qt::Key_Return) << 0 << web;
    // The keypad key arrives as Key_Enter with the keypad modifier, unlike the main key, which is
    // Key_Return; both must open the link.
    QTest::newRow("web, keypad Enter") << "LWeb" << 1 << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << web;
    QTest::newRow("web, Space") << "LWeb" << 1 << int(Qt::Key_Space) << 0 << web;
    // Two tabs fix the order OK, web, e-mail.
    QTest::newRow("e-mail, Enter") << "LEmail" << 2 << int(Qt::Key_Return) << 0 << mail;
    QTest::newRow("e-mail, Space") << "LEmail" << 2 << int(Qt::Key_Space) << 0 << mail;
  }
  // Tab reaches each link; Enter opens it rather than closing the dialog.
  void links_openFromTheKeyboard() {
    QFETCH(QString, link);
    QFETCH(int, tabs);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QUrl, opened);
    TUrlRecorder recorder;
    TFAbout about(nullptr, ThisExecutable);
    about.show();
    QVERIFY(QTest::qWaitForWindowActive(&about));
    // The tab counts in the rows hold only if the focus starts on the OK button.
    QCOMPARE(QApplication::focusWidget(), Child<QWidget>(&about, "BOK"));
    // The focus widget is asked for anew each time, because each Tab moves the focus.
    for (int i = 0; i < tabs; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), link);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Comparing the whole list also catches a link that opened twice from one key press.
    QCOMPARE(recorder.Urls, QList<QUrl>{opened});
    QVERIFY(about.isVisible());
  }

  void links_areLinksForAssistiveTechnology() {
    TUrlRecorder recorder;
    TFAbout about(nullptr, ThisExecutable);
    for (const char* name : {"LWeb", "LEmail"}) {
      QLabel* label = Child<QLabel>(&about, name);
      // The interface is queried for a dialog that is never shown, so role, name and action may
      // not depend on visibility.
      QAccessibleInterface* link = QAccessible::queryAccessibleInterface(label);
      QVERIFY(link != nullptr);
      QCOMPARE(link->role(), QAccessible::Link);
      QVERIFY2(link->text(QAccessible::Name).contains(label->text()), qPrintable(link->text(QAccessible::Name)));
      QVERIFY(link->state().focusable);
      QAccessibleActionInterface* actions = link->actionInterface();
      QVERIFY(actions != nullptr);
      QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
      // Activates the link the way a screen reader does, without mouse or keyboard. The two
      // addresses are compared after the loop, in the order of the names.
      actions->doAction(QAccessibleActionInterface::pressAction());
    }
    QCOMPARE(recorder.Urls, (QList<QUrl>{QUrl(qor::HomePageAddress() + QStringLiteral("/citemesh")),
                                         QUrl(QStringLiteral("mailto:") + qor::ContactEmail())}));
  }

  // On a dark theme the links are lightened until they read 4.5:1.
  void links_readableOnADarkTheme() {
    TFAbout about(nullptr, ThisExecutable);
    QPalette dark = about.palette();
    const QColor window(0x32, 0x32, 0x32);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Link, QColor(0x30, 0x8c, 0xc6));
    // Set on the finished dialog, so its links have to follow a change of palette and not just the
    // one they were built with.
    about.setPalette(dark);
    for (const char* name : {"LWeb", "LEmail"}) {
      const QColor shown = Child<QLabel>(&about, name)->palette().color(QPalette::WindowText);
      // By the usual luminance formula the link colour set above reaches only about 3.5:1 on this
      // window, so showing it unchanged would fail here.
      QVERIFY2(qor::ContrastRatio(shown, window) >= 4.5, qPrintable(shown.name()));
      // The contrast has to come from a lighter colour than the palette's link colour.
      QVERIFY2(shown.lightness() > QColor(0x30, 0x8c, 0xc6).lightness(), qPrintable(shown.name()));
    }
  }
};

// Provides main with a QApplication, which the widgets need. The .moc file is included after it
// because a class with Q_OBJECT that is defined in a .cpp file needs its generated code in the
// same file.
QTEST_MAIN(AboutDialogTest)
#include "AboutDialogTest.moc"
