// The kit's on/off switch: the accent track when on, a quiet track when off, a knob that reads on
// the page in both appearances, and the focus ring. An optional label sits at its leading side.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit

Switch {
    id: root

    // The track alone, or the label with the track after it.
    implicitWidth: Math.max(indicator.implicitWidth, implicitContentWidth) + leftPadding + rightPadding
    implicitHeight: Math.max(indicator.implicitHeight, implicitContentHeight) + topPadding + bottomPadding
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    spacing: 8
    padding: 0
    opacity: enabled ? 1 : 0.45
    Accessible.name: text

    indicator: Rectangle {
        objectName: "track"
        implicitWidth: 34
        implicitHeight: 20
        x: root.text !== "" ? root.width - width : 0
        anchors.verticalCenter: parent.verticalCenter
        radius: height / 2
        color: root.checked ? Theme.accent : Qt.alpha(Theme.ink3, root.hovered ? 0.45 : 0.35)
        Behavior on color {
            enabled: !Theme.reduceMotion
            ColorAnimation { duration: 120 }
        }
        Rectangle {
            objectName: "knob"
            width: parent.height - 4
            height: width
            radius: width / 2
            x: root.checked ? parent.width - width - 2 : 2
            y: 2
            color: Theme.dark ? Theme.ink : Theme.canvas
            Behavior on x {
                enabled: !Theme.reduceMotion
                NumberAnimation { duration: 120; easing.type: Easing.OutQuad }
            }
        }
        FocusRing { shown: root.visualFocus; controlRadius: parent.radius }
    }

    contentItem: Text {
        objectName: "label"
        visible: root.text !== ""
        rightPadding: root.text !== "" ? root.indicator.width + root.spacing : 0
        text: root.text
        textFormat: Text.PlainText
        font: Type.body
        color: Theme.ink
        verticalAlignment: Text.AlignVCenter
    }
}
