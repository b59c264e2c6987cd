/*
 * Lays out and paints a push button as one centred block of image, gap and caption, while the
 * current style draws the bevel and focus frame. ContentRects places the block for the button at
 * rest, and paintEvent shifts those rectangles when the button is down or checked. sizeHint adds
 * up the same widths and gap on its own, so a change to one sum must be made in the other.
 */
#include "BitBtn.h"

#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

TBitBtn::TBitBtn(QWidget* parent) : QPushButton(parent) {}

void TBitBtn::SetSpacing(int pixels) {
  Spacing_ = pixels;
  // The gap is part of sizeHint, so the layout has to ask for it again.
  updateGeometry();
  update();
}

TBitBtn::TContentRects TBitBtn::ContentRects() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);

  const bool hasImage = !icon().isNull();
  const QSize image = hasImage ? iconSize() : QSize(0, 0);
  const QSize caption = fontMetrics().size(Qt::TextShowMnemonic, text());
  // A gap counts only between two parts, so an image or caption alone is centred exactly.
  const int gap = hasImage && !text().isEmpty() ? Spacing_ : 0;
  const int total = image.width() + gap + caption.width();

  // With contents from 10, 100 wide, and 16 + 6 + 40 = 62 to place, the image starts at 10 + 19 =
  // 29 and the caption at 51.
  const int left = contents.left() + (contents.width() - total) / 2;
  const int centreY = contents.top() + contents.height() / 2;
  TContentRects rects;
  rects.Image = QRect(QPoint(left, centreY - image.height() / 2), image);
  rects.Caption = QRect(QPoint(left + image.width() + gap, centreY - caption.height() / 2), caption);
  return rects;
}

QSize TBitBtn::sizeHint() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  const QSize caption = fontMetrics().size(Qt::TextShowMnemonic, text());
  const QSize image = icon().isNull() ? QSize(0, 0) : iconSize();
  const int gap = icon().isNull() || text().isEmpty() ? 0 : Spacing_;
  const QSize contents(image.width() + gap + caption.width(), qMax(image.height(), caption.height()));
  return style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this);
}

QSize TBitBtn::minimumSizeHint() const { return sizeHint(); }

void TBitBtn::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Just the bevel: drawing the whole push button would add the style's own icon and text.
  painter.drawControl(QStyle::CE_PushButtonBevel, option);

  TContentRects rects = ContentRects();
  if (isDown() || isChecked()) {
    const int dx = style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this);
    const int dy = style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this);
    rects.Image.translate(dx, dy);
    rects.Caption.translate(dx, dy);
  }

  if (!icon().isNull()) {
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QPixmap image = icon().pixmap(iconSize(), devicePixelRatioF(), mode, isChecked() ? QIcon::On : QIcon::Off);
    painter.drawPixmap(rects.Image.topLeft(), image);
  }
  painter.drawItemText(rects.Caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, palette(),
                       isEnabled(), text(), QPalette::ButtonText);

  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}
