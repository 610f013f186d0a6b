// The main window's left column: brand, search, screens, businesses, update offer, agents card
// and the owner's row with the sync line. Drawn in the window's first frame, so made of QtQuick's
// own items and PlainButtons; the settings button, the sync line's tooltip and sparkle and the
// update's button need the stock controls or shapes, and are HeldLoaders (see ShellView).
import QtQuick
import Corvick.Kit
import Corvick.Shell

Item {
    id: root

    required property MainWindowModel shell
    required property SidebarModel model
    // While true the pieces that need the stock controls wait (see ShellView.screensHeld).
    property bool controlsHeld: false
    property bool syncHover: false
    readonly property bool readyToCheck: syncHover && !model.busy

    component Row_: PlainButton {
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
        Rectangle {
            anchors.fill: parent
            radius: 8
            color: row.selected ? Theme.canvas : "transparent"
            FocusRing { shown: row.visualFocus; controlRadius: 8 }
        }
        SymbolIcon {
            width: 18
            height: 14
            anchors.verticalCenter: parent.verticalCenter
            name: row.business ? "folder" : row.symbol
            color: row.selected ? Theme.ink : Theme.ink3
        }
        Text {
            x: 28
            width: (countPill.visible ? countPill.x - 10 : row.width) - x
            anchors.verticalCenter: parent.verticalCenter
            text: row.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 13
            font.weight: Font.Medium
            color: row.selected ? Theme.ink : Theme.ink2
        }
        Rectangle {
            id: countPill
            visible: row.count > 0
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: countText.implicitWidth + (pill ? 14 : 0)
            height: 18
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

    // From the top: the brand, search, the screens and the businesses' heading.
    Column {
        id: top
        x: 12
        y: 14
        width: parent.width - 24
        spacing: 14

        Row {
            x: 4
            height: Math.max(30, brandText.height)
            spacing: 10
            BrandEmblem { width: 30; height: 30; anchors.verticalCenter: parent.verticalCenter }
            Column {
                id: brandText
                anchors.verticalCenter: parent.verticalCenter
                Text { text: "Corvick"; font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.ink }
                Text {
                    objectName: "tagline"
                    text: root.model.demo ? "Demo · sending off" : "Your assistant"
                    font.pixelSize: 12
                    color: root.model.demo ? Theme.wait : Theme.ink3
                }
            }
        }

        PlainButton {
            id: searchButton
            objectName: "search"
            width: parent.width
            height: 32
            onClicked: root.shell.openPalette("")
            Rectangle {
                anchors.fill: parent
                radius: 9; color: Theme.canvas; border.color: Theme.line
                FocusRing { shown: searchButton.visualFocus; controlRadius: 9 }
            }
            SymbolIcon { x: 10; width: 13; height: 13; anchors.verticalCenter: parent.verticalCenter; name: "magnifyingglass"; color: Theme.ink3 }
            Text { x: 31; anchors.verticalCenter: parent.verticalCenter; text: "Search"; font.pixelSize: 13; color: Theme.ink3 }
            Rectangle {
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                width: hint.implicitWidth + 10
                height: 18
                radius: 5
                color: Theme.group
                Text { id: hint; anchors.centerIn: parent; text: "Ctrl+K"; font.pixelSize: 11; color: Theme.ink3 }
            }
        }

        Column {
            width: parent.width
            spacing: 2
            Row_ { objectName: "navToday"; width: parent.width; text: "Today"; symbol: "sun.max"; routeKind: "today"; count: root.model.todayCount; badge: true; selected: root.shell.routeKind === "today" || root.shell.routeKind === "" }
            Row_ { objectName: "navChat"; width: parent.width; text: "Chat"; symbol: "bubble.left.and.bubble.right"; routeKind: "chat"; selected: root.shell.routeKind === "chat" }
            Row_ { objectName: "navPeople"; width: parent.width; text: "People"; symbol: "person.2"; routeKind: "people"; selected: root.shell.routeKind === "people" || root.shell.routeKind === "person" }
            Row_ { objectName: "navRoutines"; width: parent.width; text: "Routines"; symbol: "repeat"; routeKind: "routines"; selected: root.shell.routeKind === "routines" }
            Row_ { objectName: "navLearned"; width: parent.width; text: "What I learned"; symbol: "checklist"; routeKind: "learned"; selected: root.shell.routeKind === "learned" }
            Row_ { objectName: "navLoops"; width: parent.width; text: "All jobs"; symbol: "tray.full"; routeKind: "loops"; selected: root.shell.routeKind === "loops" }
        }

        Text {
            x: 10
            text: "Businesses"
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.ink3
        }
    }

    // The businesses take the room the cards below leave, and scroll when they need more: the
    // owner's row stays on screen in the smallest window.
    ListView {
        id: businessList
        objectName: "businessList"
        x: 12
        width: parent.width - 24
        anchors.top: top.bottom
        anchors.topMargin: 14 - 8
        height: Math.max(8, bottom.y - 14 - y)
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

    // From the bottom: the update offer, the agents card and the owner's row.
    Column {
        id: bottom
        x: 12
        // Below the businesses' least height: a window too short for both runs off at the bottom.
        y: Math.max(parent.height - 12 - height, businessList.y + 8 + 14)
        width: parent.width - 24
        spacing: 14

        Card {
            objectName: "updateCard"
            visible: root.model.updateVersion !== ""
            width: parent.width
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
                HeldLoader {
                    id: download
                    held: root.controlsHeld
                    piece: "../Kit/CKButton.qml"
                    values: ({ objectName: "download", text: "Download", kind: ButtonLook.Primary })
                    Connections {
                        target: download.item
                        function onClicked() { root.model.download() }
                    }
                }
            }
        }

        Card {
            objectName: "agentsCard"
            width: parent.width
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
                PlainButton {
                    id: reviewButton
                    objectName: "review"
                    visible: root.model.draftCount > 0
                    width: parent.width
                    height: 30
                    onClicked: root.shell.reviewDrafts()
                    Rectangle {
                        anchors.fill: parent
                        radius: 8; color: Theme.group
                        FocusRing { shown: reviewButton.visualFocus; controlRadius: 8 }
                    }
                    Text { x: 10; width: parent.width - 40; anchors.verticalCenter: parent.verticalCenter; text: root.model.reviewText; font.pixelSize: 12; font.weight: Font.DemiBold; color: Theme.ink }
                    SymbolIcon { anchors.right: parent.right; anchors.rightMargin: 10; anchors.verticalCenter: parent.verticalCenter; width: 10; height: 10; name: "chevron.right"; color: Theme.ink }
                }
            }
        }

        Item {
            x: 4
            width: parent.width - 8
            height: Math.max(30, ownerColumn.height) + 8
            Avatar { y: 4 + (parent.height - 8 - height) / 2; name: root.model.ownerName; size: 30 }
            Column {
                id: ownerColumn
                // Takes the room the settings button leaves; the texts below fit into it.
                x: 40
                y: 4 + (parent.height - 8 - height) / 2
                width: parent.width - 40 - 10 - 30
                Text { width: ownerColumn.width; text: root.model.ownerName; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.ink }
                // Ends before the settings button: a line too long for the room wraps once ("Synced
                // 41 sec. ago" is wider than the room at the sidebar's width), then is elided.
                PlainButton {
                    id: syncButton
                    objectName: "sync"
                    readonly property string tip: root.model.syncTooltip
                    enabled: !root.model.busy
                    hoverEnabled: true
                    onHoveredChanged: root.syncHover = hovered
                    onClicked: root.shell.checkNow()
                    width: syncRow.width
                    height: syncRow.height
                    Item { anchors.fill: parent; FocusRing { shown: syncButton.visualFocus; controlRadius: 4 } }
                    Row {
                        id: syncRow
                        spacing: 4
                        HeldLoader {
                            id: syncSparkle
                            visible: root.model.checking
                            anchors.verticalCenter: parent.verticalCenter
                            held: root.controlsHeld
                            piece: "../Kit/SparkleLoader.qml"
                            values: ({ size: 11 })
                        }
                        SymbolIcon { id: syncIcon; visible: !root.model.checking && root.readyToCheck; width: 10; height: 10; name: "arrow.clockwise"; color: Theme.ink; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            objectName: "syncLine"
                            width: Math.min(implicitWidth, ownerColumn.width - (syncSparkle.visible ? syncSparkle.width + 4 : 0)
                                                            - (syncIcon.visible ? syncIcon.width + 4 : 0))
                            elide: Text.ElideRight
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            text: root.model.checking ? "Checking now…" : root.readyToCheck ? "Check now" : root.model.syncLine
                            font.pixelSize: 12
                            color: root.readyToCheck ? Theme.ink : root.model.syncError ? Theme.wait : Theme.ink3
                        }
                    }
                    HeldLoader {
                        anchors.fill: parent
                        held: root.controlsHeld
                        piece: "HoverTip.qml"
                        values: ({ button: syncButton })
                    }
                }
            }
            HeldLoader {
                id: settings
                anchors.right: parent.right
                y: 4 + (parent.height - 8 - height) / 2
                width: 30
                height: 30
                held: root.controlsHeld
                piece: "../Kit/IconButton.qml"
                values: ({ objectName: "settings", symbol: "gearshape", help: "Settings" })
                Connections {
                    target: settings.item
                    function onTriggered() { root.shell.sidebarNavigate("settings") }
                }
                // The gear until the button is made.
                SymbolIcon {
                    visible: !settings.item
                    anchors.centerIn: parent
                    width: 15
                    height: 15
                    name: "gearshape"
                    color: Theme.ink
                }
            }
        }
    }
}
