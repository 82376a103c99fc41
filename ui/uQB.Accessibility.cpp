#include "ui/uQB.Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>

namespace tidewren {

namespace {

// Which of our own interfaces a widget gets.
constexpr char kKindProperty[] = "tidewrenAccessible";
constexpr char kStatusText[] = "status";
constexpr char kPane[] = "pane";
constexpr char kHotSpot[] = "hotspot";
constexpr char kOrdered[] = "ordered";
constexpr char kWindow[] = "window";
constexpr char kOrderProperty[] = "tidewrenReadingOrder";

// Qt has window roles for main windows and dialogs only; any other widget gets Client, also as a top
// level. The name stays Qt's: the window title.
class TWindowInterface : public QAccessibleWidget {
 public:
  explicit TWindowInterface(QWidget* Window) : QAccessibleWidget(Window, QAccessible::Window) {}
};

// Qt names a widget without a name of its own after the group box it sits in; a status text that is
// empty would then read as the group's title.
class TStatusTextInterface : public QAccessibleWidget {
 public:
  explicit TStatusTextInterface(QLabel* Label) : QAccessibleWidget(Label, QAccessible::StaticText) {}

  QString text(QAccessible::Text Kind) const override {
    if (Kind != QAccessible::Name) return QAccessibleWidget::text(Kind);
    const QString shown = static_cast<const QLabel*>(widget())->text();
    return shown.isEmpty() ? widget()->accessibleDescription() : shown;
  }

  QAccessible::State state() const override {
    QAccessible::State shown = QAccessibleWidget::state();
    shown.readOnly = true;
    return shown;
  }
};

class TPaneInterface : public QAccessibleWidget {
 public:
  explicit TPaneInterface(QWidget* Widget) : QAccessibleWidget(Widget, QAccessible::Pane) {}

  QString text(QAccessible::Text Kind) const override {
    return Kind == QAccessible::Name ? widget()->accessibleName() : QAccessibleWidget::text(Kind);
  }
};

// A press and a release at the area's centre, posted as a push button's press action clicks later:
// the hot spot opens a modal dialog, which must not run inside the screen reader's call.
void PostMousePress(QWidget* Area) {
  const QPointF centre = QRectF(Area->rect()).center();
  const QPointF global = Area->mapToGlobal(centre);
  QCoreApplication::postEvent(Area, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                                    Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(Area, new QMouseEvent(QEvent::MouseButtonRelease, centre, global,
                                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

class THotSpotInterface : public QAccessibleWidget {
 public:
  explicit THotSpotInterface(QWidget* Area) : QAccessibleWidget(Area, QAccessible::Button) {}

  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& Action) override {
    if (Action == pressAction()) {
      PostMousePress(widget());
    } else {
      QAccessibleWidget::doAction(Action);
    }
  }

  QStringList keyBindingsForAction(const QString& Action) const override {
    if (Action == pressAction()) return {QStringLiteral("Space")};
    return QAccessibleWidget::keyBindingsForAction(Action);
  }
};

// A group box or page whose widgets are read in a given order. A group box is a grouping named by its
// title, as Qt has it; nothing of ours is checkable.
class TOrderedInterface : public QAccessibleWidget {
 public:
  explicit TOrderedInterface(QWidget* Container)
      : QAccessibleWidget(
            Container, qobject_cast<QGroupBox*>(Container) ? QAccessible::Grouping : QAccessible::Client) {}

  QString text(QAccessible::Text Kind) const override {
    if (Kind == QAccessible::Name) {
      if (const auto* group = qobject_cast<const QGroupBox*>(widget())) return group->title();
      return widget()->accessibleName();
    }
    return QAccessibleWidget::text(Kind);
  }

  int childCount() const override { return static_cast<int>(Children().size()); }

  QAccessibleInterface* child(int Index) const override {
    const QList<QWidget*> children = Children();
    if (Index < 0 || Index >= children.size()) return nullptr;
    return QAccessible::queryAccessibleInterface(children[Index]);
  }

  int indexOfChild(const QAccessibleInterface* Child) const override {
    if (Child == nullptr) return -1;
    return static_cast<int>(Children().indexOf(qobject_cast<QWidget*>(Child->object())));
  }

 private:
  QList<QWidget*> Children() const {
    QList<QWidget*> ordered;
    for (QObject* object : widget()->property(kOrderProperty).value<QObjectList>()) {
      auto* child = qobject_cast<QWidget*>(object);
      if (child != nullptr && child->parentWidget() == widget()) ordered << child;
    }
    // Widgets left out of the order, as Qt lists them: not the windows the container owns.
    for (QObject* object : widget()->children()) {
      auto* child = qobject_cast<QWidget*>(object);
      if (child != nullptr && !child->isWindow() && !ordered.contains(child)) ordered << child;
    }
    return ordered;
  }
};

QAccessibleInterface* InterfaceFactory(const QString& /*ClassName*/, QObject* Object) {
  if (Object == nullptr || !Object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(Object);
  const QByteArray kind = widget->property(kKindProperty).toByteArray();
  if (kind.isEmpty()) return nullptr;
  if (kind == kStatusText) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return new TStatusTextInterface(label);
  } else if (kind == kPane) {
    return new TPaneInterface(widget);
  } else if (kind == kHotSpot) {
    return new THotSpotInterface(widget);
  } else if (kind == kOrdered) {
    return new TOrderedInterface(widget);
  } else if (kind == kWindow) {
    return new TWindowInterface(widget);
  }
  return nullptr;
}

// Qt keeps the first interface it made for a widget, and makes one as soon as a title or text is set,
// inside the widget's constructor already; one made before the widget was marked gives way to ours.
template <typename TInterface>
void Mark(QWidget* Widget, const char* Kind) {
  Widget->setProperty(kKindProperty, QByteArray(Kind));
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(Widget);
  if (made != nullptr && dynamic_cast<TInterface*>(made) == nullptr) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  }
}

// "Reporting Interval :" names the field "Reporting Interval".
QString LabelWords(const QString& Caption) {
  QString words = Caption.trimmed();
  while (words.endsWith(QLatin1Char(':'))) words = words.chopped(1).trimmed();
  return words;
}

}  // namespace

void MarkWindow(QWidget* Window) {
  Mark<TWindowInterface>(Window, kWindow);
}

void NameControl(QWidget* Control, const QString& Name) {
  Control->setAccessibleName(Name);
  if (auto* box = qobject_cast<QComboBox*>(Control); box != nullptr && box->lineEdit() != nullptr) {
    box->lineEdit()->setAccessibleName(Name);
  }
}

void NameAfterLabel(QWidget* Control, QLabel* Label) {
  Label->setBuddy(Control);
  NameControl(Control, LabelWords(Label->text()));
}

void MarkStatusText(QLabel* Label, const QString& Meaning) {
  Mark<TStatusTextInterface>(Label, kStatusText);
  Label->setAccessibleDescription(Meaning);
}

void MarkPane(QLabel* Label) {
  Mark<TPaneInterface>(Label, kPane);
}

void MarkHotSpot(QWidget* Area, const QString& Name) {
  Mark<THotSpotInterface>(Area, kHotSpot);
  Area->setAccessibleName(Name);
}

void SetReadingOrder(QWidget* Container, std::initializer_list<QWidget*> Widgets) {
  QObjectList order;
  for (QWidget* widget : Widgets) order << widget;
  Container->setProperty(kOrderProperty, QVariant::fromValue(order));
  Mark<TOrderedInterface>(Container, kOrdered);
}

void SetTabOrder(std::initializer_list<QWidget*> Controls) {
  QWidget* previous = nullptr;
  for (QWidget* control : Controls) {
    if (previous != nullptr) QWidget::setTabOrder(previous, control);
    previous = control;
  }
}

void InstallAccessibility() {
  // Qt asks the factories installed last first, and adds one factory only once.
  QAccessible::installFactory(InterfaceFactory);
}

}  // namespace tidewren
