// The ring a control wears while it has keyboard focus (reached by Tab, not by a click): the
// desktop's accent, two pixels wide, just outside the control's edge. Placed in the control's
// background, which has the control's size.
import QtQuick
import Corvick.Kit

Rectangle {
    // True while the ring shows: the control's `visualFocus`.
    property bool shown: false
    // The corner radius of the control it surrounds.
    property real controlRadius: 8

    objectName: "focusRing"
    anchors.fill: parent
    anchors.margins: -3
    radius: controlRadius + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.accent
    visible: shown
}
