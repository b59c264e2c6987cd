// The window's files: a document opened (Ctrl+O, a drop, the command line)
// and the report saved (Ctrl+S).

#include "F_Citemesh.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSaveFile>

#include "DocumentReading.h"

namespace {

// What the open dialog offers first: the kinds of document Citemesh reads.
const QString kDocumentFilter =
    QStringLiteral("Documents (*.txt *.md *.docx *.odt *.html *.htm *.xhtml);;All files (*)");

// The first local file among what is dragged, or "".
QString DraggedFile(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return {};
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return url.toLocalFile();
  return {};
}

}  // namespace

void TFCitemesh::AOpenExecute() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Open a document"), QString(), kDocumentFilter);
  if (!path.isEmpty()) OpenFile(path);
}

void TFCitemesh::ASaveReportExecute() {
  const QString suggested =
      OpenedFile_.isEmpty() ? QStringLiteral("report.txt") : QFileInfo(OpenedFile_).completeBaseName() + QStringLiteral("-report.txt");
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save the report"), suggested,
                                                    QStringLiteral("Text files (*.txt);;All files (*)"));
  if (!path.isEmpty()) SaveReport(path);
}

bool TFCitemesh::OpenFile(const QString& path) {
  std::u16string text;
  try {
    text = qor::ReadDocumentFile(QFile::encodeName(path).toStdString());
  } catch (const std::bad_alloc&) {
    ShowFileError(QStringLiteral("%1 could not be opened: it is too large for the memory left.").arg(QDir::toNativeSeparators(path)));
    return false;
  } catch (const std::exception& e) {
    ShowFileError(QStringLiteral("%1 could not be opened: %2.").arg(QDir::toNativeSeparators(path), QString::fromUtf8(e.what())));
    return false;
  }
  const QString whole = QString::fromStdU16String(text);
  std::u16string().swap(text);
  // One edit, so one undo brings back the text the pane held before.
  Opening_ = true;
  MText->ReplaceText(whole);
  Opening_ = false;
  OpenedFile_ = QFileInfo(path).fileName();
  ShowCaption();
  // While the rest goes in, the check reads the text as the pane will hold it.
  CheckPaneText(TInputEdit::PlainTextOf(whole), Options_);
  return true;
}

bool TFCitemesh::SaveReport(const QString& path) {
  // The report as the pane shows it, each line ended, as citemesh-check prints it.
  QString report = MResults->toPlainText();
  if (!report.isEmpty()) report += QLatin1Char('\n');
  QSaveFile file(path);
  const QByteArray bytes = report.toUtf8();
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    ShowFileError(QStringLiteral("The report could not be saved to %1: %2.")
                      .arg(QDir::toNativeSeparators(path), file.errorString()));
    return false;
  }
  return true;
}

void TFCitemesh::ShowCaption() {
  setWindowTitle(OpenedFile_.isEmpty() ? Caption_ : Caption_ + QStringLiteral(" \u2014 ") + OpenedFile_);
}

void TFCitemesh::ShowFileError(const QString& message) {
  QMessageBox box(QMessageBox::Warning, Caption_, message, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("FileErrorBox"));
  box.setAccessibleName(message);
  box.exec();
}

bool TFCitemesh::FormDragOver(QDropEvent& drag) {
  if (DraggedFile(drag.mimeData()).isEmpty()) return false;
  drag.setDropAction(Qt::CopyAction);
  drag.accept();
  return true;
}

bool TFCitemesh::FormDragDrop(QDropEvent& drop) {
  const QString path = DraggedFile(drop.mimeData());
  if (path.isEmpty()) return false;
  drop.setDropAction(Qt::CopyAction);
  drop.accept();
  OpenFile(path);
  return true;
}

void TFCitemesh::dragEnterEvent(QDragEnterEvent* event) {
  if (!FormDragOver(*event)) QWidget::dragEnterEvent(event);
}

void TFCitemesh::dragMoveEvent(QDragMoveEvent* event) {
  if (!FormDragOver(*event)) QWidget::dragMoveEvent(event);
}

void TFCitemesh::dropEvent(QDropEvent* event) {
  if (!FormDragDrop(*event)) QWidget::dropEvent(event);
}
