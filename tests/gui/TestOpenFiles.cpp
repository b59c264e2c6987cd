// The window's files offscreen: opening a document (Ctrl+O's dialog, a
// drop, or OpenFile as the command line does), what the caption and undo
// do with it, files that cannot be read, and saving the report.

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <fstream>
#include <memory>

#include "BitBtn.h"
#include "F_Citemesh.h"
#include "FixtureDocuments.h"
#include "MessageBoxes.h"
#include "U_Citemesh.h"

namespace {

// The report of a text as the results pane shows it.
QString ReportOf(const QString& text) {
  const citemesh::TReport lines = citemesh::ReportLines(citemesh::CheckDocument(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())),
      citemesh::TKeyCollation::FromEnvironment()));
  QStringList report;
  for (const std::u16string& line : lines)
    report << QString(reinterpret_cast<const QChar*>(line.data()), static_cast<qsizetype>(line.size()));
  return report.join(QLatin1Char('\n'));
}

// The sample as the input pane holds it: a line break within a paragraph
// reads back as a line end, like any other.
QString SampleAsShown(const std::string& text) {
  return QString::fromStdString(text).replace(QChar(0x2028), QLatin1Char('\n'));
}

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TTestOpenFiles : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TFCitemesh> Form;
  QTemporaryDir Dir;
  QString Caption;  // the window's own caption, before any file

  QString Write(const QString& name, const std::string& bytes) {
    const QString path = Dir.filePath(name);
    std::ofstream(QFile::encodeName(path).toStdString(), std::ios::binary) << bytes;
    return path;
  }

  void Type(const QString& text) {
    Form->MText->setFocus();
    QTest::keyClicks(Form->MText, text);
  }

  void Drop(QWidget* target, QMimeData* data) {
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
  }

 private slots:
  void init() {
    Form = std::make_unique<TFCitemesh>();
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    Caption = Form->windowTitle();
  }
  void cleanup() { Form.reset(); }

  void openedDocumentIsCheckedAtOnceAndNamedInTheCaption_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString sample = SampleAsShown(fixture::SampleText);
    QTest::newRow("docx") << "paper.docx" << QByteArray::fromStdString(fixture::SampleDocx()) << sample;
    QTest::newRow("odt") << "paper.odt" << QByteArray::fromStdString(fixture::SampleOdt()) << sample;
    QTest::newRow("docx named txt") << "paper.txt" << QByteArray::fromStdString(fixture::SampleDocx()) << sample;
    QTest::newRow("html") << "page.html" << QByteArray::fromStdString(fixture::SampleHtml())
                          << SampleAsShown(fixture::SampleHtmlText());
    QTest::newRow("markdown utf-16") << "notes.md" << QByteArray("\xFF\xFE#\0 \0[\0" "1\0]\0\n\0", 14) << "# [1]\n";
  }

  void openedDocumentIsCheckedAtOnceAndNamedInTheCaption() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    Type(QStringLiteral("Earlier text [9]"));
    QVERIFY(Form->OpenFile(Write(name, bytes.toStdString())));
    QCOMPARE(Form->MText->toPlainText(), text);
    QCOMPARE(Form->MResults->toPlainText(), ReportOf(text));
    QVERIFY(!Form->IsReportStale());
    QCOMPARE(Form->windowTitle(), Caption + QStringLiteral(" \u2014 ") + name);
    QCOMPARE(Form->OpenedFileName(), name);
    // The places are found in the opened text as in a pasted one.
    QVERIFY(Form->IsLocating());

    // One undo brings the earlier text back; the file's name goes with it.
    Form->MText->undo();
    QCOMPARE(Form->MText->toPlainText(), QStringLiteral("Earlier text [9]"));
    QCOMPARE(Form->windowTitle(), Caption);
  }

  // A file of several slices goes into the pane while the window waits: what
  // the pane then holds is the file's text as Qt reads it in one piece,
  // whatever its line ends and spaces; the report shown at once is of that
  // text, every place it marks holds its key, and one undo takes it all away.
  void largeFileGoesInWholeWithItsPlacesAndOneUndo_data() {
    QTest::addColumn<QString>("lineEnd");
    QTest::addColumn<QString>("space");
    QTest::newRow("LF") << "\n" << " ";
    QTest::newRow("CR LF, no-break spaces") << "\r\n" << "\u00A0";
    QTest::newRow("line and paragraph separators before LF") << "\u2028\u2029\n" << " ";
  }

  void largeFileGoesInWholeWithItsPlacesAndOneUndo() {
    QFETCH(QString, lineEnd);
    QFETCH(QString, space);
    QString text;
    constexpr int kLines = 12000;
    for (int i = 0; i < kLines; ++i) {
      text += QStringLiteral("Line %1 cites%2[%3] as shown").arg(i).arg(space).arg(i % 400);
      if (i % 1000 == 999) text += QStringLiteral(" in [Lost]");
      text += lineEnd;
    }
    for (int k = 0; k < 400; ++k) text += QStringLiteral("[%1]%2Reference %1.").arg(k).arg(space) + lineEnd;
    text += QStringLiteral("[5] Again.") + lineEnd + QStringLiteral("[Uncited] Never cited.");
    QPlainTextEdit whole;
    QTextCursor(whole.document()).insertText(text);

    Type(QStringLiteral("Earlier text [9]"));
    QVERIFY(Form->OpenFile(Write(QStringLiteral("large.txt"), text.toStdString())));
    QVERIFY(Form->MText->IsFilling());
    const QString report = Form->MResults->toPlainText();
    QCOMPARE(report, ReportOf(whole.toPlainText()));
    QVERIFY(report.contains(QStringLiteral("[Lost] - Missing in the references list")));
    QTRY_VERIFY(!Form->MText->IsFilling());
    QCOMPARE(Form->MText->toPlainText(), whole.toPlainText());
    QCOMPARE(Form->MResults->toPlainText(), report);
    QVERIFY(!Form->IsReportStale());
    QCOMPARE(Form->OpenedFileName(), QStringLiteral("large.txt"));

    const QStringList lines = report.split(QLatin1Char('\n'));
    int findings = 0;
    for (int line = 0; line < lines.size(); ++line) {
      const qsizetype dash = lines[line].indexOf(QStringLiteral("] - "));
      if (dash < 0) continue;
      ++findings;
      // [Lost] is cited all through the text: each of its places in turn.
      const int visits = lines[line].startsWith(QStringLiteral("[Lost]")) ? kLines / 1000 : 1;
      for (int v = 0; v < visits; ++v) {
        QVERIFY(Form->LocateFinding(line));
        QCOMPARE(Form->MText->textCursor().selectedText().left(dash + 1), lines[line].left(dash + 1));
      }
    }
    QCOMPARE(findings, 3);

    Form->MText->undo();
    QCOMPARE(Form->MText->toPlainText(), QStringLiteral("Earlier text [9]"));
    QCOMPARE(Form->windowTitle(), Caption);

    // A key pressed before the text is whole is handled once it is.
    QVERIFY(Form->OpenFile(Dir.filePath(QStringLiteral("large.txt"))));
    QVERIFY(Form->MText->IsFilling());
    Form->MText->setFocus();
    QTest::keyClick(Form->MText, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(!Form->MText->IsFilling());
    QCOMPARE(Form->MText->textCursor().position(), whole.document()->characterCount() - 1);
    QCOMPARE(Form->MText->toPlainText(), whole.toPlainText());
  }

  void editingTheOpenedTextDropsItsName() {
    QVERIFY(Form->OpenFile(Write(QStringLiteral("paper.docx"), fixture::SampleDocx())));
    QVERIFY(Form->windowTitle() != Caption);
    Type(QStringLiteral("x"));
    QCOMPARE(Form->windowTitle(), Caption);
    QVERIFY(Form->OpenedFileName().isEmpty());
    QVERIFY(Form->IsReportStale());
  }

  void unreadableFileLeavesTheInputAsItWas_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");  // empty: no file at all
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "gone.txt" << QByteArray() << "No such file or directory";
    QTest::newRow("invalid utf-8") << "bad.txt" << QByteArray("caf\xE9 [1]") << "invalid UTF-8 at byte offset 3";
    QTest::newRow("damaged docx") << "paper.docx" << QByteArray::fromStdString(fixture::SampleDocx().substr(0, 500))
                                  << "not a readable zip archive";
    QTest::newRow("neither word nor opendocument")
        << "other.odt" << QByteArray::fromStdString(fixture::ZipArchive({{"a.txt", "[1]"}}))
        << "no Word (.docx) or OpenDocument (.odt) text";
  }

  void unreadableFileLeavesTheInputAsItWas() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    Type(QStringLiteral("Kept [1]"));
    QTest::mouseClick(Form->BBCheck, Qt::LeftButton);
    const QString report = Form->MResults->toPlainText();
    const QString path = bytes.isEmpty() ? Dir.filePath(name) : Write(name, bytes.toStdString());
    TSeenBox seen;
    CloseNextMessageBox(seen);
    QVERIFY(!Form->OpenFile(path));
    QVERIFY(seen.Seen);
    QCOMPARE(seen.Icon, QMessageBox::Warning);
    QCOMPARE(seen.Title, Caption);
    QVERIFY2(seen.Text.contains(path) && seen.Text.contains(reason), qPrintable(seen.Text));
    QCOMPARE(Form->MText->toPlainText(), QStringLiteral("Kept [1]"));
    QCOMPARE(Form->MResults->toPlainText(), report);
    QCOMPARE(Form->windowTitle(), Caption);
  }

  // Ctrl+O's dialog: what it returns is opened.
  void openCommandAsksForTheFile() {
    const QString path = Write(QStringLiteral("paper.odt"), fixture::SampleOdt());
    QCOMPARE(Form->AOpen->shortcut(), QKeySequence(QKeySequence::Open));
    bool answered = false;
    QTimer::singleShot(0, [&] {
      QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr);
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      dialog->selectFile(path);
      static_cast<QDialog*>(dialog)->accept();
      answered = true;
    });
    Form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form.get()));
    // Pressed where the user works: in the input pane.
    Form->MText->setFocus();
    QTest::keyClick(Form->MText, Qt::Key_O, Qt::ControlModifier);
    QVERIFY(answered);
    QCOMPARE(Form->OpenedFileName(), QStringLiteral("paper.odt"));
    QCOMPARE(Form->MResults->toPlainText(), ReportOf(SampleAsShown(fixture::SampleText)));
  }

  void droppedFileIsOpenedDroppedTextIsInserted() {
    const QString path = Write(QStringLiteral("paper.docx"), fixture::SampleDocx());
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(path), QUrl::fromLocalFile(Dir.filePath(QStringLiteral("second.txt")))});
    Drop(Form->MText->viewport(), files);
    QCOMPARE(Form->OpenedFileName(), QStringLiteral("paper.docx"));
    QCOMPARE(Form->MText->toPlainText(), SampleAsShown(fixture::SampleText));
    delete files;

    // On the window too, away from the input pane.
    Type(QStringLiteral("changed"));
    auto* again = new QMimeData;
    again->setUrls({QUrl::fromLocalFile(path)});
    Drop(Form.get(), again);
    QCOMPARE(Form->OpenedFileName(), QStringLiteral("paper.docx"));
    delete again;

    // Text is text: it goes into the pane where it is dropped.
    Form->MText->clear();
    auto* text = new QMimeData;
    text->setText(QStringLiteral("Dropped [7]"));
    Drop(Form->MText->viewport(), text);
    QCOMPARE(Form->MText->toPlainText(), QStringLiteral("Dropped [7]"));
    QCOMPARE(Form->windowTitle(), Caption);
    delete text;
  }

  // The saved report is the pane's, byte for byte what citemesh-check prints.
  void savedReportIsThePaneAsUtf8WithLf() {
    QVERIFY(!Form->ASaveReport->isEnabled());
    QCOMPARE(Form->ASaveReport->shortcut(), QKeySequence(QKeySequence::Save));
    QVERIFY(Form->OpenFile(QStringLiteral(CITEMESH_SAMPLE)));
    QVERIFY(Form->ASaveReport->isEnabled());
    const QString saved = Dir.filePath(QStringLiteral("report.txt"));
    QVERIFY(Form->SaveReport(saved));
    QCOMPARE(ReadBytes(saved), ReadBytes(QStringLiteral(CITEMESH_SAMPLE_REPORT)));

    QVERIFY(Form->OpenFile(Write(QStringLiteral("paper.docx"), fixture::SampleDocx())));
    QVERIFY(Form->SaveReport(saved));
    const QByteArray bytes = ReadBytes(saved);
    QCOMPARE(bytes, (Form->MResults->toPlainText() + QLatin1Char('\n')).toUtf8());
    QVERIFY(bytes.contains("[\xCE\xA9] - Missing in the references list\n"));
    QVERIFY(!bytes.contains('\r'));
  }

  void reportThatCannotBeSavedIsSaidSo() {
    Type(QStringLiteral("x [1]"));
    QTest::mouseClick(Form->BBCheck, Qt::LeftButton);
    const QString path = Dir.filePath(QStringLiteral("no-such-folder/report.txt"));
    TSeenBox seen;
    CloseNextMessageBox(seen);
    QVERIFY(!Form->SaveReport(path));
    QVERIFY(seen.Seen);
    QVERIFY2(seen.Text.contains(path), qPrintable(seen.Text));
  }
};

QTEST_MAIN(TTestOpenFiles)
#include "TestOpenFiles.moc"
