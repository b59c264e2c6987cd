#pragma once

// The main window: the input pane, the check button, the results pane and the
// home-page link.

#include <QRect>
#include <QSize>
#include <QWidget>
#include <memory>
#include <vector>

#include "U_Citemesh.h"

class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class TBitBtn;

namespace Ui {
class TFCitemesh;
}

class TFCitemesh : public QWidget {
  Q_OBJECT

 public:
  explicit TFCitemesh(QWidget* parent = nullptr);
  ~TFCitemesh() override;

  // The controls of the form, owned by the window.
  QLabel* LText;
  QPlainTextEdit* MText;
  TBitBtn* BBCheck;
  QLabel* LResults;
  QPlainTextEdit* MResults;
  QLabel* LWeb;

  void BBCheckClick();
  void LWebClick();
  // Key handlers return true when they consumed the key.
  bool MTextKeyDown(const QKeyEvent& key);

 protected:
  // Window-level handlers. FormKeyDown previews every key pressed in the
  // window before the focused control sees it.
  void FormCreate();
  void FormDestroy();
  bool FormKeyDown(const QKeyEvent& key);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // A control keeps its distance to the window edges it is anchored to, and
  // stretches when anchored to both opposite edges.
  struct TAnchoring {
    QWidget* Control;
    QRect Design;
    bool Left, Top, Right, Bottom;
  };

  void LoadAnchors();
  void ApplyAnchors();

  std::unique_ptr<Ui::TFCitemesh> Ui_;
  QSize DesignClientSize_;
  std::vector<TAnchoring> Anchors_;
};

// Replaces the pane's text with the report lines in one operation: adding
// them one by one costs a layout pass per line.
void ShowReport(QPlainTextEdit& pane, const citemesh::TReport& report);
