// The approval card of the job's current step: header, envelope, the message (read-only or in
// edit mode), the money line, the outcome strip, the action row and the approval note. Outside
// text is plain text everywhere.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Voice
import Corvick.Job

Item {
    id: root

    required property ApprovalCardModel card
    required property DraftEditor editor
    required property ApproveButtonController approve
    property real messageHeight: 130
    // The most height the card may take (a short pane). Where the whole card would be taller, its
    // envelope and message scroll inside the bubble, so the header line, the action row and the
    // note stay in sight; they keep at least `leastMiddle` of room.
    property real maximumHeight: Infinity
    // The least middle is the whole message under the envelope, so the text being approved reads
    // without scrolling (the envelope is a scroll up).
    readonly property real leastMiddle: Math.max(44, middleColumn.implicitHeight - envelopeDivider.y - 1)
    // The card's height without its envelope and message.
    readonly property real fixedHeight: headerRow.implicitHeight + cardColumn.spacing + 2
                                        + (actionDivider.visible ? 1 + actionBox.implicitHeight : 0)
                                        + (errorText.visible ? cardColumn.spacing + errorText.implicitHeight : 0)
                                        + (noteText.visible ? cardColumn.spacing + noteText.implicitHeight : 0)
    property bool compact: false
    // In a short column: less room around the buttons.
    property bool tight: false
    property string ownerName: ""
    // The guide button of the action row.
    property Component guideButton: null

    implicitHeight: frame.implicitHeight
    visible: root.card.shown

    RowLayout {
        id: frame
        width: parent.width
        spacing: 10

        Item { visible: !root.compact; Layout.fillWidth: true; Layout.minimumWidth: 40 }

        ColumnLayout {
            id: cardColumn
            Layout.fillWidth: root.compact
            Layout.maximumWidth: 640
            Layout.preferredWidth: 640
            spacing: 6

            // Header line, at the trailing edge; in a narrow pane the header text shortens and the
            // status tag stays whole.
            RowLayout {
                id: headerRow
                Layout.fillWidth: true
                spacing: 6
                Item { Layout.fillWidth: true; Layout.preferredWidth: 0 }
                Text {
                    objectName: "cardHeader"
                    Layout.fillWidth: true
                    Layout.maximumWidth: implicitWidth
                    text: root.card.headerText
                    textFormat: Text.PlainText
                    font: Type.headline
                    color: Theme.ink
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                Text { text: "·"; color: Theme.ink3 }
                Tag {
                    objectName: "cardStatusTag"
                    text: root.card.statusTag
                    fg: Theme.agentInk
                    bg: Theme.agentSoft
                }
            }

            // Body: an outgoing bubble, its small corner at the top right next to the avatar.
            Item {
                Layout.fillWidth: true
                implicitHeight: body.implicitHeight + 2
                Bubble {
                    objectName: "cardBubble"
                    anchors.fill: parent
                    radius: 14
                    tipRadius: 4
                    tipRight: true
                    fillColor: Theme.canvas
                    strokeColor: Qt.rgba(Theme.agent.r, Theme.agent.g, Theme.agent.b, 0.55)
                    strokeWidth: 1.5
                }

                // Inside the outline, so the action row leaves it whole.
                ColumnLayout {
                    id: body
                    x: 1.5
                    y: 1
                    width: parent.width - 3
                    spacing: 0

                    // The envelope, the message, the money line: scrolling inside the bubble when the
                    // card has less room than it needs.
                    Flickable {
                        id: middle
                        objectName: "cardMiddle"
                        Layout.fillWidth: true
                        // Squeezed and tight, it is the message alone, with no cut envelope line above it.
                        Layout.preferredHeight: middleColumn.implicitHeight <= root.maximumHeight - root.fixedHeight
                                                ? middleColumn.implicitHeight
                                                : root.tight ? root.leastMiddle
                                                : Math.max(root.leastMiddle, root.maximumHeight - root.fixedHeight)
                        contentWidth: width
                        contentHeight: middleColumn.implicitHeight
                        interactive: contentHeight > height + 0.5
                        boundsBehavior: Flickable.StopAtBounds
                        clip: interactive
                        ScrollBar.vertical: ScrollBar { policy: middle.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
                        // Squeezed, it opens at the message (the header line above names the
                        // recipient); the envelope is a scroll up.
                        function showMessage() {
                            contentY = interactive ? Math.min(envelopeDivider.y + 1, contentHeight - height) : 0
                        }
                        onInteractiveChanged: showMessage()
                        onContentHeightChanged: showMessage()
                        Component.onCompleted: showMessage()
                        ColumnLayout {
                            id: middleColumn
                            width: middle.width
                            spacing: 0

                            // Envelope.
                            GridLayout {
                                Layout.fillWidth: true
                                Layout.margins: 12
                                columns: 2
                                columnSpacing: 8
                                rowSpacing: 4
                                Text { text: "To"; font: Type.callout; color: Theme.ink3; Layout.preferredWidth: 50 }
                                Row {
                                    TextEdit {
                                        objectName: "cardToName"
                                        readOnly: true
                                        selectByMouse: true
                                        textFormat: TextEdit.PlainText
                                        text: root.card.toName
                                        font.weight: Font.Medium
                                        color: Theme.ink
                                    }
                                    TextEdit {
                                        objectName: "cardTo"
                                        readOnly: true
                                        selectByMouse: true
                                        textFormat: TextEdit.PlainText
                                        text: root.card.toValue
                                        color: root.card.toName !== "" ? Theme.ink3 : Theme.ink
                                    }
                                }
                                Text { text: "From"; font: Type.callout; color: Theme.ink3; Layout.preferredWidth: 50 }
                                TextEdit {
                                    objectName: "cardFrom"
                                    readOnly: true
                                    selectByMouse: true
                                    textFormat: TextEdit.PlainText
                                    text: root.card.fromValue
                                    color: Theme.ink
                                }
                                Text { visible: root.card.subject !== ""; text: "Subject"; font: Type.callout; color: Theme.ink3 }
                                TextEdit {
                                    objectName: "cardSubject"
                                    visible: root.card.subject !== ""
                                    readOnly: true
                                    selectByMouse: true
                                    textFormat: TextEdit.PlainText
                                    text: root.card.subject
                                    color: Theme.ink
                                }
                            }
                            Rectangle { id: envelopeDivider; Layout.fillWidth: true; height: 1; color: Theme.line2 }

                            // Message. A column, not a layout: the body rewraps while the card is first laid
                            // out, and a nested layout that took that change mid-arrangement kept its old
                            // height when the line and the outcome strip below later hid, leaving a band.
                            Column {
                                Layout.fillWidth: true
                                Layout.margins: 12
                                spacing: 8

                                TextField {
                                    objectName: "cardRecipientField"
                                    visible: root.editor.editing && root.card.emailRecipient
                                    width: parent.width
                                    placeholderText: "To"
                                    text: root.editor.recipient
                                    onTextEdited: root.editor.recipient = text
                                }
                                ScrollView {
                                    id: readScroll
                                    objectName: "cardBodyBox"
                                    visible: !root.editor.editing
                                    width: parent.width
                                    height: root.card.bodyBoxHeight(root.messageHeight, readBody.implicitHeight)
                                    clip: true
                                    ScrollBar.vertical.policy: root.messageHeight >= readBody.implicitHeight ? ScrollBar.AlwaysOff : ScrollBar.AsNeeded
                                    TextEdit {
                                        id: readBody
                                        objectName: "cardBody"
                                        width: readScroll.availableWidth
                                        readOnly: true
                                        selectByMouse: true
                                        wrapMode: TextEdit.Wrap
                                        textFormat: TextEdit.PlainText
                                        // Set once the width is known, so a long body is not
                                        // first laid out at no width.
                                        text: readScroll.availableWidth > 0 ? root.editor.text : ""
                                        font.pixelSize: 14
                                        color: Theme.ink
                                    }
                                }
                                // Edit mode: the body takes typed and dictated words ("draft-<step>").
                                // Escape keeps the typed text unsaved and leaves edit mode.
                                VoiceField {
                                    id: editBody
                                    objectName: "cardEditor"
                                    visible: root.editor.editing
                                    width: parent.width
                                    fieldId: root.card.dictationField
                                    placeholderText: "Message"
                                    // Empty while hidden: a long body is laid out once, by the reading view.
                                    text: root.editor.editing ? root.editor.text : ""
                                    maximumLines: Math.max(3, Math.floor(root.messageHeight / 20))
                                    onEdited: text => { if (root.editor.editing) root.editor.text = text }
                                    // Focus follows edit mode: the cursor goes to the end of the body, where
                                    // the owner goes on writing (a turn later, once the body is in the field).
                                    function focusAtEnd() { editBody.placeCursor(editBody.input.length) }
                                    // An edit that came back unsaved opens without the keyboard: the owner
                                    // moving through jobs with the page's keys would otherwise type into it.
                                    // The edit key or a click puts the keyboard there.
                                    function focusUnlessRestored() { if (!root.editor.restored) focusAtEnd() }
                                    Connections {
                                        target: root.editor
                                        function onEditingChanged() {
                                            if (root.editor.editing)
                                                Qt.callLater(editBody.focusUnlessRestored)
                                            // The hidden field would keep the keyboard: the page's keys
                                            // would go nowhere. The card holds it instead, no text field.
                                            else if (editBody.input.activeFocus)
                                                root.forceActiveFocus()
                                        }
                                        // The edit key on an edit already open (one that came back
                                        // unsaved): the words typed next go into it, not to the page.
                                        function onKeyboardWanted() { Qt.callLater(editBody.focusAtEnd) }
                                    }
                                    Component.onCompleted: if (root.editor.editing) Qt.callLater(focusUnlessRestored)
                                    Keys.onEscapePressed: event => {
                                        root.card.escape()
                                        event.accepted = true
                                    }
                                }
                                Text {
                                    objectName: "cardStepError"
                                    visible: root.card.stepError !== ""
                                    text: root.card.stepError
                                    textFormat: Text.PlainText
                                    font: Type.caption
                                    color: Theme.urgent
                                    wrapMode: Text.Wrap
                                    width: parent.width
                                }
                                Row {
                                    objectName: "cardOutcomeStrip"
                                    visible: root.card.outcomeStrip
                                    spacing: 8
                                    CKButton { objectName: "cardCheckAgain"; kind: ButtonLook.Ghost; text: "Check again"; onClicked: root.card.checkAgain() }
                                    CKButton { objectName: "cardWentOut"; kind: ButtonLook.Ghost; text: "It went out"; onClicked: root.card.markOutcome(true) }
                                    CKButton { objectName: "cardDidntGoOut"; kind: ButtonLook.Ghost; text: "It didn't go out"; onClicked: root.card.markOutcome(false) }
                                }
                            }

                            // Money line.
                            Rectangle {
                                visible: root.card.moneyLine
                                Layout.fillWidth: true
                                implicitHeight: 28
                                color: Theme.waitSoft
                                Row {
                                    x: 12
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 6
                                    SymbolIcon { width: 12; height: 12; name: "lock.fill"; color: Theme.ink2; anchors.verticalCenter: parent.verticalCenter }
                                    Text { objectName: "cardMoney"; text: "Money involved: always asks you"; font.weight: Font.DemiBold; font.pixelSize: 12; color: Theme.ink2 }
                                }
                            }
                        }
                    }

                    // Action row.
                    Rectangle { id: actionDivider; visible: root.card.isDraft; Layout.fillWidth: true; height: 1; color: Theme.line2 }
                    Rectangle {
                        id: actionBox
                        visible: root.card.isDraft
                        Layout.fillWidth: true
                        implicitHeight: actions.implicitHeight + 2 * actions.y
                        color: Theme.group
                        radius: 14
                        // Regular: Reject, Edit, Guide, then the approve button, in one row at the
                        // right. Compact: the approve button alone at the right, then the others at
                        // the left. "Open in Mail" below, at the right.
                        GridLayout {
                            id: actions
                            x: 10
                            y: root.tight ? 6 : 10
                            width: parent.width - 20
                            columns: root.compact ? 1 : 2
                            rowSpacing: 6
                            columnSpacing: 8
                            Item {
                                Layout.row: root.compact ? 1 : 0
                                Layout.column: 0
                                Layout.alignment: Qt.AlignTop
                                Layout.fillWidth: true
                                implicitWidth: secondary.implicitWidth
                                implicitHeight: secondary.implicitHeight
                                Row {
                                    id: secondary
                                    x: root.compact ? 0 : parent.width - width
                                    spacing: 8
                                    CKButton {
                                        objectName: "cardReject"
                                        kind: ButtonLook.Ghost
                                        text: "Reject"
                                        enabled: root.card.awaitsApproval
                                        onClicked: root.card.reject()
                                    }
                                    CKButton {
                                        objectName: root.editor.editing ? "cardDoneEditing" : "cardEdit"
                                        kind: ButtonLook.Secondary
                                        text: root.editor.editing ? "Done editing" : "Edit"
                                        enabled: root.editor.editing || root.card.awaitsApproval
                                        onClicked: root.editor.editing ? root.card.doneEditing() : root.card.edit()
                                    }
                                    Loader {
                                        active: root.guideButton !== null
                                        sourceComponent: root.guideButton
                                    }
                                }
                            }
                            ApproveButton {
                                objectName: "cardApprove"
                                Layout.row: 0
                                Layout.column: root.compact ? 0 : 1
                                // Top-aligned: the countdown's lines that arming adds below the
                                // button push nothing up from under the pointer.
                                Layout.alignment: Qt.AlignRight | Qt.AlignTop
                                controller: root.approve
                            }
                            CKButton {
                                objectName: "cardOpenInMail"
                                visible: root.card.showOpenInMail
                                Layout.row: root.compact ? 2 : 1
                                Layout.column: 0
                                Layout.alignment: Qt.AlignRight
                                Layout.columnSpan: root.compact ? 1 : 2
                                kind: ButtonLook.Ghost
                                text: "Open in Mail"
                                enabled: root.card.openInMailEnabled
                                onClicked: root.card.openInMail()
                            }
                        }
                    }
                }
            }

            Text {
                id: errorText
                objectName: "cardError"
                visible: root.card.error !== ""
                Layout.alignment: Qt.AlignRight
                text: root.card.error
                textFormat: Text.PlainText
                font: Type.caption
                color: Theme.urgent
            }
            Text {
                id: noteText
                objectName: "cardApprovalNote"
                visible: root.card.approvalNote !== ""
                Layout.alignment: Qt.AlignRight
                text: root.card.approvalNote
                textFormat: Text.PlainText
                font: Type.caption
                color: Theme.ink3
            }
        }

        Avatar {
            visible: !root.compact
            Layout.alignment: Qt.AlignTop
            name: root.ownerName
            color: Theme.ink
            size: 28
        }
    }
}
