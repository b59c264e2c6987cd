#pragma once

// A push button that shows an image left of its caption with a chosen gap,
// the pair centred as one block. Qt's own button puts a fixed, style-chosen
// gap between icon and text.

#include <QPushButton>
#include <QRect>

class TBitBtn : public QPushButton {
  Q_OBJECT

 public:
  explicit TBitBtn(QWidget* parent = nullptr);

  int Spacing() const noexcept { return Spacing_; }
  void SetSpacing(int pixels);

  struct TContentRects {
    QRect Image;
    QRect Caption;
  };
  // Where the image and the caption are drawn, in widget coordinates,
  // for the button at rest.
  TContentRects ContentRects() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int Spacing_ = 4;
};
