#include "Splitter.h"

#include <QAccessibleValueChangeEvent>
#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

namespace {

// A separator that can be moved, as assistive technology knows it: its value
// is the lower pane's height.
class TAccessibleSplitter : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit TAccessibleSplitter(TSplitter* splitter) : QAccessibleWidget(splitter, QAccessible::Separator) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // It takes the focus from F8 and from assistive technology, never from a click.
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.focusable = true;
    s.movable = true;
    return s;
  }

  QVariant currentValue() const override { return Splitter()->Value(); }
  void setCurrentValue(const QVariant& value) override { Splitter()->Request(value.toInt()); }
  QVariant maximumValue() const override { return Splitter()->Maximum(); }
  QVariant minimumValue() const override { return Splitter()->Minimum(); }
  QVariant minimumStepSize() const override { return Splitter()->Step(); }

 private:
  TSplitter* Splitter() const { return static_cast<TSplitter*>(widget()); }
};

QAccessibleInterface* AccessibleSplitter(const QString&, QObject* object) {
  if (auto* splitter = qobject_cast<TSplitter*>(object)) return new TAccessibleSplitter(splitter);
  return nullptr;
}

}  // namespace

TSplitter::TSplitter(QWidget* parent) : QWidget(parent) {
  static const bool installed = [] {
    QAccessible::installFactory(AccessibleSplitter);
    return true;
  }();
  (void)installed;
  setCursor(Qt::SplitVCursor);
  setAttribute(Qt::WA_Hover);
  // A click starts a drag and leaves the focus where the user was typing.
  setFocusPolicy(Qt::NoFocus);
  connect(qApp, &QApplication::focusChanged, this, &TSplitter::NoteFocusChange);
}

void TSplitter::SetRange(int minimum, int maximum) {
  Minimum_ = minimum;
  Maximum_ = std::max(minimum, maximum);
  SetValue(Value_);
}

void TSplitter::SetValue(int value) {
  value = std::clamp(value, Minimum_, Maximum_);
  if (value == Value_) return;
  Value_ = value;
  QAccessibleValueChangeEvent event(this, Value_);
  QAccessible::updateAccessibility(&event);
}

void TSplitter::Request(int value) {
  const int before = Value_;
  SetValue(value);
  if (Value_ != before) emit Moved(Value_);
}

void TSplitter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Focused, it shows as a band in the selection colour: a style's focus
  // frame is too faint on a handle this thin.
  if (hasFocus()) painter.fillRect(rect(), palette().color(QPalette::Highlight));
  QStyleOption option;
  option.initFrom(this);
  // Panes one above the other: the style's vertical splitter.
  option.state &= ~QStyle::State_Horizontal;
  if (Dragging_) option.state |= QStyle::State_Sunken;
  style()->drawControl(QStyle::CE_Splitter, &option, &painter, this);
}

void TSplitter::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  Dragging_ = true;
  PressY_ = event->globalPosition().y();
  PressValue_ = Value_;
  update();
}

void TSplitter::mouseMoveEvent(QMouseEvent* event) {
  if (!Dragging_) return QWidget::mouseMoveEvent(event);
  // Up makes the lower pane taller.
  Request(PressValue_ - static_cast<int>(event->globalPosition().y() - PressY_));
}

void TSplitter::mouseReleaseEvent(QMouseEvent* event) {
  if (!Dragging_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  Request(PressValue_ - static_cast<int>(event->globalPosition().y() - PressY_));
  Dragging_ = false;
  update();
}

void TSplitter::keyPressEvent(QKeyEvent* event) {
  if (event->modifiers() & ~Qt::KeypadModifier) return QWidget::keyPressEvent(event);
  switch (event->key()) {
    case Qt::Key_Up: Request(Value_ + Step_); break;
    case Qt::Key_Down: Request(Value_ - Step_); break;
    case Qt::Key_PageUp: Request(Value_ + 5 * Step_); break;
    case Qt::Key_PageDown: Request(Value_ - 5 * Step_); break;
    case Qt::Key_Home: Request(Maximum_); break;
    case Qt::Key_End: Request(Minimum_); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F8: Leave(); break;
    // Esc puts the handle back where it was when it got the focus.
    case Qt::Key_Escape:
      Request(ValueOnFocus_);
      Leave();
      break;
    default: return QWidget::keyPressEvent(event);
  }
  event->accept();
}

bool TSplitter::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      update();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void TSplitter::Leave() {
  if (CameFrom_ != nullptr && CameFrom_->isVisible() && CameFrom_->isEnabled())
    CameFrom_->setFocus(Qt::OtherFocusReason);
  else
    focusNextChild();
}

void TSplitter::NoteFocusChange(QWidget* from, QWidget* to) {
  if (to != this || from == this) return;
  CameFrom_ = from;
  ValueOnFocus_ = Value_;
}
