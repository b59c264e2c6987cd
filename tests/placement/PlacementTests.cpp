// The placement store, its reading of stored values and the visibility rule,
// on the offscreen platform with a private settings folder.

#include "QorForms.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <QtTest>

#include <climits>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace {

// Names the same store as StoreFile(): the key test maps this path to organisation Halvrik and
// application Citemesh, so a change here has to be made in StoreFile() and WriteStore() as well.
const QString kBasePath = QStringLiteral("\\Software\\Halvrik\\Citemesh");
const QSize kDesignedSize(420, 310);

QString ConfigHome() { return qEnvironmentVariable("XDG_CONFIG_HOME"); }
QString StoreFile() { return ConfigHome() + QStringLiteral("/Halvrik/Citemesh.conf"); }

// Puts exact bytes into the store file, past QSettings, so a test can plant contents that a save
// would not write. It returns void because QVERIFY leaves a function with a bare return. A failure
// here marks the test as failed but ends just this helper, and the caller carries on.
void WriteStore(const QByteArray& text) {
  QDir().mkpath(ConfigHome() + QStringLiteral("/Halvrik"));
  QFile file(StoreFile());
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QVERIFY(file.write(text) == text.size());
  // QSettings rereads a file only when its size or time changed; rows of the
  // same length may be written within one clock tick. Flush first, or the
  // write on closing stamps the file with the current time again.
  QVERIFY(file.flush());
  // The first write is stamped 1000000001 seconds, the next 1000000002, and so on across tests, so
  // no two writes in a run share a modification time, even for texts of equal length.
  static int writes = 0;
  QVERIFY(file.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000 + ++writes),
                           QFileDevice::FileModificationTime));
}

QByteArray ReadStore() {
  QFile file(StoreFile());
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The values of one group as the store's own reader sees them.
QMap<QString, QString> StoredValues(const QString& group) {
  QSettings settings(StoreFile(), QSettings::IniFormat);
  settings.beginGroup(group);
  QMap<QString, QString> values;
  for (const QString& key : settings.childKeys()) values.insert(key, settings.value(key).toString());
  return values;
}

}  // namespace

// The class name, not the object name FTestWindow, is the group the tests expect in the store, so
// renaming the class means changing the literal [TFTestWindow] texts too. Q_OBJECT gives it a
// meta-object of its own; without it Qt would report the class as QWidget.
class TFTestWindow : public QWidget {
  Q_OBJECT

 public:
  TFTestWindow() {
    setObjectName(QStringLiteral("FTestWindow"));
    setAccessibleName(QStringLiteral("Placement test window"));
    resize(kDesignedSize);
  }
};

class TFOtherWindow : public QWidget {
  Q_OBJECT

 public:
  TFOtherWindow() {
    setObjectName(QStringLiteral("FOtherWindow"));
    setAccessibleName(QStringLiteral("Second placement test window"));
    resize(kDesignedSize);
  }
};

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, which then runs once per row, and init() runs before each
// of those rows.
class TPlacementTests : public QObject {
  Q_OBJECT

 private slots:
  // Empties the settings folder, so no row sees a store file, a blocker or a hard link left by an
  // earlier one. The folder itself has to exist again afterwards, as UnusableStore opens a file
  // directly in it.
  void init() { QDir(ConfigHome()).removeRecursively(); QDir().mkpath(ConfigHome()); }

  void PlacementKey_MapsTheBasePathToFileAndGroup_data();
  void PlacementKey_MapsTheBasePathToFileAndGroup();
  void PlacementClassName_DropsNamespaces();

  void PlacementInteger_AcceptsOnly32BitWholeNumbers_data();
  void PlacementInteger_AcceptsOnly32BitWholeNumbers();

  void VisibleFrame_KeepsAFrameThatFitsAndBringsTheRestWhollyOn_data();
  void VisibleFrame_KeepsAFrameThatFitsAndBringsTheRestWhollyOn();
  void VisibleFrame_PositionFarOutside16Bits_GoesToThePrimary();

  void Save_WritesAllFiveIntegersUnderTheClassName();
  void SaveThenLoad_RestoresTheOuterBounds();
  void SaveThenLoad_TenCyclesDoNotDrift();
  void TwoWindowClasses_KeepTwoPlacements();
  void Load_AppliesEachStoredValueAlone_data();
  void Load_AppliesEachStoredValueAlone();
  void Load_AppliesTheStoredState_data();
  void Load_AppliesTheStoredState();
  void Save_Maximised_WritesOnlyTheState();
  void Load_OffScreenPosition_MovesToThePrimaryWorkArea();
  void Load_FrameNotWhollyOnTheWorkArea_IsBroughtOn_data();
  void Load_FrameNotWhollyOnTheWorkArea_IsBroughtOn();
  void Load_FirstStartTallerThanTheWorkArea_IsShrunkOnlyInHeight();
  void Load_MaximisedOverBoundsPartlyOff_RestoresThemWhollyOn();
  void Load_OversizedBounds_AreCutToTheDesktop();
  void Load_BrokenStore_KeepsTheDesignedPlacementAndSavesAgain_data();
  void Load_BrokenStore_KeepsTheDesignedPlacementAndSavesAgain();
  void UnusableStore_IsSilentAndKeepsTheDesign_data();
  void UnusableStore_IsSilentAndKeepsTheDesign();
  void Save_ReplacesTheFileInsteadOfRewritingIt();
};

// The first path part after Software is the organisation, the second the application, and what
// follows becomes a prefix of the group. Leading and trailing backslashes make no difference.
void TPlacementTests::PlacementKey_MapsTheBasePathToFileAndGroup_data() {
  QTest::addColumn<QString>("basePath");
  QTest::addColumn<QString>("organisation");
  QTest::addColumn<QString>("application");
  QTest::addColumn<QString>("group");
  QTest::newRow("main window") << kBasePath << "Halvrik" << "Citemesh" << "TFCitemesh";
  QTest::newRow("trailing backslash")
      << "\\Software\\Halvrik\\Citemesh\\" << "Halvrik" << "Citemesh" << "TFCitemesh";
  QTest::newRow("relative path") << "Software\\Halvrik\\Citemesh" << "Halvrik" << "Citemesh"
                                 << "TFCitemesh";
  QTest::newRow("deeper path") << "\\Software\\Halvrik\\Citemesh\\Windows" << "Halvrik"
                               << "Citemesh" << "Windows/TFCitemesh";
  QTest::newRow("organisation only") << "\\Software\\Halvrik" << "Halvrik" << "" << "TFCitemesh";
  // With no organisation there is no file to name, and the group is expected empty as well,
  // although a class name was passed in.
  QTest::newRow("nothing to store under") << "\\Software\\" << "" << "" << "";
  QTest::newRow("empty") << "" << "" << "" << "";
}

void TPlacementTests::PlacementKey_MapsTheBasePathToFileAndGroup() {
  QFETCH(QString, basePath);
  const qor::TPlacementKey key = qor::PlacementKey(basePath, QStringLiteral("TFCitemesh"));
  QTEST(key.organisation, "organisation");
  QTEST(key.application, "application");
  QTEST(key.group, "group");
}

namespace placementtest {
// Lives in a named namespace so that its meta-object's class name is placementtest::TFScoped,
// which gives PlacementClassName a qualifier to drop.
class TFScoped : public QWidget {
  Q_OBJECT
};
}  // namespace placementtest

void TPlacementTests::PlacementClassName_DropsNamespaces() {
  TFTestWindow plain;
  placementtest::TFScoped scoped;
  QCOMPARE(qor::PlacementClassName(&plain), QStringLiteral("TFTestWindow"));
  QCOMPARE(qor::PlacementClassName(&scoped), QStringLiteral("TFScoped"));
}

// Refused rows carry 0 as a filler that is not compared. An ini file yields text; the other
// variant types check that a number is judged by its type as well as by its value.
void TPlacementTests::PlacementInteger_AcceptsOnly32BitWholeNumbers_data() {
  QTest::addColumn<QVariant>("value");
  QTest::addColumn<bool>("accepted");
  QTest::addColumn<int>("number");
  QTest::newRow("int") << QVariant(42) << true << 42;
  QTest::newRow("text") << QVariant(QStringLiteral("120")) << true << 120;
  QTest::newRow("negative text") << QVariant(QStringLiteral("-1920")) << true << -1920;
  QTest::newRow("text with spaces") << QVariant(QStringLiteral(" 7 ")) << true << 7;
  QTest::newRow("largest") << QVariant(QStringLiteral("2147483647")) << true << INT_MAX;
  QTest::newRow("smallest") << QVariant(QStringLiteral("-2147483648")) << true << INT_MIN;
  QTest::newRow("unsigned in range") << QVariant(100u) << true << 100;
  QTest::newRow("beyond 32 bits") << QVariant(QStringLiteral("2147483648")) << false << 0;
  QTest::newRow("below 32 bits") << QVariant(QStringLiteral("-2147483649")) << false << 0;
  QTest::newRow("64-bit number") << QVariant(qlonglong(1) << 40) << false << 0;
  QTest::newRow("huge unsigned") << QVariant(qulonglong(3000000000u)) << false << 0;
  QTest::newRow("words") << QVariant(QStringLiteral("left")) << false << 0;
  QTest::newRow("fraction text") << QVariant(QStringLiteral("1.5")) << false << 0;
  // A whole number in value, yet refused for being a double. The boolean row is alike:
  // QVariant::toInt() would make 1 of both, so that conversion alone is not enough.
  QTest::newRow("fraction") << QVariant(1.0) << false << 0;
  QTest::newRow("hexadecimal") << QVariant(QStringLiteral("0x10")) << false << 0;
  QTest::newRow("exponent") << QVariant(QStringLiteral("1e3")) << false << 0;
  QTest::newRow("empty text") << QVariant(QString()) << false << 0;
  QTest::newRow("list") << QVariant(QStringList{QStringLiteral("1"), QStringLiteral("2")}) << false
                        << 0;
  QTest::newRow("boolean") << QVariant(true) << false << 0;
  QTest::newRow("nothing") << QVariant() << false << 0;
}

void TPlacementTests::PlacementInteger_AcceptsOnly32BitWholeNumbers() {
  QFETCH(QVariant, value);
  QFETCH(bool, accepted);
  const std::optional<int> number = qor::PlacementInteger(value);
  QCOMPARE(number.has_value(), accepted);
  if (accepted) QTEST(*number, "number");
}

// Each row gives the work areas, the primary one, the wanted outer frame and the frame that should
// come back. Rectangles are x, y, width, height, so the right edge is x + width: single ends at
// 1920 and right begins there.
void TPlacementTests::VisibleFrame_KeepsAFrameThatFitsAndBringsTheRestWhollyOn_data() {
  QTest::addColumn<QList<QRect>>("workAreas");
  QTest::addColumn<QRect>("primary");
  QTest::addColumn<QRect>("frame");
  QTest::addColumn<QRect>("expected");
  const QRect single(0, 0, 1920, 1040);
  const QRect right(1920, 0, 1280, 984);
  const QRect leftOfPrimary(-1280, 200, 1280, 984);
  const QRect belowPanel(0, 30, 1920, 1050);
  const QRect laptop(0, 0, 1600, 1000);
  const QRect laptopAtScale2(0, 0, 800, 500);

  // Frames that lie wholly on one work area stay exactly where they are.
  QTest::newRow("fits, inside") << QList{single} << single << QRect(100, 80, 450, 320)
                                << QRect(100, 80, 450, 320);
  QTest::newRow("fits, as large as the work area")
      << QList{single} << single << single << single;
  // 1470 + 450 = 1920 and 720 + 320 = 1040: touching the edges still counts as fitting.
  QTest::newRow("fits, flush with the right and bottom edges")
      << QList{single} << single << QRect(1470, 720, 450, 320) << QRect(1470, 720, 450, 320);
  QTest::newRow("fits, on the second monitor")
      << QList{single, right} << single << QRect(2000, 500, 450, 320)
      << QRect(2000, 500, 450, 320);
  QTest::newRow("fits, from the shared edge on")
      << QList{single, right} << single << QRect(1920, 0, 450, 320) << QRect(1920, 0, 450, 320);
  QTest::newRow("fits, on a monitor left of the primary")
      << QList{single, leftOfPrimary} << single << QRect(-1000, 300, 450, 320)
      << QRect(-1000, 300, 450, 320);

  // Partly off: the least move that brings the whole frame on.
  QTest::newRow("only 100 px of each edge on screen, at 1500,900 on 1600x1000")
      << QList{laptop} << laptop << QRect(1500, 900, 786, 590) << QRect(814, 410, 786, 590);
  QTest::newRow("one pixel over the right edge")
      << QList{single} << single << QRect(1471, 80, 450, 320) << QRect(1470, 80, 450, 320);
  QTest::newRow("one pixel over the bottom edge")
      << QList{single} << single << QRect(100, 721, 450, 320) << QRect(100, 720, 450, 320);
  // One shared pixel is enough to keep the frame on this monitor, at 1920 - 450 = 1470 and 1040 -
  // 320 = 720, rather than sending it to the primary's corner.
  QTest::newRow("only the last pixel on screen")
      << QList{single} << single << QRect(1919, 1039, 450, 320) << QRect(1470, 720, 450, 320);
  QTest::newRow("corner under a panel slides down below it")
      << QList{belowPanel} << belowPanel << QRect(40, 10, 450, 320) << QRect(40, 30, 450, 320);
  QTest::newRow("corner left of the screen slides right")
      << QList{single} << single << QRect(-100, 300, 450, 320) << QRect(0, 300, 450, 320);
  QTest::newRow("scale 1 bounds at scale 2, corner on screen")
      << QList{laptopAtScale2} << laptopAtScale2 << QRect(600, 300, 600, 400)
      << QRect(200, 100, 600, 400);

  // Two monitors: the one that holds the most of the frame takes it.
  QTest::newRow("straddling, mostly on the second")
      << QList{single, right} << single << QRect(1800, 100, 450, 320)
      << QRect(1920, 100, 450, 320);
  QTest::newRow("straddling, mostly on the first")
      << QList{single, right} << single << QRect(1600, 100, 450, 320)
      << QRect(1470, 100, 450, 320);
  // 1920 - 1695 = 225 columns on either side. The areas tie, and the monitor under the top-left
  // corner wins, here the first.
  QTest::newRow("straddling half and half, the corner's monitor")
      << QList{single, right} << single << QRect(1695, 100, 450, 320)
      << QRect(1470, 100, 450, 320);
  QTest::newRow("below the shorter monitor, still partly on it")
      << QList{single, right} << single << QRect(2000, 900, 450, 320)
      << QRect(2000, 664, 450, 320);
  QTest::newRow("straddling, the second monitor listed first")
      << QList{right, single} << single << QRect(1800, 100, 450, 320)
      << QRect(1920, 100, 450, 320);

  // On no work area at all: the primary work area's top-left corner.
  QTest::newRow("below the shorter monitor, on neither")
      << QList{single, right} << single << QRect(2000, 1000, 450, 320)
      << QRect(0, 0, 450, 320);
  QTest::newRow("monitor no longer attached")
      << QList{single} << single << QRect(2500, 300, 450, 320) << QRect(0, 0, 450, 320);
  QTest::newRow("above a monitor's work area")
      << QList{single, leftOfPrimary} << single << QRect(-1000, -200, 450, 320)
      << QRect(0, 0, 450, 320);
  // The fallback is the primary argument's corner, 0,30, and not that of the first list entry,
  // which would be 1920,0.
  QTest::newRow("primary listed second")
      << QList{right, belowPanel} << belowPanel << QRect(-500, -400, 450, 320)
      << QRect(0, 30, 450, 320);
  // x = 816 is past the 800 px width, so nothing is on screen: the frame goes to the corner, and
  // its height is cut from 566 to 500 while 784 fits and stays.
  QTest::newRow("scale 1 bounds at scale 2, corner off screen and too tall")
      << QList{laptopAtScale2} << laptopAtScale2 << QRect(816, 434, 784, 566)
      << QRect(0, 0, 784, 500);

  // Shrunk only along the extent that cannot fit.
  QTest::newRow("first start at scale 2, taller than the screen")
      << QList{laptopAtScale2} << laptopAtScale2 << QRect(7, 0, 786, 571)
      << QRect(7, 0, 786, 500);
  QTest::newRow("wider than its monitor only")
      << QList{single} << single << QRect(300, 100, 2000, 400) << QRect(0, 100, 1920, 400);
  // About 1820 x 990 px of it lie on the first monitor against 1280 x 934 on the second, so the
  // first takes it and both extents are cut to that monitor.
  QTest::newRow("bigger than any monitor")
      << QList{single, right} << single << QRect(100, 50, 3500, 1200)
      << QRect(0, 0, 1920, 1040);
  QTest::newRow("bigger than any monitor, below a panel")
      << QList{belowPanel} << belowPanel << QRect(0, 0, 2500, 1400)
      << QRect(0, 30, 1920, 1050);

  // With no work area to measure against, the frame comes back unchanged.
  QTest::newRow("no monitors at all") << QList<QRect>{} << QRect() << QRect(5000, 5000, 450, 320)
                                      << QRect(5000, 5000, 450, 320);
}

void TPlacementTests::VisibleFrame_KeepsAFrameThatFitsAndBringsTheRestWhollyOn() {
  QFETCH(QList<QRect>, workAreas);
  QFETCH(QRect, primary);
  QFETCH(QRect, frame);
  QTEST(qor::VisibleFrame(workAreas, primary, frame.topLeft(), frame.size()), "expected");
}

void TPlacementTests::VisibleFrame_PositionFarOutside16Bits_GoesToThePrimary() {
  const QRect area(0, 0, 1920, 1040);
  // INT_MAX + 450 does not fit an int. These corners check that working out the far edges at the
  // limits neither wraps round nor makes the frame seem to touch the work area.
  QCOMPARE(qor::VisibleFrame({area}, area, QPoint(INT_MAX, INT_MIN), QSize(450, 320)),
           QRect(0, 0, 450, 320));
  QCOMPARE(qor::VisibleFrame({area}, area, QPoint(INT_MIN, INT_MAX), QSize(INT_MAX, INT_MAX)),
           area);
}

void TPlacementTests::Save_WritesAllFiveIntegersUnderTheClassName() {
  TFTestWindow window;
  window.move(30, 40);
  qor::SaveFormPlacement(kBasePath, &window);

  const QByteArray text = ReadStore();
  QVERIFY2(text.contains("[TFTestWindow]\n"), text.constData());
  const QMap<QString, QString> values = StoredValues(QStringLiteral("TFTestWindow"));
  // QMap sorts its keys, hence the alphabetical order here, whatever order the values have in the
  // file. The comparison is exact, so a sixth key would fail it.
  QCOMPARE(values.keys(), (QStringList{"Height", "Left", "Top", "Width", "WindowState"}));
  QCOMPARE(values.value("WindowState"), QStringLiteral("0"));
  QCOMPARE(values.value("Left"), QStringLiteral("30"));
  QCOMPARE(values.value("Top"), QStringLiteral("40"));
  // Width and height are those of the outer frame. The window was not shown and has no frame yet,
  // so they equal the client size; the shown case follows in the next test.
  QCOMPARE(values.value("Width"), QString::number(window.frameGeometry().width()));
  QCOMPARE(values.value("Height"), QString::number(window.frameGeometry().height()));
}

// Saves from a window that is on screen and framed, then loads into one that is not yet shown. The
// inner block destroys the first window before the second is opened.
void TPlacementTests::SaveThenLoad_RestoresTheOuterBounds() {
  QRect saved;
  {
    TFTestWindow window;
    window.move(60, 70);
    window.resize(500, 350);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    saved = window.frameGeometry();
    qor::SaveFormPlacement(kBasePath, &window);
  }
  TFTestWindow reopened;
  qor::LoadFormPlacement(kBasePath, &reopened);
  reopened.show();
  QVERIFY(QTest::qWaitForWindowExposed(&reopened));
  // QTRY_COMPARE polls, since the frame and the size corrected for it may arrive after the window
  // is exposed.
  QTRY_COMPARE(reopened.frameGeometry(), saved);
}

// Guards against mixing outer and client sizes: if a load took the stored outer height for the
// client's, the window would grow by its frame on each cycle, and ten cycles would add up ten
// frames.
void TPlacementTests::SaveThenLoad_TenCyclesDoNotDrift() {
  WriteStore("[TFTestWindow]\nWindowState=0\nTop=90\nLeft=110\nWidth=450\nHeight=320\n");
  for (int cycle = 0; cycle < 10; ++cycle) {
    auto window = std::make_unique<TFTestWindow>();
    qor::LoadFormPlacement(kBasePath, window.get());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_COMPARE(window->frameGeometry(), QRect(110, 90, 450, 320));
    window->close();
    qor::SaveFormPlacement(kBasePath, window.get());
    QCOMPARE(StoredValues(QStringLiteral("TFTestWindow")).value("Height"), QStringLiteral("320"));
  }
  const QMap<QString, QString> values = StoredValues(QStringLiteral("TFTestWindow"));
  QCOMPARE(values.value("Left"), QStringLiteral("110"));
  QCOMPARE(values.value("Top"), QStringLiteral("90"));
  QCOMPARE(values.value("Width"), QStringLiteral("450"));
}

// Both classes share one file. The second save must leave the first one's group as it was, and
// each load must read its own group.
void TPlacementTests::TwoWindowClasses_KeepTwoPlacements() {
  TFTestWindow one;
  TFOtherWindow two;
  one.move(10, 20);
  two.move(300, 400);
  qor::SaveFormPlacement(kBasePath, &one);
  qor::SaveFormPlacement(kBasePath, &two);

  TFTestWindow oneAgain;
  TFOtherWindow twoAgain;
  qor::LoadFormPlacement(kBasePath, &oneAgain);
  qor::LoadFormPlacement(kBasePath, &twoAgain);
  QCOMPARE(oneAgain.pos(), QPoint(10, 20));
  QCOMPARE(twoAgain.pos(), QPoint(300, 400));
}

// Each row leaves out or spoils some values; the expected rectangle takes the rest from the
// design, which is 0,0 with kDesignedSize for a window not yet placed.
void TPlacementTests::Load_AppliesEachStoredValueAlone_data() {
  QTest::addColumn<QByteArray>("values");
  QTest::addColumn<QRect>("expected");  // outer bounds before showing
  const int w = kDesignedSize.width();
  const int h = kDesignedSize.height();
  QTest::newRow("nothing stored") << QByteArray() << QRect(0, 0, w, h);
  QTest::newRow("top only moves only the top edge") << QByteArray("Top=150\n")
                                                     << QRect(0, 150, w, h);
  QTest::newRow("left only") << QByteArray("Left=75\n") << QRect(75, 0, w, h);
  QTest::newRow("width only") << QByteArray("Width=600\n") << QRect(0, 0, 600, h);
  QTest::newRow("height only") << QByteArray("Height=200\n") << QRect(0, 0, w, 200);
  QTest::newRow("a bad value skips only itself")
      << QByteArray("Top=50\nLeft=here\nWidth=1.5\nHeight=250\n") << QRect(0, 50, w, 250);
  // 0 and -20 are proper integers, so PlacementInteger would accept them; it is as sizes that they
  // are refused, and Top still applies.
  QTest::newRow("sizes that cannot be") << QByteArray("Width=0\nHeight=-20\nTop=10\n")
                                        << QRect(0, 10, w, h);
  // 4294967336 is 2^32 + 40. Cut to 32 bits it would pass as a Left of 40; the expected 0 shows
  // that the value was dropped instead.
  QTest::newRow("beyond 32 bits") << QByteArray("Left=4294967336\nTop=20\n")
                                  << QRect(0, 20, w, h);
}

void TPlacementTests::Load_AppliesEachStoredValueAlone() {
  QFETCH(QByteArray, values);
  WriteStore("[TFTestWindow]\n" + values);
  TFTestWindow window;
  qor::LoadFormPlacement(kBasePath, &window);
  QTEST(window.frameGeometry(), "expected");
  QVERIFY(!window.isVisible());
}

// The stored numbers are 0 for normal, 1 for minimised and 2 for maximised. The rows expect 0 and
// 2 to be applied, and the other contents to leave the state as designed.
void TPlacementTests::Load_AppliesTheStoredState_data() {
  QTest::addColumn<QByteArray>("state");
  QTest::addColumn<bool>("designedMaximised");
  QTest::addColumn<int>("expected");  // Qt::WindowStates
  QTest::newRow("normal") << QByteArray("0") << false << int(Qt::WindowNoState);
  QTest::newRow("maximised") << QByteArray("2") << false << int(Qt::WindowMaximized);
  QTest::newRow("minimised is ignored") << QByteArray("1") << false << int(Qt::WindowNoState);
  QTest::newRow("normal over a maximised design") << QByteArray("0") << true
                                                  << int(Qt::WindowNoState);
  // Tells ignoring from resetting: on a normal design both give a normal window, and it takes a
  // maximised one to show that the stored 1 changed nothing.
  QTest::newRow("minimised keeps a maximised design") << QByteArray("1") << true
                                                      << int(Qt::WindowMaximized);
  QTest::newRow("unknown state is ignored") << QByteArray("7") << false << int(Qt::WindowNoState);
  QTest::newRow("text is ignored") << QByteArray("max") << false << int(Qt::WindowNoState);
}

void TPlacementTests::Load_AppliesTheStoredState() {
  QFETCH(QByteArray, state);
  QFETCH(bool, designedMaximised);
  WriteStore("[TFTestWindow]\nWindowState=" + state + "\nTop=100\nLeft=120\nWidth=500\nHeight=300\n");
  TFTestWindow window;
  if (designedMaximised) window.setWindowState(Qt::WindowMaximized);
  qor::LoadFormPlacement(kBasePath, &window);
  QTEST(int(window.windowState()), "expected");
  QVERIFY(!window.isVisible());
}

void TPlacementTests::Save_Maximised_WritesOnlyTheState() {
  // Normal bounds as an earlier run would have left them. They are not those of the maximised
  // window, so finding them again below proves that the save left them alone.
  WriteStore("[TFTestWindow]\nWindowState=0\nTop=11\nLeft=22\nWidth=333\nHeight=244\n");
  {
    TFTestWindow window;
    qor::LoadFormPlacement(kBasePath, &window);
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    qor::SaveFormPlacement(kBasePath, &window);
  }
  const QMap<QString, QString> values = StoredValues(QStringLiteral("TFTestWindow"));
  QCOMPARE(values.value("WindowState"), QStringLiteral("2"));
  QCOMPARE(values.value("Top"), QStringLiteral("11"));
  QCOMPARE(values.value("Left"), QStringLiteral("22"));
  QCOMPARE(values.value("Width"), QStringLiteral("333"));
  QCOMPARE(values.value("Height"), QStringLiteral("244"));

  // The next run opens maximised and restores to the stored bounds.
  TFTestWindow reopened;
  qor::LoadFormPlacement(kBasePath, &reopened);
  QVERIFY(reopened.windowState() & Qt::WindowMaximized);
  reopened.show();
  QVERIFY(QTest::qWaitForWindowExposed(&reopened));
  reopened.showNormal();
  QTRY_COMPARE(reopened.frameGeometry(), QRect(22, 11, 333, 244));
}

void TPlacementTests::Load_OffScreenPosition_MovesToThePrimaryWorkArea() {
  // Both numbers are valid 32-bit integers, so they are not skipped as unreadable but reach the
  // visibility rule, which finds nothing on screen and uses the primary corner.
  WriteStore("[TFTestWindow]\nTop=-2147483648\nLeft=2147483647\nWidth=300\nHeight=200\n");
  TFTestWindow window;
  qor::LoadFormPlacement(kBasePath, &window);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QCOMPARE(window.frameGeometry(), QRect(area.topLeft(), QSize(300, 200)));
}

void TPlacementTests::Load_FrameNotWhollyOnTheWorkArea_IsBroughtOn_data() {
  QTest::addColumn<QByteArray>("values");
  QTest::addColumn<QRect>("expected");  // outer bounds, before showing and framed
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Edges are counted as one past the last pixel. QRect::right() would give one less and shift the
  // expected frames by a pixel.
  const int right = area.x() + area.width();
  const int bottom = area.y() + area.height();
  auto values = [](int left, int top, int width, int height) {
    return QStringLiteral("Left=%1\nTop=%2\nWidth=%3\nHeight=%4\n")
        .arg(left).arg(top).arg(width).arg(height).toUtf8();
  };
  QTest::newRow("only 100x80 on screen")
      << values(right - 100, bottom - 80, 300, 200)
      << QRect(right - 300, bottom - 200, 300, 200);
  // A frame exactly as wide as the work area has one place to go, so its x falls back by 50. Top
  // 60 plus 200 still fits, so y stays.
  QTest::newRow("as wide as the work area, moved to its left edge")
      << values(area.x() + 50, area.y() + 60, area.width(), 200)
      << QRect(area.x(), area.y() + 60, area.width(), 200);
  QTest::newRow("flush with the right and bottom edges, stays")
      << values(right - 300, bottom - 200, 300, 200)
      << QRect(right - 300, bottom - 200, 300, 200);
}

void TPlacementTests::Load_FrameNotWhollyOnTheWorkArea_IsBroughtOn() {
  QFETCH(QByteArray, values);
  QFETCH(QRect, expected);
  WriteStore("[TFTestWindow]\n" + values);
  TFTestWindow window;
  qor::LoadFormPlacement(kBasePath, &window);
  // Not framed yet, so the outer bounds are the client bounds. After show() the frame has to be
  // taken out of the client for the same rectangle to hold.
  QCOMPARE(window.frameGeometry(), expected);

  // Framed, it keeps those outer bounds.
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QTRY_COMPARE(window.frameGeometry(), expected);
}

void TPlacementTests::Load_FirstStartTallerThanTheWorkArea_IsShrunkOnlyInHeight() {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  TFTestWindow window;
  // init() left no store, so the load has nothing to apply, yet it still has to fit the designed
  // size to the screen: 100 px too tall is cut to the work area's height.
  window.resize(420, area.height() + 100);
  qor::LoadFormPlacement(kBasePath, &window);
  QCOMPARE(window.frameGeometry(), QRect(0, 0, 420, area.height()));

  // Once framed, the frame's height comes off the client too, and only that.
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  const QMargins frame = window.windowHandle()->frameMargins();
  // If the platform drew no frame, the checks below would hold without testing anything.
  QVERIFY(!frame.isNull());
  // The client stays 420 wide and the side margins are added outside it, while the top and bottom
  // margins are taken from the client so that the outer height is the work area's.
  QTRY_COMPARE(window.frameGeometry(),
               QRect(area.topLeft(), QSize(420 + frame.left() + frame.right(), area.height())));
  QCOMPARE(window.width(), 420);
}

void TPlacementTests::Load_MaximisedOverBoundsPartlyOff_RestoresThemWhollyOn() {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const int right = area.x() + area.width();
  const int bottom = area.y() + area.height();
  WriteStore(QStringLiteral("[TFTestWindow]\nWindowState=2\nLeft=%1\nTop=%2\nWidth=300\nHeight=200\n")
                 .arg(right - 100).arg(bottom - 80).toUtf8());
  TFTestWindow window;
  qor::LoadFormPlacement(kBasePath, &window);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QVERIFY(window.windowState() & Qt::WindowMaximized);

  // Closed maximised, the stored normal bounds are left as they were.
  const QMap<QString, QString> before = StoredValues(QStringLiteral("TFTestWindow"));
  // The file keeps the stored position right - 100, although the window itself will restore to
  // right - 300; a maximised save does not write the corrected bounds back.
  qor::SaveFormPlacement(kBasePath, &window);
  QCOMPARE(StoredValues(QStringLiteral("TFTestWindow")), before);

  window.showNormal();
  QTRY_COMPARE(window.frameGeometry(), QRect(right - 300, bottom - 200, 300, 200));
}

void TPlacementTests::Load_OversizedBounds_AreCutToTheDesktop() {
  // Both sizes are valid integers, so they are applied and cut down rather than skipped. The limit
  // expected here is the union of the screens' full geometry.
  WriteStore("[TFTestWindow]\nTop=0\nLeft=0\nWidth=2000000000\nHeight=99999\n");
  TFTestWindow window;
  qor::LoadFormPlacement(kBasePath, &window);
  QRect desktop;
  for (const QScreen* screen : QGuiApplication::screens()) desktop |= screen->geometry();
  QCOMPARE(window.frameGeometry().size(), desktop.size());
}

void TPlacementTests::Load_BrokenStore_KeepsTheDesignedPlacementAndSavesAgain_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QPoint>("position");  // the sane part, if any
  const QPoint designed(0, 0);
  QTest::newRow("empty file") << QByteArray() << designed;
  // The length is given because the text starts with a NUL byte, which would end a plain C string
  // at once.
  QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe[\x01=\x02\n\x80\x81", 10) << designed;
  // The header lacks its bracket, yet Top is still found under TFTestWindow. Left is empty and so
  // is skipped, which gives 0,10.
  QTest::newRow("unclosed group keeps its readable value")
      << QByteArray("[TFTestWindow\nTop=10\nLeft=\n") << QPoint(0, 10);
  QTest::newRow("values without a group") << QByteArray("Top=10\nLeft=20\n") << designed;
  QTest::newRow("broken variant")
      << QByteArray("[TFTestWindow]\nTop=@Variant(\\0\\0)\nLeft=@Invalid()\n") << designed;
  QTest::newRow("wrong types")
      << QByteArray("[TFTestWindow]\nTop=a, b\nLeft=\"12\"x\nWidth=true\n") << designed;
  // 1 << 20 is 1048576 nines. The oversized value is refused and the line after it is still read,
  // hence 33,0.
  QTest::newRow("a huge number")
      << QByteArray("[TFTestWindow]\nTop=") + QByteArray(1 << 20, '9') + "\nLeft=33\n" << QPoint(33, 0);
}

void TPlacementTests::Load_BrokenStore_KeepsTheDesignedPlacementAndSavesAgain() {
  QFETCH(QByteArray, content);
  WriteStore(content);
  TFTestWindow window;
  qor::LoadFormPlacement(kBasePath, &window);
  QFETCH(QPoint, position);
  QCOMPARE(window.frameGeometry(), QRect(position, kDesignedSize));

  window.move(15, 25);
  qor::SaveFormPlacement(kBasePath, &window);
  TFTestWindow reopened;
  qor::LoadFormPlacement(kBasePath, &reopened);
  QCOMPARE(reopened.pos(), QPoint(15, 25));
}

void TPlacementTests::UnusableStore_IsSilentAndKeepsTheDesign_data() {
  // Paths that not even root can use: a file where the organisation's folder
  // belongs, a folder where the store file belongs.
  QTest::addColumn<QString>("blocker");
  QTest::addColumn<bool>("blockerIsFolder");
  QTest::newRow("folder taken by a file") << QStringLiteral("/Halvrik") << false;
  QTest::newRow("store file taken by a folder") << QStringLiteral("/Halvrik/Citemesh.conf") << true;
}

void TPlacementTests::UnusableStore_IsSilentAndKeepsTheDesign() {
  QFETCH(QString, blocker);
  QFETCH(bool, blockerIsFolder);
  const QString path = ConfigHome() + blocker;
  if (blockerIsFolder) {
    QVERIFY(QDir().mkpath(path));
  } else {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
  }

  TFTestWindow window;
  window.move(5, 6);
  qor::SaveFormPlacement(kBasePath, &window);
  // The blocker must still be what it was: saving may fail but must not delete or replace what is
  // in its way.
  QCOMPARE(QFileInfo(path).isDir(), blockerIsFolder);

  TFTestWindow reopened;
  qor::LoadFormPlacement(kBasePath, &reopened);
  QCOMPARE(reopened.frameGeometry(), QRect(QPoint(0, 0), kDesignedSize));
}

void TPlacementTests::Save_ReplacesTheFileInsteadOfRewritingIt() {
  WriteStore("[TFTestWindow]\nWindowState=0\nTop=1\nLeft=2\nWidth=300\nHeight=400\n");
  const QByteArray before = ReadStore();
  // A second name for the old file: rewriting in place would change it too.
  const QString oldName = ConfigHome() + QStringLiteral("/old.conf");
  // A hard link is a second name for the same file data. If the save writes a new file and moves
  // it over the old name, old.conf keeps the earlier bytes.
  QVERIFY(::link(QFile::encodeName(StoreFile()).constData(), QFile::encodeName(oldName).constData()) == 0);

  TFTestWindow window;
  window.move(70, 80);
  qor::SaveFormPlacement(kBasePath, &window);

  QFile old(oldName);
  QVERIFY(old.open(QIODevice::ReadOnly));
  QCOMPARE(old.readAll(), before);
  // Rules out that the old bytes survived merely because nothing was saved.
  QVERIFY(ReadStore().contains("Left=70"));
}

int main(int argc, char** argv) {
  // Never the user's own settings: a private folder, set before anything
  // asks where settings live.
  QTemporaryDir configHome;
  // Without a private folder the run has to stop, because init() deletes whatever ConfigHome()
  // names. configHome is declared first and so is destroyed last, removing the folder after the
  // application is gone.
  if (!configHome.isValid()) return 2;
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
  // QApplication loads its platform plugin in its constructor, so this has to come before it.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TPlacementTests tests;
  return QTest::qExec(&tests, argc, argv);
}

#include "PlacementTests.moc"
