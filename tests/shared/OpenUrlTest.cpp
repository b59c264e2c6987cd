// OpenURL and the maker's addresses. The handler rows register a URL handler,
// so no browser or mail program starts. The desktop-opener row replaces
// xdg-open with a recording script and needs an X session (with-xvfb).

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "QorDesktop.h"
#include "UrlRecorder.h"

class TOpenUrlTest : public QObject {
  Q_OBJECT

 private slots:
  void MakerSettingsAreUsableAddresses() {
    QCOMPARE(qor::MakerName(), QStringLiteral("Halvrik"));
    const QUrl home(qor::HomePageAddress(), QUrl::StrictMode);
    QVERIFY(home.isValid());
    QCOMPARE(home.scheme(), QStringLiteral("https"));
    QVERIFY(home.host().endsWith(QStringLiteral(".example")));
    const QUrl mail(QStringLiteral("mailto:") + qor::ContactEmail(), QUrl::StrictMode);
    QVERIFY(mail.isValid());
    QVERIFY(qor::ContactEmail().contains(QLatin1Char('@')));
    QVERIFY(qor::ContactEmail().endsWith(QStringLiteral(".example")));
  }

  void HandsTheAddressToItsSchemeHandler_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("opened");  // empty: nothing may reach a handler

    QTest::newRow("web address") << "https://www.halvrik.example/a?b=c#d" << true
                                 << "https://www.halvrik.example/a?b=c#d";
    QTest::newRow("home page setting") << qor::HomePageAddress() << true << qor::HomePageAddress();
    QTest::newRow("mail address") << QStringLiteral("mailto:") + qor::ContactEmail() << true
                                  << QStringLiteral("mailto:") + qor::ContactEmail();
    QTest::newRow("plain http") << "http://halvrik.example" << true << "http://halvrik.example";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("spaces only") << "     " << false << "";
    QTest::newRow("control characters only") << QStringLiteral("\t\r\n\x01\x1f ") << false << "";
  }

  void HandsTheAddressToItsSchemeHandler() {
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    QFETCH(QString, opened);
    TUrlRecorder recorder;
    QCOMPARE(qor::OpenURL(address), accepted);
    if (opened.isEmpty()) {
      QVERIFY(recorder.Urls.isEmpty());
    } else {
      QCOMPARE(recorder.Urls.size(), 1);
      QCOMPARE(recorder.Urls.first().toString(), opened);
    }
  }

  // Qt's real path to the desktop: the address must arrive as one argument
  // (no shell splits it), and OpenURL must return while the opener still runs.
  void PassesTheAddressToTheDesktopOpener() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
      QSKIP("needs an X session: run through tests/e2e/with-xvfb");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("xdg-open"));
    {
      QFile file(script);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QStringLiteral(
                     "#!/bin/sh\n"
                     "d='%1'\n"
                     "printf '%s\\n' \"$#\" \"$@\" > \"$d/args.part\" && mv \"$d/args.part\" \"$d/args\"\n"
                     "i=0\n"
                     "while [ ! -e \"$d/release\" ]; do\n"
                     "  i=$((i+1)); if [ $i -gt 600 ]; then echo timeout > \"$d/state\"; exit 0; fi\n"
                     "  sleep 0.1\n"
                     "done\n"
                     "echo released > \"$d/state\"\n")
                     .arg(dir.path())
                     .toUtf8());
      file.close();
      QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    // Only our opener may be found, whatever desktop the machine runs.
    qputenv("PATH", (dir.path() + QStringLiteral(":/usr/bin:/bin")).toLocal8Bit());
    for (const char* name : {"BROWSER", "DEFAULT_BROWSER", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
                             "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
      qunsetenv(name);

    const QStringList addresses = {
        QStringLiteral("https://www.halvrik.example/a;b&c|d'e`f"),
        QStringLiteral("mailto:") + qor::ContactEmail(),
    };
    for (const QString& address : addresses) {
      for (const char* name : {"args", "state", "release"}) QFile::remove(dir.filePath(QString::fromLatin1(name)));

      QVERIFY(qor::OpenURL(address));
      // The opener waits for the release file, so had OpenURL waited for it,
      // the state file would already say "timeout".
      QVERIFY2(!QFile::exists(dir.filePath(QStringLiteral("state"))), "OpenURL waited for the opener");
      QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(QStringLiteral("args"))), 30000);
      QFile(dir.filePath(QStringLiteral("release"))).open(QIODevice::WriteOnly);
      QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir.filePath(QStringLiteral("state"))), 30000);

      QFile args(dir.filePath(QStringLiteral("args")));
      QVERIFY(args.open(QIODevice::ReadOnly));
      const QStringList lines = QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
      QCOMPARE(lines, QStringList({QStringLiteral("1"),
                                   QString::fromLatin1(QUrl(address, QUrl::TolerantMode).toEncoded())}));
    }
  }
};

QTEST_MAIN(TOpenUrlTest)
#include "OpenUrlTest.moc"
