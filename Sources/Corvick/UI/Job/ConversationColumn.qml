// The job's conversation: the section label, the party chips, "Show earlier", the rows (a lazy
// list), and at its foot the approval card, the question the job waits on, the composer or the
// checking row.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Job

ColumnLayout {
    id: root

    required property JobPageModel model
    // The job composer at the foot while no draft waits.
    property Component composer: null
    // The approval card's guide button.
    property Component guideButton: null

    spacing: 0

    // The least height the conversation keeps above the foot, enough for the newest message's
    // lines: the foot gives up its room first (the card's middle scrolls inside it).
    readonly property real stripFloor: list.visible ? 80 : 0
    // In a short column the card's message reads whole before the conversation keeps its floor:
    // where the foot at its least leaves the conversation less than its floor, the conversation
    // gives its room to the foot rather than showing a sliver.
    readonly property bool stripShown: root.model.conversation.sectionVisible
                                       && (!root.shortColumn || root.height - 1 - root.footLeast >= 80)
    // A short column (Today's pane in a small window) keeps tighter room around the list and the foot.
    readonly property bool shortColumn: root.height < 420
    readonly property real footPadding: root.shortColumn ? 8 : 14
    // The least the foot takes: the card's header line, buttons and note with a little of its
    // message (the buttons come before the conversation's floor).
    readonly property real footLeast: slot.item && slot.item.fixedHeight !== undefined
                                      ? slot.item.fixedHeight + slot.item.leastMiddle + 2 * root.footPadding : 120
    // The room the foot may take: all but the conversation's least height.
    readonly property real footRoom: Math.max(root.footLeast, root.height - 1 - root.stripFloor)

    ListView {
        id: list
        objectName: "conversationList"
        Layout.fillWidth: true
        Layout.fillHeight: true
        clip: true
        spacing: 12
        leftMargin: 24
        rightMargin: 24
        topMargin: root.shortColumn ? 10 : 16
        bottomMargin: root.shortColumn ? 10 : 16
        visible: root.stripShown
        model: root.model.conversation
        ScrollBar.vertical: ScrollBar {
            id: listBar
            policy: ScrollBar.AsNeeded
            onPressedChanged: if (!pressed) list.followsEnd = list.endInSight()
        }

        header: Column {
            width: list.width - list.leftMargin - list.rightMargin
            spacing: 12
            bottomPadding: 12
            Row {
                spacing: 6
                SymbolIcon { width: 13; height: 13; name: "bubble.left.and.bubble.right"; color: Theme.ink3; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "Conversation"; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.ink3 }
            }
            Flickable {
                visible: root.model.conversation.parties.length > 0
                width: parent.width
                height: 32
                contentWidth: chips.implicitWidth
                clip: true
                Row {
                    id: chips
                    spacing: 5
                    CKButton {
                        objectName: "conversationAll"
                        kind: root.model.conversation.allActive ? ButtonLook.Secondary : ButtonLook.Ghost
                        text: "All"
                        onClicked: root.model.partyFilter = ""
                    }
                    Repeater {
                        model: root.model.conversation.parties
                        CKButton {
                            required property var modelData
                            objectName: "conversationParty_" + modelData.id
                            kind: modelData.active ? ButtonLook.Secondary : ButtonLook.Ghost
                            text: modelData.name
                            onClicked: root.model.partyFilter = modelData.id
                        }
                    }
                }
            }
            AbstractButton {
                objectName: "conversationEarlier"
                visible: root.model.conversation.hiddenCount > 0
                leftPadding: 38
                contentItem: Row {
                    spacing: 4
                    SymbolIcon { width: 12; height: 12; name: "chevron.up"; color: Theme.ink2; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: root.model.conversation.earlierText; textFormat: Text.PlainText; font: Type.callout; color: Theme.ink2 }
                }
                onClicked: root.model.showEarlier = true
            }
            Text {
                objectName: "conversationEmptyNote"
                visible: root.model.conversation.emptyNoteShown
                leftPadding: 38
                text: "Nothing from them about this yet."
                textFormat: Text.PlainText
                color: Theme.ink3
            }
        }

        delegate: MessageRow {
            width: list.width - list.leftMargin - list.rightMargin
            ownerName: root.model ? root.model.conversation.ownerName : ""
        }

        // A job opens at the newest row, as a chat does, and the view keeps the end in sight while
        // the owner is there: a new row, rows laid out anew and a shorter view (the card arriving
        // below) all leave the newest row in view. Scrolled back (wheel, drag or scroll bar), the
        // view stays where the owner reads, whatever a check changes, until they come back to the
        // end or open another job.
        property bool followsEnd: true
        function endInSight() { return contentY >= originY + contentHeight + bottomMargin - height - 24 }
        function follow() {
            if (followsEnd)
                Qt.callLater(list.toEnd)
        }
        function toEnd() {
            if (followsEnd && !moving && !listBar.pressed)
                positionViewAtEnd()
        }
        onMovementEnded: followsEnd = endInSight()
        onContentHeightChanged: follow()
        onHeightChanged: follow()
        Connections {
            target: root.model.conversation
            function onLastRowIdChanged() { list.follow() }
        }
        Connections {
            target: root.model
            function onLoopChanged() {
                list.followsEnd = true
                list.follow()
            }
        }
        Component.onCompleted: follow()
    }
    Item { Layout.fillHeight: true; visible: !list.visible }

    Rectangle { Layout.fillWidth: true; height: 1; color: Theme.line2 }

    // The foot: card, composer or checking row. In a short column (Today's pane in the smallest
    // window) the card fits the room the conversation leaves, its buttons in sight; only a foot
    // taller than even that scrolls, inside the pane.
    Flickable {
        id: footScroll
        objectName: "conversationFoot"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(foot.implicitHeight, root.footRoom)
        contentWidth: width
        contentHeight: foot.implicitHeight
        interactive: contentHeight > height + 0.5
        boundsBehavior: Flickable.StopAtBounds
        clip: interactive
        ScrollBar.vertical: ScrollBar { policy: footScroll.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
        Item {
            id: foot
            width: footScroll.width
            implicitHeight: slot.implicitHeight + 2 * root.footPadding
            height: implicitHeight
            Loader {
                id: slot
                x: 24
                y: root.footPadding
                width: foot.width - 48
                sourceComponent: root.model.bottomSlot === "card" ? cardComponent
                               : root.model.bottomSlot === "question" ? questionComponent
                               : root.model.bottomSlot === "composer" ? root.composer
                               : checkingComponent
            }
        }
    }

    Component {
        id: cardComponent
        ApprovalCard {
            objectName: "approvalCard"
            card: root.model.card
            editor: root.model.editor
            approve: root.model.approve
            ownerName: root.model.conversation.ownerName
            guideButton: root.guideButton
            messageHeight: root.model.messageHeight()
            maximumHeight: root.footRoom - 2 * root.footPadding
            compact: root.model.compactCard(root.width)
            tight: root.shortColumn
            onCompactChanged: root.model.approve.compact = compact
            Component.onCompleted: root.model.approve.compact = compact
        }
    }
    Component {
        id: questionComponent
        QuestionCard {
            card: QuestionCardModel {
                actions: root.model.actions
                loopID: root.model.loopId
            }
        }
    }
    Component {
        id: checkingComponent
        Row {
            objectName: "conversationChecking"
            spacing: 8
            SparkleLoader { style: SparkleLoader.Breathe; size: 14; color: Theme.agent; on: true }
            Text { text: "Checking latest…"; textFormat: Text.PlainText; color: Theme.ink2 }
        }
    }
}
