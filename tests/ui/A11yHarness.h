// The windows as assistive technology sees them: a walk over the accessibility tree, a one-line reading
// of each node as a screen reader would speak it, and a search by role and name. Shared by the
// accessibility tests and the tree printer.
#pragma once

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QMetaEnum>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <ostream>

// Failures print names as text, not as arrays of UTF-16 units.
inline void PrintTo(const QString& Text, std::ostream* Out) {
  *Out << '"' << Text.toStdString() << '"';
}

namespace tidewren::test {

// Deep enough for any window of the tool; a cycle in a broken tree ends here instead of the stack.
inline constexpr int kMaxAccessibleDepth = 40;

// Visits Iface and everything under it, depth first. Visit returns false to leave a node's children
// out (an invisible page, say).
inline void WalkAccessible(QAccessibleInterface* Iface,
                           const std::function<bool(QAccessibleInterface*, int)>& Visit, int Depth = 0) {
  if (Iface == nullptr || !Iface->isValid() || Depth > kMaxAccessibleDepth) return;
  if (!Visit(Iface, Depth)) return;
  for (int i = 0; i < Iface->childCount(); ++i) WalkAccessible(Iface->child(i), Visit, Depth + 1);
}

inline QAccessibleInterface* AccessibleOf(QObject* Object) {
  return QAccessible::queryAccessibleInterface(Object);
}

// "push button", "editable text", ... as the role's enumerator reads, split into words.
inline QString RoleName(QAccessible::Role Role) {
  const QMetaEnum roles = QMetaEnum::fromType<QAccessible::Role>();
  const char* key = roles.valueToKey(Role);
  if (key == nullptr) return QStringLiteral("role %1").arg(static_cast<int>(Role));
  QString words;
  for (const char* c = key; *c != '\0'; ++c) {
    const QChar ch = QLatin1Char(*c);
    if (ch.isUpper() && !words.isEmpty()) words += QLatin1Char(' ');
    words += ch.toLower();
  }
  return words;
}

// Roles of what a person operates: each must carry a name.
inline bool IsControlRole(QAccessible::Role Role) {
  switch (Role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::PageTab:
    case QAccessible::MenuItem:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Link:
      return true;
    default:
      return false;
  }
}

// What a screen reader says a control is. On Linux a drop-down's own name is its current entry, as GTK
// has it, and what the drop-down is comes from the label it is labelled by ("Type:" says "Type").
inline QString SpokenName(QAccessibleInterface* Iface) {
  if (Iface->role() != QAccessible::ComboBox) return Iface->text(QAccessible::Name);
  for (const auto& relation : Iface->relations(QAccessible::Label)) {
    if (relation.first->role() == QAccessible::Grouping) continue;
    QString words = relation.first->text(QAccessible::Name).trimmed();
    while (words.endsWith(QLatin1Char(':'))) words = words.chopped(1).trimmed();
    return words;
  }
#ifdef Q_OS_UNIX
  return {};
#else
  return Iface->text(QAccessible::Name);
#endif
}

// One node as a screen reader speaks it: role, "name", value, (description), [states], {actions}.
inline QString DescribeAccessible(QAccessibleInterface* Iface) {
  QString line = RoleName(Iface->role());
  const QString name = Iface->text(QAccessible::Name);
  const QString value = Iface->text(QAccessible::Value);
  const QString description = Iface->text(QAccessible::Description);
  auto quoted = [](QString Text) {
    Text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    if (Text.size() > 70) Text = Text.left(67) + QStringLiteral("...");
    return QLatin1Char('"') + Text + QLatin1Char('"');
  };
  line += QLatin1Char(' ') + quoted(name);
  if (!value.isEmpty() && value != name) line += QStringLiteral(" = ") + quoted(value);
  if (!description.isEmpty() && description != name) {
    line += QStringLiteral(" (") + description + QLatin1Char(')');
  }
  // A label beside the control; the group box around it is context, and would repeat on every line.
  for (const auto& relation : Iface->relations(QAccessible::Label)) {
    if (relation.first->role() == QAccessible::Grouping) continue;
    line += QStringLiteral(" labelled by ") + quoted(relation.first->text(QAccessible::Name));
  }

  const QAccessible::State state = Iface->state();
  QStringList states;
  if (state.disabled) states << QStringLiteral("unavailable");
  if (state.readOnly) states << QStringLiteral("read only");
  if (state.passwordEdit) states << QStringLiteral("password");
  if (state.focused) states << QStringLiteral("focused");
  if (!states.isEmpty()) line += QStringLiteral(" [") + states.join(QStringLiteral(", ")) + QLatin1Char(']');

  if (QAccessibleActionInterface* actions = Iface->actionInterface()) {
    QStringList shown = actions->actionNames();
    // Every focusable widget offers this one; it says nothing about the control.
    shown.removeAll(QAccessibleActionInterface::setFocusAction());
    if (!shown.isEmpty()) line += QStringLiteral(" {") + shown.join(QStringLiteral(", ")) + QLatin1Char('}');
  }
  return line;
}

// The first visible node under Root with this role and, unless Name is null, this name; or null.
inline QAccessibleInterface* FindAccessible(QAccessibleInterface* Root, QAccessible::Role Role,
                                            const QString& Name = QString()) {
  QAccessibleInterface* found = nullptr;
  WalkAccessible(Root, [&](QAccessibleInterface* Iface, int) {
    if (found != nullptr || Iface->state().invisible) return false;
    if (Iface->role() == Role && (Name.isNull() || Iface->text(QAccessible::Name) == Name)) found = Iface;
    return found == nullptr;
  });
  return found;
}

// The same, over every window, as assistive technology reaches them: from the application object.
inline QAccessibleInterface* FindInApplication(QAccessible::Role Role, const QString& Name = QString()) {
  return FindAccessible(AccessibleOf(qApp), Role, Name);
}

}  // namespace tidewren::test
