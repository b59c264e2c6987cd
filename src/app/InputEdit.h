#pragma once

// The input pane: a plain text pane that pastes text straight into its
// document. Qt's own paste first builds a document of the pasted text and then
// copies it over block by block, so a large paste costs twice what inserting
// it does (1.5 s against 0.75 s for 10 MB).

#include <QPlainTextEdit>

class QMimeData;

class TInputEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit TInputEdit(QWidget* parent = nullptr);

 protected:
  // Pasting, a middle-click and dropped text all come here.
  void insertFromMimeData(const QMimeData* source) override;
};
