// The inspector column: the step plan, the attachment questions about this job, the approve
// buttons of its waiting scheduled sends, "What Corvick sees" and the rail.
import QtQuick
import Corvick.Kit
import Corvick.Job

Column {
    id: root

    property JobActions actions
    property string loopID
    property string currentStepID
    // The job page the column belongs to: it makes the approve buttons of the waiting scheduled
    // sends and keeps the run log's toggle (`showRun`). None shows no scheduled sends.
    property JobPageModel page: null
    // The guide button titled "Edit" of a scheduled send waiting for the owner, made with
    // `stepID` set.
    property Component editGuide: null
    signal openProfile(string personID)

    readonly property StepPlanModel plan: StepPlanModel { actions: root.actions; loopID: root.loopID; currentStepID: root.currentStepID }
    readonly property InspectorModel inspector: InspectorModel { actions: root.actions; loopID: root.loopID; currentStepID: root.currentStepID }
    readonly property RailModel rail: RailModel {
        actions: root.actions
        loopID: root.loopID
        currentStepID: root.currentStepID
        showRun: root.page ? root.page.showRun : false
        // The header's press writes here; the page keeps it across its jobs.
        onShowRunChanged: if (root.page) root.page.showRun = showRun
    }
    readonly property PartyReviewModel parties: PartyReviewModel { actions: root.actions; loopID: root.loopID; currentStepID: root.currentStepID }

    objectName: "jobInspector"
    spacing: 18

    StepPlanStrip { width: root.width; plan: root.plan }

    Repeater {
        model: root.inspector.questions
        delegate: Column {
            id: question

            required property string questionID
            required property string body
            required property string conversation
            required property var candidates
            required property string error

            objectName: "attachQuestion_" + questionID
            width: root.width
            spacing: 8

            Text {
                objectName: "attachConversation"
                width: parent.width
                text: question.conversation
                textFormat: Text.PlainText
                font: Type.callout
                color: Theme.ink2
                wrapMode: Text.Wrap
            }
            Text { width: parent.width; text: question.body; textFormat: Text.PlainText; font: Type.headline; color: Theme.ink; wrapMode: Text.Wrap }
            Repeater {
                model: question.candidates
                delegate: CKButton {
                    required property var modelData
                    objectName: "attachCandidate_" + modelData.loopID
                    kind: ButtonLook.Secondary
                    text: modelData.title
                    onClicked: root.inspector.answer(question.questionID, modelData.loopID)
                }
            }
            CKButton {
                objectName: "attachNewJob"
                kind: ButtonLook.Ghost
                text: "A new job"
                onClicked: root.inspector.answerNewJob(question.questionID)
            }
            Text {
                objectName: "attachError"
                visible: question.error !== ""
                width: parent.width
                text: question.error
                textFormat: Text.PlainText
                font: Type.caption
                color: Theme.urgent
                wrapMode: Text.Wrap
            }
        }
    }

    Repeater {
        model: root.page ? root.inspector.scheduled : null
        delegate: ApproveButton {
            id: scheduledSend
            required property string holdID
            required property string stepID
            required property string body
            required property string to
            objectName: "scheduledSend_" + holdID
            width: root.width
            maxWidth: root.width
            controller: root.page.scheduledApprove(stepID, body, to)
            editGuide: root.editGuide
        }
    }

    Rectangle {
        objectName: "whatCorvickSees"
        visible: root.inspector.seenText !== ""
        width: root.width
        height: visible ? seen.implicitHeight + 28 : 0
        radius: 14
        color: Theme.group

        Column {
            id: seen
            x: 16
            y: 14
            width: parent.width - 32
            spacing: 8
            Row {
                spacing: 6
                SymbolIcon { name: "sparkles"; width: 12; height: 12; color: Theme.agent; anchors.verticalCenter: parent.verticalCenter }
                Text { text: "What Corvick sees"; font.pixelSize: Type.caption.pixelSize; font.weight: Font.DemiBold; color: Theme.ink2 }
            }
            TextEdit {
                objectName: "whatCorvickSeesText"
                width: parent.width
                text: root.inspector.seenText
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Theme.ink
            }
        }
    }

    JobRail {
        width: root.width
        rail: root.rail
        parties: root.parties
        onOpenProfile: personID => root.openProfile(personID)
    }
}
