#pragma once

// Remembering where a window stood between runs.
//
// The values live in the per-user settings store under a registry-style base
// path ("\Software\Maker\Program") and the window's class name, as the
// integers WindowState (0 normal, 1 minimised, 2 maximised), Top, Left,
// Width and Height. The bounds are the window's outer (frame) bounds in the
// normal state. On Linux the base path "\Software\Maker\Program" is the file
// $XDG_CONFIG_HOME/Maker/Program.conf and the class name its group; on
// Windows it is the same path below HKEY_CURRENT_USER.

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;
class QWidget;

namespace qor {

// Stores the window's state and, when it is in the normal state, its outer
// bounds. Never reports anything: a store that cannot be written is skipped.
void SaveFormPlacement(const QString& basePath, QWidget* window) noexcept;

// Applies whatever sane values are stored to the window, before or after it
// is shown, then makes sure its whole frame lies on a monitor's work area by
// the visibility rule below, moving it and, only if it cannot fit, shrinking
// it (never below its minimum size). A window without a stored position is
// placed by the window manager and kept no larger than the primary work area;
// once the window manager has framed it, its real frame is held to the same
// rule, once. Never reports anything: the window keeps its designed placement
// for every value that is missing or unreadable.
void LoadFormPlacement(const QString& basePath, QWidget* window) noexcept;

// One more whole number kept beside a window's placement, under a name of the
// caller's choosing (a splitter's position, say). Loading gives nothing for a
// missing or unreadable value; saving skips a store that cannot be written.
std::optional<int> LoadFormInteger(const QString& basePath, const QWidget* window, const QString& name) noexcept;
void SaveFormInteger(const QString& basePath, const QWidget* window, const QString& name, int value) noexcept;

// Where one window's values are kept: the settings file (organisation and
// application) and the group inside it.
struct TPlacementKey {
  QString organisation;
  QString application;
  QString group;
};
// Empty organisation when the base path names nothing to store under.
TPlacementKey PlacementKey(const QString& basePath, const QString& className);

// The store a base path names, opened at a group of its own beside the
// windows' (the program's settings, say), the user's own file only. Null when
// the base path names nothing to store under. CommitStore writes what was set
// through a temporary file renamed into place, so a crash leaves the old file.
std::unique_ptr<QSettings> OpenStore(const QString& basePath, const QString& group);
void CommitStore(QSettings& settings);

// The class name a window's values are keyed by, without namespace qualifiers.
QString PlacementClassName(const QWidget* window);

// One stored value as a 32-bit integer; nothing for a missing value, text that
// is not a whole number, a fraction or a number outside 32 bits.
std::optional<int> PlacementInteger(const QVariant& value);

// The visibility rule: the outer bounds a window should take so that the
// whole of it can be seen. Work areas are listed in the system's monitor order.
// - A frame that lies wholly within one work area stays exactly where it is.
// - Otherwise it belongs to the work area that holds the most of it; of those
//   that hold equally much, the one holding its top-left corner, else the
//   one listed last. It moves the shortest way that brings it wholly inside:
//   a window hanging over the right edge moves left only, as far as needed.
// - A frame that no work area holds any of (its monitor is gone, or the
//   stored position is nonsense) goes to the primary work area's top-left
//   corner.
// - Only a frame wider or taller than that work area is shrunk, to the work
//   area's width or height, and then lies along its left or top edge.
// Without any work area it stays. The position may be anywhere in 32 bits.
QRect VisibleFrame(const QList<QRect>& workAreas, const QRect& primaryWorkArea, QPoint topLeft,
                   QSize size);

}  // namespace qor
