// A button of plain Qt Quick items, for what the main window draws in its first frame: that frame
// imports nothing beyond QtQuick (see ShellView), so its buttons cannot be the stock controls.
// It behaves as one: a click or Space emits `clicked`, Tab reaches it, a click takes focus
// without showing it, and `visualFocus` holds only for focus that came from the keyboard. Its
// children draw it.
import QtQuick

Item {
    id: root

    property string text
    property bool hoverEnabled: false
    readonly property bool hovered: area.containsMouse
    readonly property bool pressed: area.pressed || spaceDown
    readonly property bool visualFocus: activeFocus && !mouseFocus
    property bool spaceDown: false
    // Focus taken by a click, which draws no ring.
    property bool mouseFocus: false
    signal clicked()

    activeFocusOnTab: true
    onActiveFocusChanged: if (!activeFocus) { mouseFocus = false; spaceDown = false }
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: root.clicked()

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat) {
            root.spaceDown = true
            event.accepted = true
        }
    }
    Keys.onReleased: event => {
        if (event.key === Qt.Key_Space && !event.isAutoRepeat && root.spaceDown) {
            root.spaceDown = false
            event.accepted = true
            root.clicked()
        }
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: root.hoverEnabled
        onPressed: {
            if (!root.activeFocus) {
                root.mouseFocus = true
                root.forceActiveFocus(Qt.MouseFocusReason)
            }
        }
        onClicked: root.clicked()
    }
}
