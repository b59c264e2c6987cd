#include "InputEdit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMimeData>
#include <QTextDocument>
#include <QTimer>

namespace {

// Text goes in this many UTF-16 units at a time, to a line end. A slice holds
// many screens of text however wide the window, so the one the pane shows
// fills it, and its scroll bar's thumb is as it will be; each takes a few
// hundredths of a second.
constexpr qsizetype kSlice = 256 * 1024;

// Slices end after an LF, so a CR LF is never cut in two. Where the slice
// that starts at from ends: after the first LF at or past from + kSlice, or at
// the end.
qsizetype SliceEnd(QStringView text, qsizetype from) {
  if (text.size() - from <= kSlice) return text.size();
  const qsizetype lineEnd = text.indexOf(u'\n', from + kSlice - 1);
  return lineEnd < 0 ? text.size() : lineEnd + 1;
}

// Where the slice that ends at end starts: after the last LF at or before
// end - kSlice, or at the start.
qsizetype SliceStart(QStringView text, qsizetype end) {
  if (end <= kSlice) return 0;
  return text.lastIndexOf(u'\n', end - kSlice) + 1;
}

// What the user does to this window, or to any other.
bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
      return true;
    default:
      return false;
  }
}

class TFillFinisher : public QObject {
 public:
  explicit TFillFinisher(TInputEdit& pane) : QObject(&pane), Pane_(pane) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (IsUserInput(event->type())) Pane_.FinishFilling();
    return QObject::eventFilter(watched, event);
  }

 private:
  TInputEdit& Pane_;
};

}  // namespace

TInputEdit::TInputEdit(QWidget* parent)
    : QPlainTextEdit(parent), FillTimer_(new QTimer(this)), Finisher_(new TFillFinisher(*this)) {
  // A zero timer lets the events already waiting go first, the window's
  // paint among them: the screen shows the first slice before more go in.
  FillTimer_->setInterval(0);
  connect(FillTimer_, &QTimer::timeout, this, &TInputEdit::FillSome);
}

void TInputEdit::ReplaceText(const QString& text) {
  FinishFilling();
  const qsizetype first = SliceEnd(text, 0);
  QTextCursor cursor(document());
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  cursor.insertText(first == text.size() ? text : text.first(first));
  cursor.endEditBlock();
  setTextCursor(QTextCursor(document()));
  if (first == text.size()) return;
  After_ = text;
  AfterAt_ = first;
  AfterCursor_ = QTextCursor(document());
  AfterCursor_.movePosition(QTextCursor::End);
  StartFilling();
}

void TInputEdit::insertFromMimeData(const QMimeData* source) {
  const QString text = source != nullptr && !isReadOnly() ? source->text() : QString();
  if (text.isNull()) return QPlainTextEdit::insertFromMimeData(source);
  FinishFilling();
  // The pane ends up showing the lines that end at the cursor, after the
  // pasted text. Only the last slice is needed for them when the cursor was
  // on screen, where the user pastes; else the view's place depends on all
  // of the text.
  const int from = textCursor().selectionStart();
  QTextCursor start(document());
  start.setPosition(from);
  const QRect view = viewport()->rect();
  const qsizetype last =
      view.contains(cursorRect()) && view.contains(cursorRect(start)) ? SliceStart(text, text.size()) : 0;
  // As the fragment Qt would make of it: in the cursor's character format,
  // over the selection, as one step to undo; the pane's cursor moves on
  // past it.
  textCursor().insertText(last == 0 ? text : text.sliced(last));
  ensureCursorVisible();
  if (last == 0) return;
  Before_ = text.first(last);
  BeforeAt_ = from;
  StartFilling();
}

void TInputEdit::StartFilling() {
  FillTimer_->start();
  QCoreApplication::instance()->installEventFilter(Finisher_);
}

void TInputEdit::FillSome() {
  InSlice_ = true;
  if (AfterAt_ < After_.size()) {
    const qsizetype end = SliceEnd(After_, AfterAt_);
    AfterCursor_.joinPreviousEditBlock();
    AfterCursor_.insertText(After_.sliced(AfterAt_, end - AfterAt_));
    AfterCursor_.endEditBlock();
    AfterAt_ = end;
  } else {
    const qsizetype start = SliceStart(Before_, Before_.size());
    QTextCursor cursor(document());
    cursor.setPosition(BeforeAt_);
    cursor.joinPreviousEditBlock();
    cursor.insertText(Before_.sliced(start));
    cursor.endEditBlock();
    Before_.truncate(start);
    // The lines above the cursor move down the document: the view follows.
    ensureCursorVisible();
  }
  InSlice_ = false;
  if (IsFilling()) return;
  FillTimer_->stop();
  QCoreApplication::instance()->removeEventFilter(Finisher_);
  After_.clear();
  AfterAt_ = 0;
  AfterCursor_ = QTextCursor();
  Before_.clear();
}

void TInputEdit::FinishFilling() {
  while (IsFilling()) FillSome();
}

QString TInputEdit::PlainTextOf(QStringView text) {
  QString pane(text.size(), Qt::Uninitialized);
  QChar* out = pane.data();
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    switch (c) {
      case u'\r':
        if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        [[fallthrough]];
      // QTextDocument's paragraph separators: line ends, and the frame marks.
      case u'\n':
      case 0x2029:
      case 0xFDD0:
      case 0xFDD1:
      // A line break within a paragraph reads back as a line end too.
      case 0x2028:
        *out++ = u'\n';
        break;
      case 0x00A0:
        *out++ = u' ';
        break;
      default:
        *out++ = QChar(c);
    }
  }
  pane.truncate(out - pane.constData());
  return pane;
}
