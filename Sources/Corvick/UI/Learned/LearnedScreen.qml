// The "What I learned" page: the scan's progress, the chat's rule proposals, the introduction, the
// empty state, and one section of review cards per group.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Learned

Rectangle {
    id: root

    required property LearnedViewModel model
    // The rule proposal card; none shows the rule's text only.
    property Component ruleComponent: null

    color: Theme.canvas
    implicitWidth: 1000
    implicitHeight: 760

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 16

            Text {
                objectName: "learnedScanProgress"
                visible: root.model.scanProgress !== ""
                text: root.model.scanProgress
                textFormat: Text.PlainText
                font: Type.caption
                color: Theme.ink2
            }

            Repeater {
                model: root.model.ruleProposals
                Panel {
                    id: rulePanel
                    required property string modelData
                    objectName: "learnedRule_" + modelData
                    width: column.width
                    Loader {
                        width: parent.width
                        active: root.ruleComponent !== null
                        sourceComponent: root.ruleComponent
                        onLoaded: item.ruleID = rulePanel.modelData
                    }
                    Text {
                        visible: root.ruleComponent === null
                        width: parent.width
                        text: root.model.ruleText(rulePanel.modelData)
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        font: Type.body
                        color: Theme.ink
                    }
                }
            }

            Text {
                width: parent.width
                text: "Review the evidence and choose where each fact applies. Approved facts become memory."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Type.body
                color: Theme.ink2
            }

            Panel {
                objectName: "learnedEmpty"
                visible: root.model.empty
                width: column.width
                Column {
                    width: parent.width
                    spacing: 6
                    SymbolIcon { width: 24; height: 24; name: "checklist"; color: Theme.ink3; anchors.horizontalCenter: parent.horizontalCenter }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "No observations yet"
                        textFormat: Text.PlainText
                        font: Type.headline
                        color: Theme.ink
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: "The scan will bring its observations here for your review."
                        textFormat: Text.PlainText
                        font: Type.body
                        color: Theme.ink3
                    }
                }
            }

            Repeater {
                model: root.model.sections
                Column {
                    id: section
                    required property string modelData
                    objectName: "learnedSection_" + modelData
                    width: column.width
                    spacing: 8
                    SectionHeader { width: parent.width; title: section.modelData }
                    UniformGrid {
                        width: parent.width
                        minColumnWidth: 420
                        spacing: 16
                        Repeater {
                            model: root.model.cards(section.modelData)
                            ReviewCard { cards: root.model.cards(section.modelData) }
                        }
                    }
                }
            }
        }
    }
}
