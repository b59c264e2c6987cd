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
    // The contrast grows steadily with the share of white or black, so the
    // least share that reaches the minimum is found by halving.
    double low = 0.0;
    double high = 1.0;
    for (int i = 0; i < 24; ++i) {
      const double middle = (low + high) / 2;
      if (ContrastRatio(Mix(start, target, middle), background) >= minimum)
        high = middle;
      else
        low = middle;
    }
    return Mix(start, target, high);
  }
  // Nothing reaches it: the most that can be had.
  return lighter ? white : black;
}

QColor FadedColour(const QColor& colour, const QColor& background, double share, double minimum) {
  const QColor start = colour.toRgb();
  const QColor end = background.toRgb();
  if (ContrastRatio(Mix(start, end, share), end) >= minimum) return Mix(start, end, share);
  if (ContrastRatio(start, end) <= minimum) return start;
  // The contrast falls steadily on the way, so the farthest share that keeps
  // the minimum is found by halving.
  double low = 0.0;
  double high = share;
  for (int i = 0; i < 24; ++i) {
    const double middle = (low + high) / 2;
    if (ContrastRatio(Mix(start, end, middle), end) >= minimum)
      low = middle;
    else
      high = middle;
  }
  return Mix(start, end, low);
}

QColor ReadableLinkColour(const QPalette& palette) {
  return ReadableColour(palette.color(QPalette::Active, QPalette::Link),
                        palette.color(QPalette::Active, QPalette::Window), TextContrast);
}

}  // namespace qor
