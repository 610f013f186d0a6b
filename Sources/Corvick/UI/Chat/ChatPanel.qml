// The chat panel: the current chat's turns and proposal cards, the context chips, "@" choices,
// the message field and "Send". Every rule is in ChatPanelModel; outside text is plain text.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit
import Corvick.Voice
import Corvick.Chat

Rectangle {
    id: root

    required property ChatPanelModel model

    color: Theme.canvas
    implicitWidth: 380
    implicitHeight: 720

    // A tooltip that shows its text as typed, for labels that come from outside.
    component PlainTip: ToolTip {
        id: tip
        delay: 600
        contentItem: Text {
            text: tip.text
            textFormat: Text.PlainText
            font: Type.caption
            color: Theme.ink
        }
    }

    DropArea {
        objectName: "chatDropArea"
        anchors.fill: parent
        keys: [Kit.dragMimeType]
        onEntered: root.model.dropTargeted = true
        onExited: root.model.dropTargeted = false
        onDropped: drop => {
            root.model.dropTargeted = false
            drop.accepted = root.model.dropPayload(drop.getDataAsString(Kit.dragMimeType), false)
        }
    }

    Column {
        anchors.fill: parent

        // Header: the title, the history menu and the new-chat button.
        Item {
            width: parent.width
            height: 48
            Text {
                objectName: "chatTitle"
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                text: "Chat with Corvick"
                font: Type.headline
                color: Theme.ink
            }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                IconButton {
                    id: historyButton
                    objectName: "chatHistoryButton"
                    symbol: "clock"
                    help: "Recent chats"
                    onTriggered: historyMenu.popup(historyButton, 0, historyButton.height)
                    Menu {
                        id: historyMenu
                        objectName: "chatHistoryMenu"
                        Instantiator {
                            model: root.model.history
                            delegate: MenuItem {
                                required property var modelData
                                required property int index
                                objectName: "chatHistoryItem_" + index
                                text: modelData.title
                                contentItem: Text {
                                    text: modelData.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font: Type.body
                                    color: Theme.ink
                                }
                                onTriggered: root.model.selectChat(modelData.id)
                            }
                            onObjectAdded: (index, object) => historyMenu.insertItem(index, object)
                            onObjectRemoved: (index, object) => historyMenu.removeItem(object)
                        }
                    }
                }
                IconButton {
                    objectName: "chatNewButton"
                    symbol: "square.and.pencil"
                    help: "New chat"
                    enabled: !root.model.readOnly
                    onTriggered: root.model.newChat()
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: Theme.line }

        // The turns.
        Item {
            width: parent.width
            height: parent.height - 49 - input.height - statusLines.height

            Column {
                objectName: "chatEmptyState"
                visible: root.model.emptyState
                anchors.centerIn: parent
                width: parent.width - 48
                spacing: 6
                Text {
                    objectName: "chatEmptyTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "What do you need done?"
                    font: Type.headline
                    color: Theme.ink
                }
                Text {
                    objectName: "chatEmptyHint"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Ask about your jobs, prepare a reply, or propose a routine. Use @ to add context."
                    font: Type.body
                    color: Theme.ink2
                }
            }

            ListView {
                id: turnList
                objectName: "chatTurnList"
                anchors.fill: parent
                anchors.margins: 16
                clip: true
                spacing: 14
                model: root.model.turns
                delegate: Column {
                    id: turn
                    required property string turnID
                    required property string roleLabel
                    required property string text
                    required property string contextLine
                    required property var cards
                    required property int index
                    objectName: "chatTurn_" + index
                    width: turnList.width
                    spacing: 6
                    Text {
                        objectName: "turnRole"
                        text: turn.roleLabel
                        font: Type.caption
                        color: Theme.ink3
                    }
                    TextEdit {
                        objectName: "turnText"
                        width: parent.width
                        text: turn.text
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        textFormat: TextEdit.PlainText
                        font: Type.body
                        color: Theme.ink
                    }
                    Repeater {
                        model: turn.cards
                        delegate: ChatCard {
                            required property var modelData
                            width: turn.width
                            panel: root.model
                            turnID: turn.turnID
                            card: modelData
                        }
                    }
                    Text {
                        objectName: "turnContext"
                        visible: text !== ""
                        width: parent.width
                        text: turn.contextLine
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Type.caption
                        color: Theme.ink3
                    }
                }
                footer: Column {
                    width: turnList.width
                    topPadding: 10
                    Row {
                        objectName: "chatWorkingRow"
                        visible: root.model.working
                        spacing: 8
                        SparkleLoader {
                            anchors.verticalCenter: parent.verticalCenter
                            style: SparkleLoader.Breathe
                            size: 14
                            color: Theme.agent
                            on: visible
                        }
                        Text {
                            objectName: "chatProgress"
                            anchors.verticalCenter: parent.verticalCenter
                            text: root.model.progress
                            textFormat: Text.PlainText
                            font: Type.callout
                            color: Theme.ink2
                        }
                    }
                    // The anchor the list scrolls to.
                    Item { objectName: "bottom"; width: 1; height: 1 }
                }
                Connections {
                    target: root.model
                    // New delegates are not laid out yet when the count changes.
                    function onScrollToEndRequested() { Qt.callLater(turnList.positionViewAtEnd) }
                }
            }
        }

        Column {
            id: statusLines
            width: parent.width
            leftPadding: 16
            rightPadding: 16
            Text {
                objectName: "chatErrorLine"
                visible: root.model.error !== ""
                width: parent.width - 32
                text: root.model.error
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Type.callout
                color: Theme.wait
            }
            Text {
                objectName: "chatReadOnlyLine"
                visible: root.model.readOnly
                width: parent.width - 32
                text: root.model.readOnlyLine
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Type.callout
                color: Theme.ink2
            }
        }

        // Input: chips, "@" choices, the field and the bottom row.
        Column {
            id: input
            width: parent.width
            padding: 12
            spacing: 8

            ListView {
                id: chipRow
                objectName: "chatChips"
                visible: count > 0
                width: parent.width - 24
                height: 26
                orientation: ListView.Horizontal
                spacing: 6
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: root.model.chips
                delegate: AbstractButton {
                    id: chip
                    required property string key
                    required property string label
                    required property bool active
                    required property string help
                    required property int index
                    objectName: "chip_" + key
                    height: 24
                    width: chipContent.implicitWidth + 20
                    hoverEnabled: true
                    onClicked: root.model.pressChip(index)
                    PlainTip { visible: chip.hovered; text: chip.help }
                    background: Item {
                        Rectangle {
                            anchors.fill: parent
                            visible: chip.active
                            radius: height / 2
                            color: Theme.group
                        }
                        DashedOutline {
                            anchors.fill: parent
                            visible: !chip.active
                            radius: height / 2
                            color: Theme.line
                        }
                    }
                    contentItem: Item {
                        Row {
                            id: chipContent
                            anchors.centerIn: parent
                            spacing: 4
                            SymbolIcon {
                                visible: !chip.active
                                anchors.verticalCenter: parent.verticalCenter
                                width: 10; height: 10
                                name: "plus"
                                color: Theme.ink3
                            }
                            Text {
                                objectName: "chipLabel"
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, 200)
                                text: chip.label
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font: Type.caption
                                color: chip.active ? Theme.ink : Theme.ink3
                            }
                            SymbolIcon {
                                visible: chip.active
                                anchors.verticalCenter: parent.verticalCenter
                                width: 10; height: 10
                                name: "xmark"
                                color: Theme.ink2
                            }
                        }
                    }
                }
            }

            Column {
                objectName: "chatChoiceList"
                visible: root.model.choicesShown
                width: parent.width - 24
                Repeater {
                    model: root.model.choices
                    delegate: ItemDelegate {
                        id: choice
                        required property string label
                        required property string kind
                        required property int index
                        objectName: "choice_" + index
                        width: parent.width
                        height: 28
                        // The field keeps the focus: a pick continues the typing where it was.
                        focusPolicy: Qt.NoFocus
                        // The row Return picks; the arrow keys in the field move it.
                        highlighted: index === root.model.highlightedChoice
                        hoverEnabled: true
                        onClicked: root.model.chooseChoice(index)
                        background: Rectangle {
                            radius: 6
                            color: choice.highlighted ? Theme.group : "transparent"
                            border.color: choice.hovered && !choice.highlighted ? Theme.line : "transparent"
                        }
                        contentItem: Item {
                            Text {
                                anchors.left: parent.left
                                anchors.right: kindLabel.left
                                anchors.rightMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                text: choice.label
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font: Type.body
                                color: Theme.ink
                            }
                            Text {
                                id: kindLabel
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                text: choice.kind
                                font: Type.caption
                                color: Theme.ink3
                            }
                        }
                    }
                }
                Text {
                    objectName: "chatNoMatch"
                    visible: root.model.noMatchingContext
                    text: "No matching context"
                    font: Type.callout
                    color: Theme.ink3
                }
            }

            // The message field, a dictation field known as "chat".
            Rectangle {
                id: fieldBox
                width: parent.width - 24
                height: field.implicitHeight + 12
                radius: 9
                color: Theme.window
                border.color: field.input.activeFocus ? Theme.primary : Theme.line
                VoiceField {
                    id: field
                    objectName: "chatField"
                    x: 6
                    y: 6
                    width: parent.width - 12
                    fieldId: "chat"
                    text: root.model.text
                    placeholderText: "Ask Corvick…"
                    enabled: !root.model.readOnly
                    submitOnReturn: true
                    navigationKeys: root.model.highlightedChoice >= 0
                    minimumLines: 2
                    maximumLines: 7
                    onEdited: text => root.model.text = text
                    onSubmitted: root.model.returnPressed()
                    onNavigated: step => root.model.moveHighlight(step)
                }
                DropArea {
                    objectName: "chatFieldDropArea"
                    anchors.fill: parent
                    keys: [Kit.dragMimeType]
                    onEntered: root.model.inputDropTargeted = true
                    onExited: root.model.inputDropTargeted = false
                    onDropped: drop => {
                        root.model.inputDropTargeted = false
                        drop.accepted = root.model.dropPayload(drop.getDataAsString(Kit.dragMimeType), true)
                    }
                }
                // A panel made after the request (the chat key opening it) takes the focus once made;
                // the cursor goes after what the field already holds, where typing goes on.
                function takeFocus() {
                    if (root.model.takeFieldFocus())
                        field.placeCursor(field.input.length)
                }
                Component.onCompleted: takeFocus()
                Connections {
                    target: root.model
                    function onFocusFieldRequested() { fieldBox.takeFocus() }
                    function onFieldCursorRequested(position) { field.placeCursor(position) }
                }
            }

            Item {
                width: parent.width - 24
                height: 32
                ComboBox {
                    id: runnerPicker
                    objectName: "chatRunnerPicker"
                    // As wide as the longest runner's name needs.
                    implicitContentWidthPolicy: ComboBox.WidestText
                    height: 30
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.name: "Runner"
                    textRole: "text"
                    valueRole: "value"
                    model: [{ text: "Claude Code", value: "claude" }, { text: "Codex", value: "codex" }]
                    currentIndex: root.model.runner === "codex" ? 1 : 0
                    onActivated: root.model.runner = currentValue
                }
                CKButton {
                    objectName: "chatSendButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    kind: ButtonLook.Primary
                    text: "Send"
                    enabled: root.model.canSend
                    onClicked: root.model.submit()
                }
            }
        }
    }

    // Drop overlay: drawn over everything, never in the way of the pointer.
    Rectangle {
        objectName: "chatDropOverlay"
        visible: root.model.dropOverlayShown
        anchors.fill: parent
        anchors.margins: 6
        radius: 10
        color: Qt.rgba(Theme.agentSoft.r, Theme.agentSoft.g, Theme.agentSoft.b, 0.3)
        border.color: Theme.agent
        border.width: 2
        Rectangle {
            anchors.centerIn: parent
            width: dropLabel.implicitWidth + 24
            height: dropLabel.implicitHeight + 10
            radius: height / 2
            color: Theme.canvas
            Text {
                id: dropLabel
                anchors.centerIn: parent
                text: "Drop to add to chat"
                font: Type.callout
                color: Theme.ink
            }
        }
    }
}
