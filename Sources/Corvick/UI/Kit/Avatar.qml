// A round face: a symbol when given, else the name's initials, else a placeholder person.
import QtQuick
import Corvick.Kit

Item {
    id: root

    property string name
    property color color: Theme.ink
    property string symbol
    property real size: 32
    readonly property string initials: Kit.initials(name)
    readonly property bool showsSymbol: symbol !== ""
    readonly property bool showsInitials: !showsSymbol && initials !== ""

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Rectangle {
        objectName: "circle"
        anchors.fill: parent
        radius: width / 2
        color: Theme.group
        border.width: 1
        border.color: root.showsSymbol ? Theme.line : Theme.line2
    }
    Text {
        objectName: "initials"
        visible: root.showsInitials
        anchors.centerIn: parent
        text: root.initials
        textFormat: Text.PlainText
        font.pixelSize: Math.max(1, Math.round(root.size * 0.36))
        font.weight: Font.DemiBold
        color: root.color
    }
    SymbolIcon {
        objectName: "glyph"
        visible: !root.showsInitials
        anchors.centerIn: parent
        width: root.size * (root.showsSymbol ? 0.4 : 0.38)
        height: width
        name: root.showsSymbol ? root.symbol : "person.fill"
        color: root.showsSymbol ? Theme.ink2 : Theme.ink3
    }
}
