// The page of one job: the header, then the conversation column beside the inspector column
// (wide, from 800 points) or under the "Details" disclosure (narrow). The inspector column, the
// composer and the card's guide button are slots, filled with this module's own by default.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Job

Rectangle {
    id: root

    required property JobPageModel model
    // The inspector column (step plan, attachment questions, scheduled sends, "What Corvick
    // sees", rail, party review).
    property Component inspector: inspectorComponent
    // The job composer at the conversation's foot.
    property Component composer: composerComponent
    // The approval card's guide button.
    property Component guideButton: guideComponent

    readonly property bool wide: root.model ? root.model.wideLayout(width) : true
    // A short page (Today's pane in a small window): the title keeps to one line and the rows
    // above the conversation to tighter margins, so the conversation and the card keep their room.
    readonly property bool shortPage: height < 480

    objectName: "jobPage"
    color: Theme.canvas
    implicitWidth: 1180
    implicitHeight: 820

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header.
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: root.shortPage ? 12 : 18
            Layout.bottomMargin: root.shortPage ? 10 : 16
            spacing: 12

            Avatar {
                id: avatar
                objectName: "jobAvatar"
                Layout.alignment: Qt.AlignTop
                name: root.model.avatarName
                symbol: root.model.avatarSymbol
                color: Theme.ink2
                size: 40
                Drag.active: avatarDrag.active
                Drag.dragType: Drag.Automatic
                Drag.supportedActions: Qt.CopyAction
                Drag.mimeData: Kit.dragData("job", root.model.loopId)
                DragHandler { id: avatarDrag; target: null }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: 3
                Text {
                    objectName: "jobTitle"
                    Layout.fillWidth: true
                    text: root.model.title
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: root.shortPage ? 1 : 1000
                    elide: Text.ElideRight
                    font.pixelSize: 19
                    font.weight: Font.DemiBold
                    font.letterSpacing: -0.2
                    color: Theme.ink
                    Drag.active: titleDrag.active
                    Drag.dragType: Drag.Automatic
                    Drag.supportedActions: Qt.CopyAction
                    Drag.mimeData: Kit.dragData("job", root.model.loopId)
                    DragHandler { id: titleDrag; target: null }
                }
                Text {
                    objectName: "jobContext"
                    Layout.fillWidth: true
                    text: root.model.contextLine
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.ink3
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                // What the owner's snooze, done or rejection left the job at, where they look.
                Tag {
                    objectName: "jobStanding"
                    visible: root.model.standing !== ""
                    Layout.topMargin: 3
                    text: root.model.standing
                    fg: Theme.agentInk
                    bg: Theme.agentSoft
                }
            }
            Row {
                Layout.alignment: Qt.AlignTop
                Layout.leftMargin: 12
                spacing: 4
                IconButton {
                    objectName: "jobSnooze"
                    symbol: "moon.zzz"
                    help: "Snooze for an hour (S)"
                    onTriggered: root.model.snooze()
                }
                IconButton {
                    objectName: "jobDone"
                    symbol: "checkmark"
                    help: "Mark done (D)"
                    tone: ButtonLook.Done
                    onTriggered: root.model.markDone()
                }
                IconButton {
                    objectName: "jobOpenFull"
                    visible: root.model.hasOpenFull
                    symbol: "arrow.up.left.and.arrow.down.right"
                    help: "Open full window"
                    onTriggered: root.model.openFull()
                }
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.line2 }

        // Wide: conversation | inspector.
        RowLayout {
            objectName: "jobWide"
            visible: root.wide
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
            Loader {
                active: root.wide
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: conversationComponent
            }
            Rectangle { Layout.fillHeight: true; width: 1; color: Theme.line2 }
            ScrollView {
                objectName: "jobInspectorWide"
                Layout.preferredWidth: 280
                Layout.fillHeight: true
                clip: true
                Loader {
                    active: root.wide && root.inspector !== null
                    x: 18
                    y: 18
                    width: 280 - 36
                    sourceComponent: root.inspector
                }
            }
        }

        // Narrow: "Details" above the conversation.
        ColumnLayout {
            objectName: "jobNarrow"
            visible: !root.wide
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0
            // A failed agent run, said where the owner looks: the rail saying it is under "Details".
            Column {
                objectName: "jobRunFailed"
                visible: root.model.runFailedTitle !== ""
                Layout.fillWidth: true
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                Layout.topMargin: root.shortPage ? 6 : 10
                spacing: 3
                Row {
                    spacing: 6
                    SymbolIcon { name: "exclamationmark.triangle"; width: 13; height: 13; color: Theme.urgent; anchors.verticalCenter: parent.verticalCenter }
                    Text { objectName: "jobRunFailedTitle"; text: root.model.runFailedTitle; textFormat: Text.PlainText; font: Type.headline; color: Theme.ink }
                }
                Text {
                    objectName: "jobRunFailedText"
                    width: parent.width
                    text: root.model.runFailedText
                    textFormat: Text.PlainText
                    font: Type.callout
                    color: Theme.urgent
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }
            AbstractButton {
                objectName: "jobDetails"
                Layout.fillWidth: true
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                Layout.topMargin: root.shortPage ? 4 : 8
                Layout.bottomMargin: root.shortPage ? 4 : 8
                contentItem: Row {
                    spacing: 6
                    SymbolIcon {
                        width: 12; height: 12
                        name: root.model.inspectorOpen ? "chevron.up" : "chevron.right"
                        color: Theme.ink2
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text { text: "Details"; font: Type.headline; color: Theme.ink2 }
                }
                onClicked: root.model.inspectorOpen = !root.model.inspectorOpen
            }
            ScrollView {
                objectName: "jobInspectorNarrow"
                visible: root.model.inspectorOpen
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(180, narrowInspector.implicitHeight + 24)
                clip: true
                Loader {
                    id: narrowInspector
                    active: !root.wide && root.model.inspectorOpen && root.inspector !== null
                    x: 12
                    y: 12
                    width: root.width - 24
                    sourceComponent: root.inspector
                }
            }
            Loader {
                active: !root.wide
                Layout.fillWidth: true
                Layout.fillHeight: true
                sourceComponent: conversationComponent
            }
        }
    }

    Component {
        id: conversationComponent
        ConversationColumn {
            model: root.model
            composer: root.composer
            guideButton: root.guideButton
        }
    }

    Component {
        id: inspectorComponent
        JobInspector {
            actions: root.model.actions
            loopID: root.model.loopId
            currentStepID: root.model.currentStepId
            page: root.model
            editGuide: editGuideComponent
            onOpenProfile: personID => root.model.openProfile(personID)
        }
    }
    Component {
        id: composerComponent
        JobComposer {
            id: composerItem
            actions: root.model.actions
            loopID: root.model.loopId
            status: root.model.nextText
            // Typing a task is working in the job.
            Connections {
                target: composerItem.composer
                function onFocusedChanged() { root.model.reportInteraction(composerItem.composer, composerItem.composer.focused) }
            }
        }
    }
    // The card's guide button: icon only, the page's keyboard target.
    Component {
        id: guideComponent
        GuideButton {
            id: cardGuide
            actions: root.model.actions
            loopID: root.model.loopId
            stepID: root.model.currentStepId
            keyboardTarget: true
            compact: true
            demoOpen: root.model.demoGuide
            Connections {
                target: cardGuide.guide
                function onShowingChanged() { root.model.reportInteraction(cardGuide.guide, cardGuide.guide.showing) }
            }
        }
    }
    // "Edit" beside a scheduled send that needs the owner; the approve button sets its job and step.
    Component {
        id: editGuideComponent
        GuideButton {
            id: editGuide
            objectName: "scheduledEditGuide"
            Connections {
                target: editGuide.guide
                function onShowingChanged() { root.model.reportInteraction(editGuide.guide, editGuide.guide.showing) }
            }
        }
    }
}
