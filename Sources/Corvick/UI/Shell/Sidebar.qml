// The main window's left column: brand, search, screens, businesses, update offer, agents card
// and the owner's row with the sync line.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Shell

Item {
    id: root

    required property MainWindowModel shell
    required property SidebarModel model
    property bool syncHover: false
    readonly property bool readyToCheck: syncHover && !model.busy

    component Row_: AbstractButton {
        id: row
        property string symbol
        property bool business: false
        property string routeKind
        property string routeId
        property int count: 0
        property bool badge: false
        property bool selected: false
        implicitHeight: 32
        onClicked: root.shell.sidebarNavigate(routeKind, routeId)
        background: Rectangle {
            radius: 8
            color: row.selected ? Theme.canvas : "transparent"
            FocusRing { shown: row.visualFocus; controlRadius: 8 }
        }
        contentItem: RowLayout {
            spacing: 10
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            SymbolIcon {
                Layout.preferredWidth: 18
                Layout.preferredHeight: 14
                name: row.business ? "folder" : row.symbol
                color: row.selected ? Theme.ink : Theme.ink3
            }
            Text {
                Layout.fillWidth: true
                text: row.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 13
                font.weight: Font.Medium
                color: row.selected ? Theme.ink : Theme.ink2
            }
            Rectangle {
                visible: row.count > 0
                implicitWidth: countText.implicitWidth + (pill ? 14 : 0)
                implicitHeight: 18
                radius: 9
                readonly property bool pill: row.badge && row.selected
                color: pill ? Theme.primary : "transparent"
                Text {
                    id: countText
                    anchors.centerIn: parent
                    text: row.count
                    font.pixelSize: parent.pill ? 11 : 12
                    font.weight: parent.pill ? Font.DemiBold : Font.Normal
                    color: parent.pill ? Theme.onPrimary : Theme.ink3
                }
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 14
        anchors.bottomMargin: 12
        spacing: 14

        Item { Layout.preferredHeight: 22 }

        RowLayout {
            spacing: 10
            Layout.leftMargin: 4
            BrandEmblem { Layout.preferredWidth: 30; Layout.preferredHeight: 30 }
            Column {
                Text { text: "Corvick"; font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.ink }
                Text {
                    objectName: "tagline"
                    text: root.model.demo ? "Demo · sending off" : "Your assistant"
                    font.pixelSize: 12
                    color: root.model.demo ? Theme.wait : Theme.ink3
                }
            }
        }

        AbstractButton {
            id: searchButton
            objectName: "search"
            Layout.fillWidth: true
            implicitHeight: 32
            onClicked: root.shell.openPalette("")
            background: Rectangle {
                radius: 9; color: Theme.canvas; border.color: Theme.line
                FocusRing { shown: searchButton.visualFocus; controlRadius: 9 }
            }
            contentItem: RowLayout {
                spacing: 8
                SymbolIcon { Layout.leftMargin: 10; Layout.preferredWidth: 13; Layout.preferredHeight: 13; name: "magnifyingglass"; color: Theme.ink3 }
                Text { text: "Search"; font.pixelSize: 13; color: Theme.ink3; Layout.fillWidth: true }
                Rectangle {
                    Layout.rightMargin: 10
                    implicitWidth: hint.implicitWidth + 10
                    implicitHeight: 18
                    radius: 5
                    color: Theme.group
                    Text { id: hint; anchors.centerIn: parent; text: "Ctrl+K"; font.pixelSize: 11; color: Theme.ink3 }
                }
            }
        }

        ColumnLayout {
            spacing: 2
            Row_ { objectName: "navToday"; Layout.fillWidth: true; text: "Today"; symbol: "sun.max"; routeKind: "today"; count: root.model.todayCount; badge: true; selected: root.shell.routeKind === "today" || root.shell.routeKind === "" }
            Row_ { objectName: "navChat"; Layout.fillWidth: true; text: "Chat"; symbol: "bubble.left.and.bubble.right"; routeKind: "chat"; selected: root.shell.routeKind === "chat" }
            Row_ { objectName: "navPeople"; Layout.fillWidth: true; text: "People"; symbol: "person.2"; routeKind: "people"; selected: root.shell.routeKind === "people" || root.shell.routeKind === "person" }
            Row_ { objectName: "navRoutines"; Layout.fillWidth: true; text: "Routines"; symbol: "repeat"; routeKind: "routines"; selected: root.shell.routeKind === "routines" }
            Row_ { objectName: "navLearned"; Layout.fillWidth: true; text: "What I learned"; symbol: "checklist"; routeKind: "learned"; selected: root.shell.routeKind === "learned" }
            Row_ { objectName: "navLoops"; Layout.fillWidth: true; text: "All jobs"; symbol: "tray.full"; routeKind: "loops"; selected: root.shell.routeKind === "loops" }
        }

        Text {
            text: "Businesses"
            Layout.leftMargin: 10
            Layout.bottomMargin: -8
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.ink3
        }
        // The businesses take the room the cards below leave, and scroll when they need more: the
        // owner's row stays on screen in the smallest window.
        ListView {
            objectName: "businessList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 8
            clip: true
            spacing: 2
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            model: root.model.businesses
            delegate: Row_ {
                required property string businessId
                required property string name
                required property int count
                width: ListView.view.width
                business: true
                text: name
                routeKind: "project"
                routeId: businessId
                selected: root.shell.routeKind === "project" && root.shell.routeId === businessId
                objectName: "business-" + businessId
            }
        }

        Card {
            objectName: "updateCard"
            visible: root.model.updateVersion !== ""
            Layout.fillWidth: true
            implicitHeight: updateColumn.implicitHeight + 24
            radius: 12
            Column {
                id: updateColumn
                x: 12; y: 12
                width: parent.width - 24
                spacing: 8
                Row {
                    spacing: 6
                    SymbolIcon { objectName: "updateSymbol"; width: 13; height: 13; name: "arrow.down.circle"; color: Theme.ink; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: "Version " + root.model.updateVersion + " is ready"; textFormat: Text.PlainText; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.ink }
                }
                // A short window keeps the offer to its title and button.
                Text { visible: root.height >= 720; width: parent.width; wrapMode: Text.Wrap; text: "Download it, then install it to replace this version."; font.pixelSize: 12; color: Theme.ink3 }
                CKButton { objectName: "download"; text: "Download"; kind: ButtonLook.Primary; onClicked: root.model.download() }
            }
        }

        Card {
            objectName: "agentsCard"
            Layout.fillWidth: true
            implicitHeight: agents.implicitHeight + 24
            radius: 12
            Column {
                id: agents
                x: 12; y: 12
                width: parent.width - 24
                spacing: 8
                Row {
                    spacing: 8
                    Rectangle {
                        objectName: "agentsDot"
                        width: 8; height: 8; radius: 4
                        color: root.model.agentsMissing ? Theme.urgent : Theme.agent
                        border.color: root.model.agentsMissing ? Theme.urgentSoft : Theme.agentSoft
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text { objectName: "agentsTitle"; width: agents.width - 16; wrapMode: Text.Wrap; text: root.model.agentsTitle; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.ink }
                }
                // In a short window the card keeps only its title, unless the title reports a
                // missing tool and this sentence says how to install it.
                Text {
                    objectName: "agentsText"
                    visible: root.height >= 720 || root.model.agentsMissing
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: root.model.agentsText
                    font.pixelSize: 12
                    color: Theme.ink2
                }
                AbstractButton {
                    id: reviewButton
                    objectName: "review"
                    visible: root.model.draftCount > 0
                    width: parent.width
                    implicitHeight: 30
                    onClicked: { root.shell.sidebarNavigate("today"); root.shell.todayFilter = "ready" }
                    background: Rectangle {
                        radius: 8; color: Theme.group
                        FocusRing { shown: reviewButton.visualFocus; controlRadius: 8 }
                    }
                    contentItem: RowLayout {
                        Text { Layout.leftMargin: 10; Layout.fillWidth: true; text: root.model.reviewText; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.ink }
                        SymbolIcon { Layout.rightMargin: 10; Layout.preferredWidth: 10; Layout.preferredHeight: 10; name: "chevron.right"; color: Theme.ink }
                    }
                }
            }
        }

        RowLayout {
            spacing: 10
            Layout.margins: 4
            Avatar { name: root.model.ownerName; size: 30 }
            Column {
                id: ownerColumn
                // Takes the room the settings button leaves; the texts below fit into it.
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Text { width: ownerColumn.width; text: root.model.ownerName; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.ink }
                // One line that ends before the settings button: a long line is elided.
                AbstractButton {
                    id: syncButton
                    objectName: "sync"
                    enabled: !root.model.busy
                    hoverEnabled: true
                    onHoveredChanged: root.syncHover = hovered
                    ToolTip.text: root.model.syncTooltip
                    ToolTip.visible: hovered
                    onClicked: root.shell.checkNow()
                    contentItem: Row {
                        spacing: 4
                        SparkleLoader { id: syncSparkle; visible: root.model.checking; size: 11; on: visible }
                        SymbolIcon { id: syncIcon; visible: !root.model.checking && root.readyToCheck; width: 10; height: 10; name: "arrow.clockwise"; color: Theme.ink }
                        Text {
                            objectName: "syncLine"
                            width: Math.min(implicitWidth, ownerColumn.width - (syncSparkle.visible ? syncSparkle.width + 4 : 0)
                                                            - (syncIcon.visible ? syncIcon.width + 4 : 0))
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            text: root.model.checking ? "Checking now…" : root.readyToCheck ? "Check now" : root.model.syncLine
                            font.pixelSize: 12
                            color: root.readyToCheck ? Theme.ink : root.model.syncError ? Theme.wait : Theme.ink3
                        }
                    }
                    background: Item { FocusRing { shown: syncButton.visualFocus; controlRadius: 4 } }
                }
            }
            IconButton {
                objectName: "settings"
                symbol: "gearshape"
                help: "Settings"
                onTriggered: root.shell.sidebarNavigate("settings")
            }
        }
    }
}
