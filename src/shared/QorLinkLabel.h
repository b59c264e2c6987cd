#pragma once

// A label that is a link: it opens with a left click, or from the keyboard
// with Enter or Space once Tab has brought the focus to it; it shows the
// theme's link colour, made readable on the window; and assistive technology
// sees a link with a press action.

#include <QLabel>

namespace qor {

class TLinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TLinkLabel(QWidget* parent = nullptr);
  TLinkLabel(const QString& text, QWidget* parent);

  // Follows the link, as a click does.
  void Click();

 signals:
  void Clicked();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ApplyLinkColour();
};

// Tells Qt's accessibility how to present what plain widgets cannot say of
// themselves: a TLinkLabel as a link, and a top-level plain QWidget as a
// window rather than a filler. Idempotent.
void InstallAccessibleFactory();

}  // namespace qor
