// The kit's text button in one of five kinds; colours, shadow, scale and opacity come from ButtonLook.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit

AbstractButton {
    id: root

    property int kind: ButtonLook.Secondary
    property bool large: false
    // A kit symbol shown before the label ("chevron.left"), or none.
    property string symbol
    readonly property ButtonLook look: ButtonLook {
        kind: root.kind
        hovered: root.hovered
        pressed: root.pressed
        enabled: root.enabled
    }

    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    leftPadding: large ? 16 : 13
    rightPadding: leftPadding
    topPadding: 0
    bottomPadding: 0
    implicitHeight: large ? 38 : 32
    implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
    opacity: look.opacity
    scale: look.scale
    Accessible.role: Accessible.Button
    Accessible.name: text

    Behavior on scale {
        enabled: !Theme.reduceMotion
        SpringAnimation { spring: Kit.buttonSpring; damping: Kit.buttonDamping; epsilon: 0.002 }
    }

    background: Item {
        Shadow {
            objectName: "shadow"
            x: -blur
            y: -blur + root.look.shadowOffsetY
            width: parent.width + 2 * blur
            height: parent.height + 2 * blur
            blur: 5
            cornerRadius: 9
            color: Qt.rgba(0, 0, 0, 0.08)
            visible: root.look.shadowOpacity > 0
        }
        Rectangle {
            objectName: "fill"
            anchors.fill: parent
            radius: 9
            color: root.look.fill
            border.color: root.look.border
            border.width: root.look.borderWidth
            Behavior on color {
                enabled: !Theme.reduceMotion && root.look.animateColors
                ColorAnimation { duration: 140; easing.type: Easing.OutQuad }
            }
        }
        Rectangle {
            objectName: "tint"
            anchors.fill: parent
            radius: 9
            color: root.look.tint
        }
        FocusRing { shown: root.visualFocus; controlRadius: 9 }
    }

    contentItem: Item {
        implicitWidth: (symbolIcon.visible ? symbolIcon.width + 5 : 0) + label.implicitWidth
        implicitHeight: label.implicitHeight
        SymbolIcon {
            id: symbolIcon
            objectName: "symbol"
            visible: root.symbol !== ""
            name: root.symbol
            color: root.look.text
            width: 11
            height: 11
            x: Math.max(0, (parent.width - parent.implicitWidth) / 2)
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            id: label
            objectName: "label"
            x: symbolIcon.visible ? symbolIcon.x + symbolIcon.width + 5 : 0
            width: parent.width - x
            height: parent.height
            text: root.text
            textFormat: Text.PlainText
            font: Type.headline
            color: root.look.text
            maximumLineCount: 1
            elide: Text.ElideRight
            horizontalAlignment: symbolIcon.visible ? Text.AlignLeft : Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
