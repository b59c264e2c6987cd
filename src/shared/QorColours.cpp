#include "QorColours.h"

#include <QPalette>

#include <algorithm>
#include <cmath>

namespace qor {
namespace {

double Channel(double value) {
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& c) {
  const QColor rgb = c.toRgb();
  return 0.2126 * Channel(rgb.redF()) + 0.7152 * Channel(rgb.greenF()) + 0.0722 * Channel(rgb.blueF());
}

QColor Mix(const QColor& from, const QColor& to, double share) {
  auto mix = [share](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * share)); };
  return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

// Where a test that holds at one end of [from, to] and fails at the other
// flips, to well within a channel's step, by halving: the last share that
// still holds.
template <class F>
double LastHolding(double from, double to, F&& holds) {
  for (int i = 0; i < 24; ++i) {
    const double middle = (from + to) / 2;
    if (holds(middle)) from = middle;
    else to = middle;
  }
  return from;
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableColour(const QColor& colour, const QColor& background, double minimum) {
  const QColor start = colour.toRgb();
  if (ContrastRatio(start, background) >= minimum) return start;
  const QColor white(255, 255, 255);
  const QColor black(0, 0, 0);
  // Away from the background: towards white where white stands out more. On a
  // mid-grey background only the other way may get there.
  const bool lighter = ContrastRatio(white, background) >= ContrastRatio(black, background);
  for (const QColor& target : {lighter ? white : black, lighter ? black : white}) {
    if (ContrastRatio(target, background) < minimum) continue;
    // The contrast grows steadily with the share of white or black: the
    // least share that reaches the minimum.
    return Mix(start, target, LastHolding(1.0, 0.0, [&](double share) {
                 return ContrastRatio(Mix(start, target, share), background) >= minimum;
               }));
  }
  // Nothing reaches it: the most that can be had.
  return lighter ? white : black;
}

QColor FadedColour(const QColor& colour, const QColor& background, double share, double minimum) {
  const QColor start = colour.toRgb();
  const QColor end = background.toRgb();
  if (ContrastRatio(Mix(start, end, share), end) >= minimum) return Mix(start, end, share);
  if (ContrastRatio(start, end) <= minimum) return start;
  // The contrast falls steadily on the way: the farthest share that keeps
  // the minimum.
  return Mix(start, end, LastHolding(0.0, share, [&](double middle) {
               return ContrastRatio(Mix(start, end, middle), end) >= minimum;
             }));
}

QColor ReadableLinkColour(const QPalette& palette) {
  return ReadableColour(palette.color(QPalette::Active, QPalette::Link),
                        palette.color(QPalette::Active, QPalette::Window), TextContrast);
}

}  // namespace qor
