// A square button with one symbol and a tooltip; each press bounces the symbol once, then
// emits `triggered`.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit

AbstractButton {
    id: root

    property string symbol
    property string help
    property int tone: ButtonLook.Neutral
    property int taps: 0
    readonly property ButtonLook look: ButtonLook {
        icon: true
        tone: root.tone
        hovered: root.hovered
        pressed: root.pressed
        enabled: root.enabled
    }
    signal triggered()

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    padding: 0
    implicitWidth: 30
    implicitHeight: 30
    opacity: look.opacity
    scale: look.scale
    Accessible.role: Accessible.Button
    Accessible.name: help
    ToolTip.text: help
    ToolTip.visible: hovered && help !== ""
    ToolTip.delay: 600

    onClicked: {
        taps += 1
        triggered()
    }
    onTapsChanged: if (!Theme.reduceMotion) bounce.restart()

    Behavior on scale {
        enabled: !Theme.reduceMotion
        SpringAnimation { spring: Kit.iconSpring; damping: Kit.iconDamping; epsilon: 0.002 }
    }

    background: Item {
        Shadow {
            objectName: "shadow"
            x: -blur
            y: -blur + root.look.shadowOffsetY
            width: parent.width + 2 * blur
            height: parent.height + 2 * blur
            blur: 4
            cornerRadius: 8
            color: Qt.rgba(0, 0, 0, 0.08)
            visible: root.look.shadowOpacity > 0
        }
        Rectangle {
            objectName: "fill"
            anchors.fill: parent
            radius: 8
            color: root.look.fill
            border.color: root.look.border
            border.width: root.look.borderWidth
            Behavior on color {
                enabled: !Theme.reduceMotion && root.look.animateColors
                ColorAnimation { duration: 140; easing.type: Easing.OutQuad }
            }
        }
        FocusRing { shown: root.visualFocus; controlRadius: 8 }
    }

    contentItem: Item {
        SymbolIcon {
            id: glyph
            objectName: "glyph"
            anchors.centerIn: parent
            width: 15
            height: 15
            name: root.symbol
            color: root.look.text
        }
        SequentialAnimation {
            id: bounce
            NumberAnimation { target: glyph; property: "scale"; to: 1.25; duration: 110; easing.type: Easing.OutQuad }
            NumberAnimation { target: glyph; property: "scale"; to: 1.0; duration: 170; easing.type: Easing.OutBack }
        }
    }
}
