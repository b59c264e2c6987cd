#include "QorForms.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

namespace qor {
namespace {

const QString kWindowState = QStringLiteral("WindowState");
const QString kTop = QStringLiteral("Top");
const QString kLeft = QStringLiteral("Left");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");

constexpr int kNormal = 0;
constexpr int kMinimised = 1;
constexpr int kMaximised = 2;

// No X11 window can be larger.
constexpr int kLargestExtent = 32767;

// Outer bounds in 64 bits: stored positions may be anywhere in 32 bits, and
// QRect's edge arithmetic would overflow on them.
struct TOuter {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
};

std::unique_ptr<QSettings> OpenKeyStore(const TPlacementKey& key) {
  auto settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                              key.organisation, key.application);
  // Only the user's own file stands for the current-user hive.
  settings->setFallbacksEnabled(false);
  settings->beginGroup(key.group);
  return settings;
}

std::optional<int> ReadInteger(const QSettings& settings, const QString& name) {
  if (!settings.contains(name)) return std::nullopt;
  return PlacementInteger(settings.value(name));
}

// The largest width and height any window can usefully have: the extent of
// all monitors together.
QSize DesktopExtent() {
  QRect all;
  for (const QScreen* screen : QGuiApplication::screens()) all |= screen->geometry();
  if (all.isEmpty()) return {kLargestExtent, kLargestExtent};
  return {std::min(all.width(), kLargestExtent), std::min(all.height(), kLargestExtent)};
}

// A stored size that is not positive is skipped; one beyond every monitor is
// cut down to them.
std::optional<std::int64_t> SaneExtent(std::optional<int> stored, int limit) {
  if (!stored || *stored <= 0) return std::nullopt;
  return std::min(*stored, limit);
}

QList<QRect> WorkAreas() {
  QList<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens())
    areas.append(screen->availableGeometry());
  return areas;
}

QRect PrimaryWorkArea() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  return primary ? primary->availableGeometry() : QRect();
}

QMargins FrameMargins(const QWidget* window) {
  const QWindow* handle = window->windowHandle();
  return handle ? handle->frameMargins() : QMargins();
}

bool IsNormal(const QWidget* window) {
  return !(window->windowState() &
           (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

// Follows a window whose placement was loaded. The stored size is an outer
// size, but the frame is known only once a window manager has framed the
// window: until then the client area takes the whole outer size, and once the
// window stands framed in the normal state at that size, it shrinks by the
// frame, once. Then, once too, the real frame is held to the visibility rule:
// the window manager may have placed a window that had no stored position
// partly off screen, or made it larger than the work area by its frame. A
// window loaded maximised does both when it is first restored. Whatever the
// window manager does while the window is hidden, the last normal outer
// bounds seen on screen are kept for saving.
class TPlacementTracker final : public QObject {
 public:
  static constexpr const char* kName = "qor_placement_tracker";

  explicit TPlacementTracker(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QLatin1String(kName));
    // The frame extents and a restored geometry arrive in separate events;
    // fit once they have stopped coming.
    settle_.setSingleShot(true);
    settle_.setInterval(50);
    connect(&settle_, &QTimer::timeout, this, &TPlacementTracker::Fit);
    window->installEventFilter(this);
  }

  void FitOuterSize(QSize outer) {
    pendingOuter_ = outer;
    Follow();
  }

  void KeepOnScreenOnceFramed() {
    keepOnScreen_ = true;
    Follow();
  }

  // The outer bounds to save for a window that is no longer on screen.
  std::optional<QRect> LastNormalBounds() const { return lastNormal_; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_) {
      switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
          Follow();
          break;
        default:
          break;
      }
    }
    return false;
  }

 private:
  bool Unfitted() const { return pendingOuter_ && window_->size() == *pendingOuter_; }

  void Follow() {
    if (!window_->isVisible() || !IsNormal(window_)) return;
    if ((pendingOuter_ || keepOnScreen_) && !FrameMargins(window_).isNull()) settle_.start();
    QRect bounds = window_->frameGeometry();
    if (Unfitted()) bounds.setSize(*pendingOuter_);
    lastNormal_ = bounds;
  }

  void Fit() {
    if (!window_->isVisible() || !IsNormal(window_)) return;
    const QMargins frame = FrameMargins(window_);
    if (frame.isNull()) return;
    const QRect framed = window_->frameGeometry();
    QRect bounds = framed;
    if (Unfitted()) {
      bounds.setSize(*pendingOuter_);
      pendingOuter_.reset();
    }
    if (keepOnScreen_) {
      keepOnScreen_ = false;
      bounds = VisibleFrame(WorkAreas(), PrimaryWorkArea(), bounds.topLeft(), bounds.size());
    }
    // On a top-level widget, move() places the frame's corner.
    if (bounds.topLeft() != framed.topLeft()) window_->move(bounds.topLeft());
    if (bounds.size() != framed.size()) window_->resize(bounds.size().shrunkBy(frame));
  }

  QWidget* window_;
  QTimer settle_;
  std::optional<QSize> pendingOuter_;
  bool keepOnScreen_ = false;
  std::optional<QRect> lastNormal_;
};

TPlacementTracker* Tracker(QWidget* window) {
  auto* tracker = window->findChild<TPlacementTracker*>(QLatin1String(TPlacementTracker::kName),
                                                        Qt::FindDirectChildrenOnly);
  return tracker ? tracker : new TPlacementTracker(window);
}

}  // namespace

std::unique_ptr<QSettings> OpenStore(const QString& basePath, const QString& group) {
  const TPlacementKey key = PlacementKey(basePath, group);
  if (key.organisation.isEmpty()) return nullptr;
  return OpenKeyStore(key);
}

void CommitStore(QSettings& settings) {
  while (!settings.group().isEmpty()) settings.endGroup();
  settings.setAtomicSyncRequired(true);
  settings.sync();
}

TPlacementKey PlacementKey(const QString& basePath, const QString& className) {
  // QSettings maps "Software\Organisation\Application" to the registry path of
  // that name on Windows and to Organisation/Application.conf elsewhere.
  QStringList parts = basePath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  if (!parts.isEmpty() && parts.front().compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0)
    parts.removeFirst();
  if (parts.isEmpty() || className.isEmpty()) return {};
  TPlacementKey key;
  key.organisation = parts.takeFirst();
  if (!parts.isEmpty()) key.application = parts.takeFirst();
  parts.append(className);
  key.group = parts.join(QLatin1Char('/'));
  return key;
}

QString PlacementClassName(const QWidget* window) {
  const QString name = QString::fromLatin1(window->metaObject()->className());
  const qsizetype scope = name.lastIndexOf(QLatin1String("::"));
  return scope < 0 ? name : name.mid(scope + 2);
}

std::optional<int> PlacementInteger(const QVariant& value) {
  bool ok = false;
  qlonglong number = 0;
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      number = value.toLongLong(&ok);
      break;
    case QMetaType::ULongLong: {
      const qulonglong unsignedNumber = value.toULongLong(&ok);
      if (!ok || unsignedNumber > static_cast<qulonglong>(INT_MAX)) return std::nullopt;
      number = static_cast<qlonglong>(unsignedNumber);
      break;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
      // Decimal only: "0x10", "1e3" and "1.5" are not stored integers.
      number = value.toString().trimmed().toLongLong(&ok, 10);
      break;
    default:
      return std::nullopt;
  }
  if (!ok || number < INT_MIN || number > INT_MAX) return std::nullopt;
  return static_cast<int>(number);
}

QRect VisibleFrame(const QList<QRect>& workAreas, const QRect& primaryWorkArea, QPoint topLeft,
                   QSize size) {
  if (workAreas.isEmpty()) return {topLeft, size};
  // In 64 bits: a stored position may lie anywhere in 32 bits, and its far
  // edges beyond them.
  const std::int64_t x = topLeft.x();
  const std::int64_t y = topLeft.y();
  const std::int64_t width = std::max(size.width(), 0);
  const std::int64_t height = std::max(size.height(), 0);
  auto shared = [](std::int64_t start, std::int64_t length, std::int64_t areaStart,
                   std::int64_t areaLength) {
    return std::max<std::int64_t>(
        0, std::min(start + length, areaStart + areaLength) - std::max(start, areaStart));
  };

  const QRect* home = nullptr;
  std::int64_t homeShare = 0;
  bool homeHoldsCorner = false;
  for (auto area = workAreas.crbegin(); area != workAreas.crend(); ++area) {
    if (area->isEmpty()) continue;
    const std::int64_t left = area->x();
    const std::int64_t top = area->y();
    const std::int64_t right = left + area->width();
    const std::int64_t bottom = top + area->height();
    if (x >= left && y >= top && x + width <= right && y + height <= bottom)
      return {topLeft, size};
    const std::int64_t share =
        shared(x, width, left, area->width()) * shared(y, height, top, area->height());
    const bool holdsCorner = x >= left && x < right && y >= top && y < bottom;
    if (share > homeShare || (share > 0 && share == homeShare && holdsCorner && !homeHoldsCorner)) {
      home = &*area;
      homeShare = share;
      homeHoldsCorner = holdsCorner;
    }
  }

  const bool onNone = home == nullptr;
  if (onNone) {
    if (!primaryWorkArea.isEmpty()) {
      home = &primaryWorkArea;
    } else {
      // No primary to go to: the first usable work area stands in for it.
      const auto usable = std::find_if(workAreas.cbegin(), workAreas.cend(),
                                       [](const QRect& area) { return !area.isEmpty(); });
      if (usable == workAreas.cend()) return {topLeft, size};
      home = &*usable;
    }
  }
  const std::int64_t fittedWidth = std::min<std::int64_t>(width, home->width());
  const std::int64_t fittedHeight = std::min<std::int64_t>(height, home->height());
  const std::int64_t left = home->x();
  const std::int64_t top = home->y();
  const std::int64_t fittedX =
      onNone ? left : std::clamp(x, left, left + home->width() - fittedWidth);
  const std::int64_t fittedY =
      onNone ? top : std::clamp(y, top, top + home->height() - fittedHeight);
  return {static_cast<int>(fittedX), static_cast<int>(fittedY), static_cast<int>(fittedWidth),
          static_cast<int>(fittedHeight)};
}

void SaveFormPlacement(const QString& basePath, QWidget* window) noexcept {
  if (window == nullptr) return;
  try {
    const TPlacementKey key = PlacementKey(basePath, PlacementClassName(window));
    if (key.organisation.isEmpty()) return;

    const Qt::WindowStates states = window->windowState();
    int state = kNormal;
    if (states & Qt::WindowMinimized)
      state = kMinimised;
    else if (states & (Qt::WindowMaximized | Qt::WindowFullScreen))
      state = kMaximised;

    QRect bounds = window->frameGeometry();
    if (!window->isVisible()) {
      const auto* tracker = window->findChild<const TPlacementTracker*>(
          QLatin1String(TPlacementTracker::kName), Qt::FindDirectChildrenOnly);
      if (tracker && tracker->LastNormalBounds()) bounds = *tracker->LastNormalBounds();
    }

    const std::unique_ptr<QSettings> settings = OpenKeyStore(key);
    settings->setValue(kWindowState, state);
    if (state == kNormal) {
      settings->setValue(kTop, bounds.top());
      settings->setValue(kLeft, bounds.left());
      settings->setValue(kWidth, bounds.width());
      settings->setValue(kHeight, bounds.height());
    }
    CommitStore(*settings);
  } catch (...) {
    // A placement that cannot be saved is simply not saved.
  }
}

void LoadFormPlacement(const QString& basePath, QWidget* window) noexcept {
  if (window == nullptr) return;
  try {
    const QRect designed = window->frameGeometry();
    const Qt::WindowStates designedStates = window->windowState();
    TOuter outer{designed.x(), designed.y(), designed.width(), designed.height()};
    bool positioned = window->testAttribute(Qt::WA_Moved);
    bool sized = false;
    std::optional<int> state;

    const TPlacementKey key = PlacementKey(basePath, PlacementClassName(window));
    if (!key.organisation.isEmpty()) {
      const std::unique_ptr<QSettings> settings = OpenKeyStore(key);
      const QSize extent = DesktopExtent();
      // Each value stands alone: whatever is missing keeps its designed value.
      if (const auto top = ReadInteger(*settings, kTop)) {
        outer.top = *top;
        positioned = true;
      }
      if (const auto left = ReadInteger(*settings, kLeft)) {
        outer.left = *left;
        positioned = true;
      }
      if (const auto width = SaneExtent(ReadInteger(*settings, kWidth), extent.width())) {
        outer.width = *width;
        sized = true;
      }
      if (const auto height = SaneExtent(ReadInteger(*settings, kHeight), extent.height())) {
        outer.height = *height;
        sized = true;
      }
      state = ReadInteger(*settings, kWindowState);
    }

    const QList<QRect> workAreas = WorkAreas();
    const QRect primaryArea = PrimaryWorkArea();
    bool shrunk = false;
    if (positioned) {
      const QRect fitted = VisibleFrame(
          workAreas, primaryArea, QPoint(static_cast<int>(outer.left), static_cast<int>(outer.top)),
          QSize(static_cast<int>(outer.width), static_cast<int>(outer.height)));
      shrunk = fitted.width() != outer.width || fitted.height() != outer.height;
      outer = {fitted.x(), fitted.y(), fitted.width(), fitted.height()};
      // On a top-level widget, move() places the frame's corner.
      window->move(fitted.topLeft());
    } else if (!primaryArea.isEmpty() && (outer.width > primaryArea.width() ||
                                           outer.height > primaryArea.height())) {
      // The window manager places a window without a position, most likely
      // on the primary monitor: it must at least fit there.
      outer.width = std::min<std::int64_t>(outer.width, primaryArea.width());
      outer.height = std::min<std::int64_t>(outer.height, primaryArea.height());
      shrunk = true;
    }

    TPlacementTracker* tracker = Tracker(window);
    const QSize outerSize(static_cast<int>(outer.width), static_cast<int>(outer.height));
    if (sized) {
      window->resize(outerSize.shrunkBy(FrameMargins(window)));
      if (FrameMargins(window).isNull()) tracker->FitOuterSize(outerSize);
    } else if (shrunk) {
      // A designed size may not include the frame yet: what the frame adds is
      // left to the check once the window is framed, and only where it does
      // not fit.
      window->resize(outerSize.shrunkBy(FrameMargins(window)));
    }
    tracker->KeepOnScreenOnceFramed();

    // A window closed while minimised reopens in its designed state; an
    // unknown state is ignored the same way.
    Qt::WindowStates states = designedStates;
    if (state == kNormal || state == kMaximised) {
      states &= ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
      if (state == kMaximised) states |= Qt::WindowMaximized;
    }
    if (window->windowState() != states) window->setWindowState(states);
  } catch (...) {
    // The window keeps whatever placement it has so far.
  }
}

std::optional<int> LoadFormInteger(const QString& basePath, const QWidget* window, const QString& name) noexcept {
  if (window == nullptr) return std::nullopt;
  try {
    const std::unique_ptr<QSettings> settings = OpenStore(basePath, PlacementClassName(window));
    return settings ? ReadInteger(*settings, name) : std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

void SaveFormInteger(const QString& basePath, const QWidget* window, const QString& name, int value) noexcept {
  if (window == nullptr) return;
  try {
    const std::unique_ptr<QSettings> settings = OpenStore(basePath, PlacementClassName(window));
    if (!settings) return;
    settings->setValue(name, value);
    CommitStore(*settings);
  } catch (...) {
    // Not saved, as with the placement.
  }
}

}  // namespace qor
