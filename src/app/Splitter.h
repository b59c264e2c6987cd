#pragma once

// A handle between two panes stacked one above the other. It moves nothing
// itself: its value is the height of the pane below, which the user changes
// by dragging the handle, or with the arrow keys once F8 (as in GTK's paned
// windows) or assistive technology has given it the focus; the owner lays
// the panes out anew and places the handle between them.

#include <QPointer>
#include <QWidget>

class TSplitter : public QWidget {
  Q_OBJECT

 public:
  explicit TSplitter(QWidget* parent = nullptr);

  int Value() const noexcept { return Value_; }
  int Minimum() const noexcept { return Minimum_; }
  int Maximum() const noexcept { return Maximum_; }
  int Step() const noexcept { return Step_; }

  // Programmatic changes, clamped to the range; they emit nothing.
  void SetRange(int minimum, int maximum);
  void SetValue(int value);
  void SetStep(int pixels) { Step_ = pixels > 0 ? pixels : 1; }

  // A change asked for by the user, clamped to the range; emits Moved when
  // the value changes.
  void Request(int value);

 signals:
  void Moved(int value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // Hands the focus back to where it came from.
  void Leave();
  void NoteFocusChange(QWidget* from, QWidget* to);

  int Value_ = 0;
  int Minimum_ = 0;
  int Maximum_ = 0;
  int Step_ = 8;

  bool Dragging_ = false;
  double PressY_ = 0;
  int PressValue_ = 0;

  QPointer<QWidget> CameFrom_;
  int ValueOnFocus_ = 0;
};
