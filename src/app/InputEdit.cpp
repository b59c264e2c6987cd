#include "InputEdit.h"

#include <QMimeData>
#include <QTextCursor>

TInputEdit::TInputEdit(QWidget* parent) : QPlainTextEdit(parent) {}

void TInputEdit::insertFromMimeData(const QMimeData* source) {
  const QString text = source != nullptr && !isReadOnly() ? source->text() : QString();
  if (text.isNull()) return QPlainTextEdit::insertFromMimeData(source);
  // As the fragment would: in the cursor's character format, over the
  // selection, as one step to undo; the pane's cursor moves on past it.
  textCursor().insertText(text);
  ensureCursorVisible();
}
