// "Guide": tell Corvick what is different about a job or one of its steps, in a popover.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit
import Corvick.Voice
import Corvick.Job

CKButton {
    id: root

    property JobActions actions
    property string loopID
    property string stepID
    property bool keyboardTarget: false
    property bool compact: false
    property string title: "Guide"
    // The demo argument "guide", read once at start.
    property bool demoOpen: false
    readonly property GuideController guide: GuideController {
        actions: root.actions
        loopID: root.loopID
        stepID: root.stepID
        keyboardTarget: root.keyboardTarget
        demoOpen: root.demoOpen
    }

    objectName: "guideButton"
    kind: ButtonLook.Ghost
    text: compact ? "" : title
    focusPolicy: Qt.NoFocus
    ToolTip.text: "Guide: tell Corvick what's different"
    ToolTip.visible: hovered
    Accessible.name: title
    onClicked: guide.showing = true

    contentItem: Row {
        spacing: 6
        SymbolIcon { name: "arrow.turn.up.right"; width: 13; height: 13; color: Theme.ink2; anchors.verticalCenter: parent.verticalCenter }
        Text { visible: !root.compact; text: root.title; color: Theme.ink; anchors.verticalCenter: parent.verticalCenter }
    }

    Popup {
        id: popover
        objectName: "guidePopover"
        y: root.height + 4
        // Kept inside the window: near its foot (the card's guide) it moves up.
        margins: 12
        width: 320
        padding: 16
        visible: root.guide.showing
        onClosed: root.guide.showing = false
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

        background: Rectangle { radius: 12; color: Theme.canvas; border.width: 1; border.color: Theme.line }

        contentItem: Column {
            spacing: 12

            Text { text: "What's different?"; font: Type.headline; color: Theme.ink }
            // Typed or dictated ("guide-<job>-<step>"); Return applies, as far as the Apply guard lets it.
            VoiceField {
                id: field
                objectName: "guideField"
                width: parent.width
                fieldId: root.guide.fieldID
                placeholderText: root.guide.placeholder
                text: root.guide.text
                submitOnReturn: true
                maximumLines: 3
                onEdited: text => root.guide.text = text
                onSubmitted: root.guide.apply()
            }
            Grid {
                columns: 2
                spacing: 5
                Repeater {
                    model: [["Already done", "alreadyDone"], ["Wrong person", "wrongPerson"], ["Wait", "wait"], ["Different approach", "different"]]
                    delegate: CKButton {
                        required property var modelData
                        objectName: "guideKind_" + modelData[1]
                        kind: root.guide.kind === modelData[1] ? ButtonLook.Secondary : ButtonLook.Ghost
                        text: modelData[0]
                        focusPolicy: Qt.NoFocus
                        onClicked: root.guide.kind = modelData[1]
                    }
                }
            }
            Text {
                objectName: "guideNudge"
                visible: root.guide.nudgeLine !== ""
                width: parent.width
                text: root.guide.nudgeLine
                font: Type.caption
                color: Theme.ink3
                wrapMode: Text.Wrap
            }
            Repeater {
                model: root.guide.kind === "wrongPerson" ? root.guide.parties : null
                delegate: Row {
                    id: partyRow
                    required property string partyID
                    required property string name
                    required property string roleLabel
                    required property bool confirmed
                    objectName: "guideParty_" + partyID
                    width: 288
                    spacing: 6
                    Text { text: partyRow.name; textFormat: Text.PlainText; color: Theme.ink; anchors.verticalCenter: parent.verticalCenter; width: 90; elide: Text.ElideRight }
                    ComboBox {
                        objectName: "guidePartyRole_" + partyRow.partyID
                        width: 96
                        model: root.guide.roleLabels
                        displayText: partyRow.roleLabel
                        onActivated: index => root.guide.setPartyRole(partyRow.partyID, root.guide.roleLabels[index])
                    }
                    CKButton { visible: !partyRow.confirmed; kind: ButtonLook.Ghost; text: "Confirm"; onClicked: root.guide.confirmParty(partyRow.partyID) }
                    CKButton { kind: ButtonLook.Ghost; text: "Remove"; onClicked: root.guide.removeParty(partyRow.partyID) }
                }
            }
            Item {
                width: parent.width
                height: 32
                CKButton { objectName: "guideCancel"; kind: ButtonLook.Ghost; text: "Cancel"; onClicked: root.guide.cancel() }
                CKButton {
                    objectName: "guideApply"
                    anchors.right: parent.right
                    kind: ButtonLook.Primary
                    text: "Apply"
                    enabled: root.guide.applyEnabled
                    onClicked: root.guide.apply()
                }
            }
        }
    }
}
