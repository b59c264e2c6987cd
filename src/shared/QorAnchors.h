#pragma once

// Anchors, as a form designer sets them: each direct child of a form whose
// "anchors" property names some of the edges left, top, right and bottom
// keeps its designed distance to those edges of the form, and stretches
// between two opposite ones. A label too small for its caption in the
// desktop's font grows away from the edges it is anchored to, so no caption
// is ever clipped.

#include <QRect>
#include <QSize>
#include <functional>
#include <vector>

class QWidget;

namespace qor {

class TAnchors {
 public:
  // Call once the form and its children have their designed geometry.
  explicit TAnchors(QWidget& form);

  // Lays the anchored controls out for the form's present size. adjust, when
  // given, may move or resize a control's rectangle before it is applied.
  void Apply(const std::function<void(QWidget& control, QRect& rect)>& adjust = {}) const;

  // The form's size as designed.
  QSize DesignSize() const noexcept { return Design_; }

 private:
  struct TAnchoring {
    QWidget* Control;
    QRect Design;
    bool Left, Top, Right, Bottom;
  };

  QWidget& Form_;
  QSize Design_;
  std::vector<TAnchoring> Controls_;
};

}  // namespace qor
