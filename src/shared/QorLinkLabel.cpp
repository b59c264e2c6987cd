#include "QorLinkLabel.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "QorColours.h"

namespace qor {
namespace {

class TAccessibleLink : public QAccessibleWidget {
 public:
  explicit TAccessibleLink(TLinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return Link()->text();
    return QAccessibleWidget::text(t);
  }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.linked = true;
    return s;
  }

  QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

  void doAction(const QString& name) override {
    if (name == pressAction())
      Link()->Click();
    else
      QAccessibleWidget::doAction(name);
  }

  QStringList keyBindingsForAction(const QString& name) const override {
    if (name == pressAction()) return {QStringLiteral("Return"), QStringLiteral("Space")};
    return QAccessibleWidget::keyBindingsForAction(name);
  }

 private:
  TLinkLabel* Link() const { return static_cast<TLinkLabel*>(widget()); }
};

QAccessibleInterface* AccessibleFactory(const QString& className, QObject* object) {
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  if (auto* link = qobject_cast<TLinkLabel*>(object)) return new TAccessibleLink(link);
  // Qt has interfaces of its own for dialogs and main windows; a plain widget
  // standing as a window would otherwise be announced as a filler.
  auto* widget = static_cast<QWidget*>(object);
  if (className == QLatin1String("QWidget") && widget->isWindow())
    return new QAccessibleWidget(widget, QAccessible::Window);
  return nullptr;
}

}  // namespace

void InstallAccessibleFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(AccessibleFactory);
    return true;
  }();
  (void)installed;
}

TLinkLabel::TLinkLabel(QWidget* parent) : TLinkLabel(QString(), parent) {}

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  InstallAccessibleFactory();
  setTextFormat(Qt::PlainText);
  setCursor(Qt::PointingHandCursor);
  // Reached by Tab; a click opens the link without taking the focus away
  // from where the user works.
  setFocusPolicy(Qt::TabFocus);
  ApplyLinkColour();
}

void TLinkLabel::Click() { emit Clicked(); }

void TLinkLabel::keyPressEvent(QKeyEvent* event) {
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (plain) {
        // Taken here, so a dialog's default button does not see it.
        event->accept();
        Click();
        return;
      }
      break;
    default:
      break;
  }
  QLabel::keyPressEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    event->accept();
    Click();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

void TLinkLabel::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!hasFocus()) return;
  // QLabel draws no focus; it goes round the text, wherever the alignment puts it.
  QStyleOptionFocusRect focus;
  focus.initFrom(this);
  const QSize textSize = fontMetrics().size(Qt::TextSingleLine, text());
  focus.rect = QStyle::alignedRect(layoutDirection(), alignment(), textSize, contentsRect())
                   .adjusted(-1, 0, 1, 0)
                   .intersected(rect());
  QPainter painter(this);
  style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

void TLinkLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // A new theme brings a new window and link colour.
  if (event->type() == QEvent::PaletteChange) ApplyLinkColour();
}

void TLinkLabel::ApplyLinkColour() {
  const QColor colour = ReadableLinkColour(palette());
  QPalette p = palette();
  bool same = true;
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    same = same && p.color(group, QPalette::WindowText) == colour;
  // Setting the palette comes back here; the second time nothing changes.
  if (same) return;
  p.setColor(QPalette::WindowText, colour);
  setPalette(p);
}

}  // namespace qor
