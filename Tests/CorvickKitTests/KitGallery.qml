// Every control of the kit in every state, for the smoke test and for review captures.
import QtQuick
import Corvick.Kit

Rectangle {
    id: gallery
    color: Theme.window
    implicitWidth: 900
    implicitHeight: 1060

    readonly property var symbols: [
        "arrow.clockwise", "arrow.down.circle", "arrow.triangle.2.circlepath", "arrow.turn.up.right",
        "arrow.up.left.and.arrow.down.right", "arrow.uturn.backward", "bell", "bell.badge.fill", "book.closed",
        "bubble.left.and.bubble.right", "bubble.left.fill", "building.2", "calendar", "checklist", "checkmark",
        "checkmark.circle.fill", "chevron.left", "chevron.right", "chevron.up", "circle", "circle.dashed",
        "circle.fill", "circle.inset.filled", "clock", "drop.fill", "ellipsis", "envelope", "envelope.fill",
        "exclamationmark.bubble.fill", "exclamationmark.triangle", "exclamationmark.triangle.fill", "eye",
        "folder", "gearshape", "hand.point.left", "hourglass", "house", "lock.fill", "lock.shield",
        "magnifyingglass", "mappin", "mappin.and.ellipse", "message", "mic", "moon.zzz", "number", "pencil",
        "person.2", "person.crop.circle", "person.fill", "phone.arrow.down.left", "plus", "questionmark.circle",
        "sparkle", "sparkles", "square.and.pencil", "stop.fill", "terminal", "trash", "xmark"
    ]

    Column {
        x: 20
        y: 16
        width: parent.width - 40
        spacing: 14

        SectionHeader { width: parent.width; title: "Buttons"; count: 5 }
        Row {
            spacing: 10
            CKButton { objectName: "primary"; text: "Approve"; kind: ButtonLook.Primary }
            CKButton { objectName: "secondary"; text: "Edit"; kind: ButtonLook.Secondary }
            CKButton { objectName: "ghost"; text: "Later"; kind: ButtonLook.Ghost }
            CKButton { objectName: "armed"; text: "Send now"; kind: ButtonLook.Armed }
            CKButton { objectName: "agent"; text: "Dispatch"; kind: ButtonLook.Agent }
        }
        Row {
            spacing: 10
            CKButton { objectName: "primaryLarge"; text: "Approve"; kind: ButtonLook.Primary; large: true }
            CKButton { text: "Edit"; kind: ButtonLook.Secondary; large: true }
            CKButton { text: "Later"; kind: ButtonLook.Ghost; large: true }
            CKButton { text: "Send now"; kind: ButtonLook.Armed; large: true }
            CKButton { text: "Dispatch"; kind: ButtonLook.Agent; large: true }
        }
        Row {
            spacing: 10
            CKButton { objectName: "primaryDisabled"; text: "Approve"; kind: ButtonLook.Primary; enabled: false }
            CKButton { text: "Edit"; kind: ButtonLook.Secondary; enabled: false }
            CKButton { text: "Later"; kind: ButtonLook.Ghost; enabled: false }
            CKButton { text: "Send now"; kind: ButtonLook.Armed; enabled: false }
            CKButton { text: "Dispatch"; kind: ButtonLook.Agent; enabled: false }
        }
        Row {
            spacing: 10
            IconButton { objectName: "iconNeutral"; symbol: "pencil"; help: "Edit" }
            IconButton { objectName: "iconDone"; symbol: "checkmark"; help: "Done"; tone: ButtonLook.Done }
            IconButton { objectName: "iconDisabled"; symbol: "trash"; help: "Delete"; enabled: false }
            IconButton { symbol: "moon.zzz"; help: "Snooze" }
            CKSwitch { objectName: "switchOn"; checked: true; anchors.verticalCenter: parent.verticalCenter }
            CKSwitch { objectName: "switchOff"; text: "Stop after a pause"; anchors.verticalCenter: parent.verticalCenter }
        }

        SectionHeader { objectName: "labelsHeader"; width: parent.width; title: "Labels"; showsAll: true }
        Row {
            spacing: 10
            Chip { objectName: "chip"; text: "Oak Street"; color: Theme.ink2 }
            Chip { text: "urgent"; color: Theme.urgent }
            Chip { text: "agent"; color: Theme.agent }
            Tag { objectName: "tagDot"; text: "Waiting"; fg: Theme.wait; bg: Theme.waitSoft; dot: Theme.wait }
            Tag { objectName: "tagPlain"; text: "Urgent"; fg: Theme.urgent; bg: Theme.urgentSoft }
            Tag { text: "Agent"; fg: Theme.agentInk; bg: Theme.agentSoft; dot: Theme.agent }
        }

        SectionHeader { width: parent.width; title: "Avatars"; count: 0 }
        Row {
            spacing: 10
            Avatar { objectName: "avatarInitials"; name: "Jane Doe"; size: 36 }
            Avatar { name: "Élodie Martin"; color: Theme.agentInk; size: 36 }
            Avatar { objectName: "avatarSymbol"; name: "Jane Doe"; symbol: "building.2"; size: 36 }
            Avatar { objectName: "avatarPlaceholder"; name: "(unknown)"; size: 36 }
            Avatar { name: "Sam Lee"; size: 24 }
            Avatar { name: "Sam Lee"; size: 52 }
        }

        SectionHeader { width: parent.width; title: "Indicators" }
        Row {
            spacing: 18
            SparkleLoader { objectName: "breathe"; size: 20; anchors.verticalCenter: parent.verticalCenter }
            SparkleLoader { objectName: "turn"; size: 20; style: SparkleLoader.Turn; color: Theme.ink2; anchors.verticalCenter: parent.verticalCenter }
            BrandEmblem { objectName: "emblem"; width: 40; height: 40 }
            BrandGlow { objectName: "glow"; width: 60; height: 60 }
            WaitSweepText { objectName: "sweep"; text: "Waiting for Jane to reply…"; font: Type.body; anchors.verticalCenter: parent.verticalCenter }
        }

        Row {
            spacing: 16
            Card {
                objectName: "card"
                radius: 12
                width: 200
                height: 70
                Text { x: 12; y: 12; text: "Card, radius 12"; font: Type.body; color: Theme.ink; textFormat: Text.PlainText }
            }
            Card {
                radius: 0
                width: 200
                height: 70
                Text { x: 12; y: 12; text: "Card, radius 0"; font: Type.body; color: Theme.ink; textFormat: Text.PlainText }
            }
            Panel {
                objectName: "panel"
                width: 300
                SectionHeader { width: parent.width; title: "Rules"; count: 3; showsAll: true }
                Text { text: "A panel in the desktop's own colours."; font: Type.callout; color: Theme.ink2; textFormat: Text.PlainText }
            }
        }

        SectionHeader { width: parent.width; title: "Uniform grid" }
        UniformGrid {
            objectName: "grid"
            width: parent.width
            height: implicitHeight
            minColumnWidth: 200
            spacing: 12
            Repeater {
                model: 7
                Rectangle {
                    required property int index
                    color: Theme.group
                    border.color: Theme.line
                    radius: 8
                    implicitHeight: index === 4 ? 64 : 40
                    Text { anchors.centerIn: parent; text: "Tile " + (parent.index + 1); font: Type.callout; color: Theme.ink2 }
                }
            }
        }

        SectionHeader { width: parent.width; title: "Symbols"; count: gallery.symbols.length }
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: gallery.symbols
                SymbolIcon {
                    required property string modelData
                    width: 20
                    height: 20
                    name: modelData
                    color: Theme.ink
                }
            }
        }
    }
}
