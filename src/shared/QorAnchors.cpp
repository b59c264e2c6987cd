/*
 * Keeps a form's anchored children in place when the form changes size. The constructor records
 * the form's size and the rectangle of each direct child that has the property. Apply measures how
 * far the form now differs from that size and works out each rectangle afresh from the recorded
 * one, so repeated calls do not add up.
 */
#include "QorAnchors.h"

#include <QLabel>
#include <QStringList>
#include <QVariant>
#include <QWidget>

namespace qor {

TAnchors::TAnchors(QWidget& form) : Form_(form), Design_(form.size()) {
  for (QWidget* control : form.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    const QVariant anchors = control->property("anchors");
    if (!anchors.isValid()) continue;
    const QStringList edges = anchors.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    Controls_.push_back({control, control->geometry(), edges.contains(QLatin1String("left")),
                         edges.contains(QLatin1String("top")), edges.contains(QLatin1String("right")),
                         edges.contains(QLatin1String("bottom"))});
  }
}

void TAnchors::Apply(const std::function<void(QWidget& control, QRect& rect)>& adjust) const {
  const int dx = Form_.width() - Design_.width();
  const int dy = Form_.height() - Design_.height();
  for (const TAnchoring& a : Controls_) {
    QRect r = a.Design;
    // Along each axis: anchored to both edges stretches, to the far edge only
    // moves, to the near edge (or none) stays.
    if (a.Left && a.Right)
      r.setWidth(r.width() + dx);
    else if (a.Right)
      r.translate(dx, 0);
    if (a.Top && a.Bottom)
      r.setHeight(r.height() + dy);
    else if (a.Bottom)
      r.translate(0, dy);
    // This runs before the label check below, so a label that adjust makes too small is still
    // widened to its size hint.
    if (adjust) adjust(*a.Control, r);

    if (auto* label = qobject_cast<QLabel*>(a.Control)) {
      const QSize needed = label->sizeHint();
      if (needed.width() > r.width()) {
        // Keeps the right edge fixed: with left 100, width 50 and 60 needed, right() is 149 and
        // the new left is 90.
        if (a.Right && !a.Left)
          r.setLeft(r.right() + 1 - needed.width());
        else
          r.setWidth(needed.width());
      }
      if (needed.height() > r.height()) {
        if (a.Bottom && !a.Top)
          r.setTop(r.bottom() + 1 - needed.height());
        else
          r.setHeight(needed.height());
      }
    }
    a.Control->setGeometry(r);
  }
}

}  // namespace qor
