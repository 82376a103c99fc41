// Where the windows after the first open. The window system puts a new top-level window wherever it likes,
// which on many desktops is the screen's top left, right over the main window's panel. A side window opens
// instead where the user last put it, in this run or an earlier one, and the first time beside the window
// it belongs to (to its right, else to its left) or, where neither side has room, centred over it; always
// within the screen that window is on.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace tidewren {

// The window's place follows these rules from its first showing on; it is remembered under the window's
// object name each time it hides and when the program ends. AParent is the window it belongs to, whether
// or not it is the window's parent widget; it must outlive the window's first showing.
void PlaceBesideParent(QWidget* AWindow, QWidget* AParent);

// The top left of a window frame of AFrame's size beside the frame AParent, within AArea (the screen's
// available part, all three in screen coordinates): to the right with a small gap when it fits, else to
// the left, else centred over it; moved as little as it takes to lie within AArea, its top left first
// where it is larger.
QPoint BesidePosition(const QRect& AParent, const QSize& AFrame, const QRect& AArea);

}  // namespace tidewren
