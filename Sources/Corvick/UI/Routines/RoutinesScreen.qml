// The Routines page: the trust offer, the undo holds counting down, the evening batch, the proposed
// routines, the active and paused ones with their schedules, today's automatic sends, the standing
// floors and the page's failure.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Routines

Rectangle {
    id: root

    required property RoutinesViewModel model

    color: Theme.canvas
    implicitWidth: 1000
    implicitHeight: 800

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: page.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }

        Column {
            id: page
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 20

            Text { text: "Routines"; textFormat: Text.PlainText; font.pixelSize: 26; font.weight: Font.Bold; color: Theme.ink }

            Panel {
                objectName: "routinesOffer"
                visible: root.model.hasOffer
                width: parent.width
                Column {
                    width: parent.width
                    spacing: 12
                    Text { text: root.model.offerDetail; textFormat: Text.PlainText; font: Type.caption; color: Theme.ink3 }
                    Text { text: root.model.offerTitle; textFormat: Text.PlainText; font.pixelSize: 18; font.weight: Font.Bold; color: Theme.ink }
                    Text { width: parent.width; wrapMode: Text.WordWrap; text: root.model.offerEvidence; textFormat: Text.PlainText; font: Type.body; color: Theme.ink }
                    Flow {
                        width: parent.width
                        spacing: 8
                        CKButton { objectName: "routinesAccept"; text: "Send automatically, 2-min hold"; kind: ButtonLook.Primary; onClicked: root.model.answer(true) }
                        CKButton { objectName: "routinesDecline"; text: "Keep approving each"; onClicked: root.model.answer(false) }
                    }
                    Text { text: "Asked once. You can change it in the routine later."; textFormat: Text.PlainText; font: Type.caption; color: Theme.ink3 }
                }
            }

            Column {
                visible: heldList.count > 0
                width: parent.width
                spacing: 8
                SectionHeader { width: parent.width; title: "Held for undo" }
                Repeater {
                    id: heldList
                    model: root.model.heldSends
                    Panel {
                        id: heldRow
                        required property string heldID
                        required property string label
                        required property string secondsLeft
                        required property bool undoEnabled
                        width: page.width
                        RowLayout {
                            width: parent.width
                            SparkleLoader { size: 14; color: Theme.agent; on: true }
                            Column {
                                Layout.fillWidth: true
                                Text { width: parent.width; elide: Text.ElideRight; text: heldRow.label; textFormat: Text.PlainText; font: Type.body; color: Theme.ink }
                                Text {
                                    objectName: "heldSecondsLeft_" + heldRow.heldID
                                    text: heldRow.secondsLeft
                                    textFormat: Text.PlainText
                                    font: Type.caption
                                    color: Theme.ink3
                                }
                            }
                            CKButton {
                                objectName: "heldUndo_" + heldRow.heldID
                                text: "Undo"
                                enabled: heldRow.undoEnabled
                                onClicked: root.model.undo(heldRow.heldID)
                            }
                        }
                    }
                }
            }

            Column {
                visible: root.model.batchGroups.length > 0
                width: parent.width
                spacing: 8
                SectionHeader { width: parent.width; title: "Evening batch" }
                Repeater {
                    model: root.model.batchGroups
                    Panel {
                        id: group
                        required property var modelData
                        width: page.width
                        Column {
                            width: parent.width
                            spacing: 8
                            Text { objectName: "batchLine_" + group.modelData.id; text: group.modelData.line; textFormat: Text.PlainText; font: Type.headline; color: Theme.ink }
                            Repeater {
                                model: group.modelData.steps
                                Column {
                                    required property var modelData
                                    width: parent.width
                                    Text { width: parent.width; elide: Text.ElideRight; text: modelData.from; textFormat: Text.PlainText; font: Type.caption; color: Theme.ink3 }
                                    TextEdit { width: parent.width; readOnly: true; selectByMouse: true; wrapMode: TextEdit.Wrap; text: modelData.body; textFormat: TextEdit.PlainText; font: Type.body; color: Theme.ink }
                                }
                            }
                            SparkleLoader { visible: group.modelData.approving; size: 14; color: Theme.agent; on: group.modelData.approving }
                            CKButton {
                                objectName: "batchApprove_" + group.modelData.id
                                text: "Approve all replies"
                                kind: ButtonLook.Primary
                                enabled: !group.modelData.approving
                                onClicked: root.model.approveBatch(group.modelData.id)
                            }
                        }
                    }
                }
            }

            SectionHeader { width: parent.width; title: "Proposed" }
            UniformGrid {
                width: parent.width
                minColumnWidth: 320
                spacing: 16
                Repeater {
                    model: root.model.proposed
                    RoutineCard { cards: root.model.proposed }
                }
            }

            SectionHeader { width: parent.width; title: "Active and paused · L0 draft / L1 approve each / L2 batch / L3 held for undo" }
            Repeater {
                model: root.model.active
                Column {
                    id: activeRow
                    required property string routineID
                    required property string title
                    required property string detail
                    required property string evidence
                    required property string state
                    required property bool proposed
                    required property string pauseLabel
                    required property string error
                    width: page.width
                    spacing: 6
                    RoutineCard {
                        width: parent.width
                        cards: root.model.active
                        routineID: activeRow.routineID
                        title: activeRow.title
                        detail: activeRow.detail
                        evidence: activeRow.evidence
                        state: activeRow.state
                        proposed: activeRow.proposed
                        pauseLabel: activeRow.pauseLabel
                        error: activeRow.error
                    }
                    ScheduleEditor {
                        width: parent.width
                        editor: root.model.editor(activeRow.routineID)
                    }
                }
            }

            Column {
                visible: root.model.autoSent.length > 0
                width: parent.width
                spacing: 6
                SectionHeader { width: parent.width; title: "Auto-sent today" }
                Repeater {
                    model: root.model.autoSent
                    Row {
                        required property string modelData
                        spacing: 6
                        SymbolIcon { width: 12; height: 12; name: "checkmark"; color: Theme.ink2 }
                        Text { text: modelData; textFormat: Text.PlainText; font: Type.body; color: Theme.ink }
                    }
                }
            }

            Row {
                spacing: 6
                SymbolIcon { width: 12; height: 12; name: "lock.fill"; color: Theme.ink3 }
                Text { text: "Always asks: money, legal, lease and tenant notices, first contact, cold outreach."; textFormat: Text.PlainText; font: Type.caption; color: Theme.ink3 }
            }

            Text {
                objectName: "routinesError"
                visible: root.model.error !== ""
                width: parent.width
                wrapMode: Text.WordWrap
                text: root.model.error
                textFormat: Text.PlainText
                font: Type.body
                color: Theme.urgent
            }
        }
    }
}
