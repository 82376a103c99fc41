// What screen readers and other assistive tools need to know about the windows beyond what Qt's
// widgets tell them by themselves: names in the words the window shows, what a status text stands for,
// the connection picture's hot spots as buttons, and the order Tab follows.
#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>
#include <initializer_list>

namespace tidewren {

// A top-level window that is a plain widget: Qt reads it as a client area, which a screen reader on
// Linux calls a filler and does not announce when it opens; marked, it is a window named by its title.
void MarkWindow(QWidget* Window);

// Names Control after Label: the label's words without the colon become its accessible name (also of
// a drop-down's edit field, where typing happens), and the label becomes its buddy, so a screen reader
// on Linux, which names a drop-down by its current entry, still says which field it is.
void NameAfterLabel(QWidget* Control, QLabel* Label);

// Names a control that has no label of its own beside it.
void NameControl(QWidget* Control, const QString& Name);

// A label whose text is a state: the connection, the battery, a version. Its text is what it says;
// Meaning is what that text is, spoken alongside and in its place while the text is empty.
void MarkStatusText(QLabel* Label, const QString& Meaning);

// A label used only as a background for other widgets: a plain pane, no text of its own.
void MarkPane(QLabel* Label);

// An invisible area over a picture that acts on a mouse press: a button named Name whose "press"
// action presses the mouse on it.
void MarkHotSpot(QWidget* Area, const QString& Name);

// A screen reader meets Container's widgets in this order, the ones not named after them; without it,
// in the order they were made and stacked, which puts pictures stacked under a field first.
void SetReadingOrder(QWidget* Container, std::initializer_list<QWidget*> Widgets);

// Tab goes through Controls in this order; the rest of the chain follows the last of them.
void SetTabOrder(std::initializer_list<QWidget*> Controls);

// Installs the interfaces the marks above need. Every window calls it when it is built; once is enough.
void InstallAccessibility();

}  // namespace tidewren
