// A known person's page: header and hand-off, relationship cards, open jobs with the person's
// role, past jobs, facts as review cards in fact mode and the routines of their businesses.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Learned
import Corvick.People

Rectangle {
    id: root

    required property PersonViewModel model

    color: Theme.canvas

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        clip: true

        Column {
            id: column
            x: 20
            y: 20
            width: parent.width - 40
            spacing: 12

            Text {
                objectName: "personName"
                width: parent.width
                text: root.model.name
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 24
                font.weight: Font.Bold
                color: Theme.ink
            }
            Text {
                width: parent.width
                text: root.model.endpointLine
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Type.body
                color: Theme.ink2
            }
            CKButton {
                objectName: "personHandOff"
                text: "Hand off a task"
                kind: ButtonLook.Primary
                onClicked: root.model.handOff()
            }

            UniformGrid {
                width: parent.width
                minColumnWidth: 320
                spacing: 16
                Repeater {
                    model: root.model.relationships
                    Panel {
                        required property var modelData
                        Text {
                            width: parent.width
                            text: modelData.title
                            textFormat: Text.PlainText
                            font: Type.headline
                            color: Theme.ink2
                        }
                        Text {
                            width: parent.width
                            text: modelData.place
                            textFormat: Text.PlainText
                            font: Type.body
                            color: Theme.ink
                        }
                        Repeater {
                            model: modelData.facts
                            Text {
                                required property string modelData
                                text: modelData
                                textFormat: Text.PlainText
                                font: Type.caption
                                color: Theme.ink2
                            }
                        }
                    }
                }
            }

            SectionHeader { width: parent.width; title: "Open jobs" }
            Text {
                objectName: "personOpenJobsLine"
                // A heading over nothing reads as a list that failed to load.
                text: root.model.openJobs.length > 0 ? "Jobs they're in" : "No open jobs"
                textFormat: Text.PlainText
                font: root.model.openJobs.length > 0 ? Type.headline : Type.body
                color: root.model.openJobs.length > 0 ? Theme.ink : Theme.ink2
            }
            Repeater {
                model: root.model.openJobs
                RowLayout {
                    required property var modelData
                    width: column.width
                    CKButton {
                        objectName: "personJob_" + modelData.id
                        kind: ButtonLook.Ghost
                        text: modelData.title
                        onClicked: root.model.open(modelData.id)
                        Drag.dragType: Drag.Automatic
                        Drag.supportedActions: Qt.CopyAction
                        Drag.mimeData: Kit.dragData("job", modelData.id)
                    }
                    Text {
                        text: modelData.role
                        textFormat: Text.PlainText
                        font: Type.caption
                        color: Theme.ink3
                    }
                    Item { Layout.fillWidth: true }
                }
            }

            SectionHeader { width: parent.width; title: "History, all projects" }
            LoopLinks {
                width: parent.width
                jobs: root.model.pastJobs
                emptyText: root.model.historyEmptyText
                onOpened: (id) => root.model.open(id)
            }

            SectionHeader { width: parent.width; title: "Facts" }
            Text {
                visible: root.model.noFacts
                text: "No approved facts yet."
                textFormat: Text.PlainText
                font: Type.body
                color: Theme.ink2
            }
            Repeater {
                model: root.model.facts
                ReviewCard { width: column.width; cards: root.model.facts }
            }

            SectionHeader { width: parent.width; title: "Routines touching them" }
            Repeater {
                model: root.model.routines
                Panel {
                    required property var modelData
                    width: column.width
                    Text { width: parent.width; text: modelData.title; textFormat: Text.PlainText; font: Type.body; color: Theme.ink }
                    Chip { text: modelData.state; color: Theme.ink2 }
                    Text { width: parent.width; text: modelData.evidence; textFormat: Text.PlainText; font: Type.caption; color: Theme.ink2 }
                }
            }
        }
    }
}
