// The numbered plan of the job's steps at the top of the inspector; absent without steps.
import QtQuick
import Corvick.Kit
import Corvick.Job

Column {
    id: root

    required property StepPlanModel plan

    objectName: "stepPlan"
    visible: plan.shown
    spacing: 6

    Repeater {
        model: root.plan.chips
        delegate: Rectangle {
            id: chip

            required property string stepID
            required property int number
            required property string title
            required property string line
            required property string marker
            required property bool current
            required property bool sweep

            objectName: "stepChip_" + stepID
            width: root.width
            implicitHeight: Math.max(markerCircle.height, lines.implicitHeight) + 18
            radius: 10
            color: current ? Theme.group : Theme.canvas
            border.width: 1
            border.color: current ? Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.35) : Theme.line
            Accessible.role: Accessible.StaticText
            Accessible.name: number + ". " + title + ", " + line

            Rectangle {
                id: markerCircle
                x: 11
                y: 9
                width: 20
                height: 20
                radius: 10
                color: chip.marker === "done" || chip.marker === "waiting" ? Theme.agentSoft
                     : chip.marker === "current" ? Theme.primary : Theme.canvas
                border.width: chip.marker === "current" ? 0 : 1
                border.color: chip.marker === "plain" ? Theme.line
                            : Qt.rgba(Theme.agent.r, Theme.agent.g, Theme.agent.b, 0.35)

                SymbolIcon {
                    anchors.centerIn: parent
                    visible: chip.marker === "done" || chip.marker === "waiting"
                    width: chip.marker === "done" ? 9 : 11
                    height: width
                    name: chip.marker === "done" ? "checkmark" : "hourglass"
                    color: Theme.agent
                }
                Text {
                    anchors.centerIn: parent
                    visible: chip.marker === "current" || chip.marker === "plain"
                    text: chip.number
                    font.pixelSize: 11
                    font.bold: true
                    color: chip.marker === "current" ? Theme.onPrimary : Theme.ink3
                }
            }
            Column {
                id: lines
                anchors.left: markerCircle.right
                anchors.leftMargin: 9
                anchors.right: parent.right
                anchors.rightMargin: 11
                y: 9
                spacing: 1

                Text {
                    objectName: "stepChipTitle_" + chip.stepID
                    width: parent.width
                    text: chip.title
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.ink
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Text {
                    objectName: "stepChipState_" + chip.stepID
                    visible: !chip.sweep
                    width: parent.width
                    text: chip.line
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: chip.current ? Font.Medium : Font.Normal
                    color: chip.current ? Theme.ink : Theme.ink3
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                WaitSweepText {
                    objectName: "stepChipSweep_" + chip.stepID
                    visible: chip.sweep
                    width: parent.width
                    height: visible ? implicitHeight : 0
                    maximumLineCount: 2
                    text: chip.line
                }
            }
        }
    }
}
