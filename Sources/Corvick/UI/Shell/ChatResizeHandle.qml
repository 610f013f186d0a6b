// The handle between the main column and the side chat: drag to resize, double-click to reset.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit
import Corvick.Shell

Item {
    id: root

    required property MainWindowModel shell
    property bool hovering: hover.hovered

    width: 9
    Accessible.name: "Resize chat panel"
    ToolTip.text: "Drag to resize. Double-click to reset."
    ToolTip.visible: hovering && !root.shell.resizing

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        height: parent.height
        width: root.hovering || root.shell.resizing ? 2 : 1
        color: root.hovering || root.shell.resizing ? Theme.ink3 : Theme.line
        Behavior on width { enabled: !Theme.reduceMotion; NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.SizeHorCursor
    }
    DragHandler {
        id: drag
        target: null
        xAxis.minimum: -100000
        dragThreshold: 1
        onTranslationChanged: if (active) root.shell.resizeMoved(translation.x, root.Window.width)
        onActiveChanged: if (!active) root.shell.resizeEnded()
    }
    TapHandler {
        onDoubleTapped: root.shell.resizeReset()
    }
}
