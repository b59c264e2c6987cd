#pragma once

// The input pane: a plain text pane that takes large text in slices. A
// QTextDocument takes a few microseconds to take in a line, so 10 MB of text
// would keep the window from painting for most of a second: the slice the
// pane shows goes in at once, and the rest goes in around it while the
// window waits for the user, each slice joining the same step to undo. The
// first key, click, wheel turn or drop anywhere in the program puts the rest
// in before it is handled, so nothing the user does ever meets an unfinished
// text; the pane looks the same with the rest in as without it.
//
// Pasted text also goes straight into the document: Qt's own paste first
// builds a document of the text and then copies it over block by block,
// twice the work.

#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>

class QMimeData;
class QTimer;

class TInputEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TInputEdit(QWidget* parent = nullptr);

  // Replaces the whole text, as one step to undo, and puts the cursor at the
  // start; what comes after the first screens goes in later.
  void ReplaceText(const QString& text);
  // What toPlainText() gives back once the text is in: every kind of line
  // break one LF, CR LF included, and the no-break space a space. Offsets
  // into it are cursor positions in the pane.
  static QString PlainTextOf(QStringView text);
  // Text is still going in.
  bool IsFilling() const noexcept { return !Before_.isEmpty() || AfterAt_ < After_.size(); }
  // Puts all of it in now.
  void FinishFilling();
  // A slice after the first is going in: a change of text that was already
  // given to the pane.
  bool IsPuttingInSlice() const noexcept { return InSlice_; }

 protected:
  // Pasting, a middle-click and dropped text all come here.
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void StartFilling();
  void FillSome();

  QString Before_;   // goes in at BeforeAt_, its last slice first
  int BeforeAt_ = 0;
  QString After_;    // goes in at AfterCursor_ from AfterAt_ on, its first slice first
  qsizetype AfterAt_ = 0;
  QTextCursor AfterCursor_;
  bool InSlice_ = false;
  QTimer* FillTimer_;
  QObject* Finisher_;  // on the application while filling
};
