#pragma once

// Colour contrast as the Web Content Accessibility Guidelines measure it, and
// the least change that makes a colour readable on its background.

#include <QColor>

class QPalette;

namespace qor {

// The contrast ratio of two colours, from 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// The colour itself when it stands out from the background at least
// `minimum`:1; else the colour mixed with white on a dark background, or with
// black on a light one, only as far as it takes. Mixing with white or black
// keeps the hue.
QColor ReadableColour(const QColor& colour, const QColor& background, double minimum);

// The colour mixed `share` of the way (0 to 1) towards the background, or less
// far where that would bring its contrast below `minimum`:1. A colour already
// below the minimum stays as it is.
QColor FadedColour(const QColor& colour, const QColor& background, double share, double minimum);

// Contrast that normal-sized text needs.
inline constexpr double TextContrast = 4.5;

// The palette's link colour, readable on its window colour.
QColor ReadableLinkColour(const QPalette& palette);

}  // namespace qor
