// The Today home screen: an unusable config.json, source problems, the top bar, source lines, the
// queue tiles, and the job list beside the selected job's detail. Every text and rule comes from the
// view-model.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Today

Rectangle {
    id: root

    required property TodayViewModel model
    // The selected job's pane (the job page's); none shows only the link.
    property Component detailComponent: null
    // Whether the main window offers the chat panel toggle.
    property bool chatAvailable: true
    // Shortcut texts from the main window's key table and the dictation chord.
    property string composerShortcut: ""
    property string chatShortcut: ""
    property string dictationChord: ""
    // The screen of the view-model's source card (the setup area's); without one, a plain line
    // names the failing sources.
    property url sourceCardScreen: ""

    color: Theme.window
    implicitWidth: 1180
    implicitHeight: 820

    // No room for a job's pane beside the list: rows open the job's own page, as beside the chat.
    Binding { target: root.model; property: "narrow"; value: root.width < 760 }

    Component.onCompleted: root.model.shown = true
    Component.onDestruction: if (root.model) root.model.shown = false

    // A config.json that can't be used comes first, above the page: every source below reads with
    // the default settings until it is mended. Outside the page's layout, which it would otherwise
    // lay out again as its text wraps.
    Card {
        id: configBanner
        objectName: "todayConfigProblem"
        visible: root.model.configProblem !== ""
        x: 20
        y: visible ? 12 : 0
        width: parent.width - 40
        height: visible ? configProblemText.implicitHeight + 24 : 0
        radius: 12
        SymbolIcon { x: 14; y: 12; width: 16; height: 16; name: "exclamationmark.triangle"; color: Theme.urgent }
        Text {
            id: configProblemText
            objectName: "todayConfigProblemText"
            x: 38
            y: 12
            width: parent.width - 52
            text: root.model.configProblem
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Type.body
            color: Theme.ink
        }
    }

    // The work area takes the rest of the window under the source card, the top bar and the tiles;
    // only below its least height does the screen scroll.
    Flickable {
        id: page
        objectName: "todayPage"
        anchors.fill: parent
        anchors.topMargin: configBanner.visible ? configBanner.y + configBanner.height : 0
        contentWidth: width
        contentHeight: Math.max(height, content.implicitHeight + 2 * page.margin)
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        // A short window (the smallest) keeps tighter margins and spacing, so the work area and
        // the job's pane in it keep their room.
        readonly property real margin: page.height < 700 ? 12 : 20

        ColumnLayout {
            id: content
            x: 20
            y: page.margin
            width: page.width - 40
            height: page.contentHeight - 2 * page.margin
            spacing: page.height < 700 ? 8 : 10

            // Sources that cannot be read: the card that fixes them, when the window gives one.
            Loader {
                id: sourceCardLoader
                objectName: "todaySetupCard"
                Layout.fillWidth: true
                active: root.model.sourceCard !== null && root.sourceCardScreen.toString() !== ""
                visible: active && root.model.failingSources.length > 0
                Component.onCompleted: if (active) setSource(root.sourceCardScreen, { model: root.model.sourceCard })
                // The card keeps to its title line where its rows would leave the top bar, the
                // tiles and the work area less than they need (a short window, or many rows), so
                // the lists and the job's page, its buttons with it, stay in the window.
                Binding {
                    target: sourceCardLoader.item
                    when: sourceCardLoader.item !== null
                    property: "compact"
                    value: sourceCardLoader.item !== null && page.height - sourceCardLoader.item.fullHeight < 660
                }
            }
            Card {
                // Sized by the layout, not by what it holds.
                implicitWidth: 0
                implicitHeight: 0
                objectName: "todaySourceCard"
                visible: !sourceCardLoader.active && root.model.failingSources.length > 0
                Layout.fillWidth: true
                Layout.preferredHeight: 44
                radius: 12
                Row {
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    SymbolIcon { width: 16; height: 16; name: "exclamationmark.triangle"; color: Theme.urgent; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.model.failingSources.join(", ")
                        textFormat: Text.PlainText
                        font: Type.body
                        color: Theme.ink
                    }
                }
            }

            // Top bar: the greeting and date beside the composer and buttons; where both do not
            // fit on one line (beside the open chat), the composer and buttons go under them.
            GridLayout {
                id: topBar
                objectName: "todayTopBar"
                Layout.fillWidth: true
                columnSpacing: 12
                rowSpacing: 10
                readonly property bool stacked: width < Math.max(greetingText.implicitWidth, 200) + columnSpacing
                                                        + actions.implicitWidth
                columns: stacked ? 1 : 2
                Column {
                    objectName: "todayTitleBlock"
                    Layout.fillWidth: true
                    Layout.minimumWidth: 120
                    spacing: 2
                    Text {
                        id: greetingText
                        objectName: "todayGreeting"
                        width: parent.width
                        text: root.model.greeting
                        textFormat: Text.PlainText
                        font.pixelSize: 24
                        font.weight: Font.Bold
                        color: Theme.ink
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "todayDateLine"
                        width: parent.width
                        text: root.model.dateLine
                        textFormat: Text.PlainText
                        font: Type.body
                        color: Theme.ink3
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
                RowLayout {
                    id: actions
                    Layout.fillWidth: topBar.stacked
                    spacing: 12
                    AbstractButton {
                        id: composerField
                        objectName: "todayComposer"
                        Layout.preferredWidth: root.model.compact ? 240 : 340
                        Layout.fillWidth: topBar.stacked
                        Layout.preferredHeight: 36
                        Accessible.name: placeholder.text
                        onClicked: root.model.composerRequested()
                        background: Rectangle {
                            radius: 10
                            color: Theme.canvas
                            border.width: 1
                            border.color: Theme.line
                            FocusRing { shown: composerField.visualFocus; controlRadius: 10 }
                        }
                        // The symbol, the placeholder, the gap the microphone covers, the shortcut hint.
                        contentItem: RowLayout {
                            spacing: 8
                            SymbolIcon { Layout.leftMargin: 10; Layout.preferredWidth: 14; Layout.preferredHeight: 14; name: "sparkle"; color: Theme.agent }
                            Text {
                                id: placeholder
                                Layout.fillWidth: true
                                text: root.model.compact ? "Hand off a task" : "Ask or hand off a task…"
                                textFormat: Text.PlainText
                                font: Type.body
                                color: Theme.ink3
                                elide: Text.ElideRight
                            }
                            Item { id: micGap; Layout.preferredWidth: 28; Layout.preferredHeight: 1 }
                            Text {
                                objectName: "todayComposerHint"
                                Layout.rightMargin: 10
                                text: root.composerShortcut
                                textFormat: Text.PlainText
                                font: Type.caption
                                color: Theme.ink3
                            }
                        }
                        IconButton {
                            objectName: "todayMic"
                            x: composerField.contentItem.x + micGap.x + (micGap.width - width) / 2
                            anchors.verticalCenter: parent.verticalCenter
                            width: 28
                            height: 32
                            symbol: "mic"
                            help: "Click to talk, or hold " + root.dictationChord + " in the composer"
                            onTriggered: root.model.composerVoiceRequested()
                        }
                    }
                    CKButton {
                        objectName: "todayNewTask"
                        visible: !root.model.compact
                        kind: ButtonLook.Primary
                        text: "New task"
                        onClicked: root.model.composerRequested()
                    }
                    IconButton {
                        objectName: "todayChatToggle"
                        visible: root.chatAvailable
                        symbol: "bubble.left.and.bubble.right"
                        help: "Chat with Corvick (" + root.chatShortcut + ")"
                        onTriggered: root.model.chatToggleRequested()
                    }
                }
            }

            Text {
                objectName: "todayCoverage"
                Layout.fillWidth: true
                text: root.model.coverageLine
                textFormat: Text.PlainText
                font: Type.caption
                color: Theme.ink3
                visible: text !== ""
            }
            Repeater {
                model: root.model.sourceLines
                Text {
                    required property string modelData
                    Layout.fillWidth: true
                    text: modelData
                    // A long line (a path in it) wraps in a narrow window rather than being cut.
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                    font: Type.caption
                    color: Theme.ink3
                }
            }

            CKButton {
                objectName: "todayScanBriefing"
                visible: root.model.scanBriefing !== ""
                kind: ButtonLook.Ghost
                text: root.model.scanBriefing
                onClicked: root.model.reviewLearnedRequested()
            }

            // The queue tiles, sharing the column's width. They take it from the column, not from
            // the Grid: until the layout first places the Grid (the screen made in steps, say), its
            // width follows what it holds, and tiles sized from it would resize it in turn, a
            // polish loop that never ends and holds the window.
            Grid {
                id: tiles
                Layout.fillWidth: true
                columns: root.model.compact ? 2 : 4
                spacing: 12
                Repeater {
                    model: root.model.tiles
                    TodayTile {
                        width: (content.width - (tiles.columns - 1) * tiles.spacing) / tiles.columns
                        onClicked: root.model.pressTile(queue)
                    }
                }
            }

            // The work area, in the rest of the window; only below its least height does the screen
            // scroll.
            RowLayout {
                objectName: "todayWorkArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 300
                spacing: 12

                Card {
                    // Sized by the layout, not by what it holds.
                    implicitWidth: 0
                    implicitHeight: 0
                    Layout.preferredWidth: root.model.compact ? -1 : 360
                    Layout.fillWidth: root.model.compact
                    Layout.fillHeight: true
                    radius: 16
                    TodayList {
                        anchors.fill: parent
                        model: root.model
                    }
                }

                Card {
                    // Sized by the layout, not by what it holds.
                    implicitWidth: 0
                    implicitHeight: 0
                    objectName: "todayDetail"
                    visible: !root.model.compact
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    radius: 16

                    Column {
                        visible: root.model.detailKind === "job"
                        anchors.fill: parent
                        anchors.margins: 14
                        spacing: 8
                        AbstractButton {
                            id: calendarLink
                            objectName: "todayCalendarLink"
                            visible: root.model.calendarLinkText !== ""
                            contentItem: Text {
                                text: root.model.calendarLinkText
                                textFormat: Text.PlainText
                                font: Type.callout
                                color: Theme.agentInk
                            }
                            onClicked: root.model.followCalendarLink()
                        }
                        Loader {
                            width: parent.width
                            // The rest of the region under the calendar link.
                            height: parent.height - (calendarLink.visible ? calendarLink.height + parent.spacing : 0)
                            clip: true
                            active: root.model.detailKind === "job" && root.detailComponent !== null
                            sourceComponent: root.detailComponent
                        }
                    }

                    Column {
                        objectName: "todayFirstRun"
                        visible: root.model.detailKind === "firstRun"
                        anchors.centerIn: parent
                        spacing: 10
                        BrandGlow { width: 88; height: 88; anchors.horizontalCenter: parent.horizontalCenter }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "Building your briefing"
                            textFormat: Text.PlainText
                            font: Type.headline
                            color: Theme.ink
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: root.model.firstRunLine
                            textFormat: Text.PlainText
                            font: Type.body
                            color: Theme.ink3
                        }
                    }

                    Column {
                        objectName: "todayDetailPlaceholder"
                        visible: root.model.detailKind === "placeholder"
                        anchors.centerIn: parent
                        spacing: 8
                        SymbolIcon { width: 28; height: 28; name: "hand.point.left"; color: Theme.ink3; anchors.horizontalCenter: parent.horizontalCenter }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "Pick something on the left"
                            textFormat: Text.PlainText
                            font: Type.headline
                            color: Theme.ink
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "Its draft, what happened and why show here."
                            textFormat: Text.PlainText
                            font: Type.body
                            color: Theme.ink3
                        }
                    }
                }
            }
        }
    }
}
