// The rail closing the inspector: who is involved, proposed rules, the owner's guidance, the rule
// applied, the next check and the agent run with its log.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit
import Corvick.Job

Column {
    id: root

    required property RailModel rail
    required property PartyReviewModel parties
    // Asked to open a person's page (the party's person or endpoint).
    signal openProfile(string personID)

    objectName: "jobRail"
    spacing: 14

    // 1. Who is involved.
    RailPanel {
        objectName: "railParties"
        visible: root.parties.panel !== ""
        width: root.width
        title: root.parties.title

        Row {
            visible: root.parties.placeAddress !== ""
            width: parent.width
            spacing: 6
            SymbolIcon {
                width: root.parties.panel === "parties" ? 12 : 13
                height: width
                name: root.parties.panel === "parties" ? "mappin" : "mappin.and.ellipse"
                color: root.parties.panel === "parties" ? Theme.ink3 : Theme.ink
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "railPlaceAddress"
                width: parent.width - 20
                text: root.parties.placeAddress
                textFormat: Text.PlainText
                font.pixelSize: root.parties.panel === "parties" ? 12 : 13
                font.weight: root.parties.panel === "parties" ? Font.Normal : Font.DemiBold
                color: root.parties.panel === "parties" ? Theme.ink3 : Theme.ink
                elide: Text.ElideRight
            }
        }
        Repeater {
            model: root.parties.panel === "parties" ? root.parties.parties : null
            delegate: Column {
                id: party

                required property string partyID
                required property string name
                required property string roleLine
                required property bool canOpen
                required property bool confirmed
                required property string latest
                required property bool divider

                objectName: "partyRow_" + partyID
                width: root.width - 24
                spacing: 6
                topPadding: 4
                bottomPadding: 4

                Row {
                    width: parent.width
                    spacing: 8
                    AbstractButton {
                        id: openProfile
                        objectName: "partyOpen_" + party.partyID
                        width: parent.width - 8 - more.width
                        height: 30
                        enabled: party.canOpen
                        ToolTip.text: party.canOpen ? "Open profile" : ""
                        ToolTip.visible: hovered && party.canOpen
                        hoverEnabled: true
                        onClicked: root.parties.openProfile(party.partyID)
                        contentItem: Row {
                            spacing: 8
                            Avatar { name: party.name; color: Theme.ink2; size: 28; anchors.verticalCenter: parent.verticalCenter }
                            // The name and role end before the "•••" button, elided where long.
                            Column {
                                width: openProfile.width - 28 - 8
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 1
                                Text { objectName: "partyName_" + party.partyID; width: parent.width; elide: Text.ElideRight; text: party.name; textFormat: Text.PlainText; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.ink }
                                Text { objectName: "partyRole_" + party.partyID; width: parent.width; elide: Text.ElideRight; text: party.roleLine; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.ink3 }
                            }
                        }
                        background: Item {}
                    }
                    AbstractButton {
                        id: more
                        objectName: "partyMore_" + party.partyID
                        width: 22
                        height: 30
                        ToolTip.text: "More"
                        ToolTip.visible: hovered
                        hoverEnabled: true
                        onClicked: menu.open()
                        contentItem: SymbolIcon { name: "ellipsis"; color: Theme.ink3; width: 14; height: 14 }
                        background: Item {}
                        Menu {
                            id: menu
                            MenuItem { text: "Open profile"; visible: party.canOpen; height: visible ? implicitHeight : 0; onTriggered: root.parties.openProfile(party.partyID) }
                            MenuItem { objectName: "partyConfirm_" + party.partyID; text: "Yes, they're part of this"; visible: !party.confirmed; height: visible ? implicitHeight : 0; onTriggered: root.parties.confirm(party.partyID) }
                            MenuItem { objectName: "partyRemove_" + party.partyID; text: "Not part of this job"; onTriggered: root.parties.remove(party.partyID) }
                        }
                    }
                }
                Text {
                    objectName: "partyLatest_" + party.partyID
                    visible: party.latest !== ""
                    x: 36
                    width: parent.width - 36
                    text: party.latest
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.ink2
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
                Rectangle { visible: party.divider; width: parent.width; height: 1; color: Theme.line }
            }
        }
        Repeater {
            model: root.parties.panel === "parties" ? null : root.parties.related
            delegate: Row {
                id: person
                required property string name
                required property string role
                required property int index
                objectName: "relatedRow_" + index
                spacing: 9
                Avatar { name: person.name; color: Theme.ink2; size: 28 }
                // Long names (several people in one row) are cut at the panel's edge.
                Column {
                    width: root.width - 24 - 28 - person.spacing
                    anchors.verticalCenter: parent.verticalCenter
                    Text { width: parent.width; text: person.name; textFormat: Text.PlainText; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.ink; elide: Text.ElideRight }
                    Text { width: parent.width; text: person.role; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.ink3; elide: Text.ElideRight }
                }
            }
        }
        Text {
            objectName: "railOwnerUnknown"
            visible: root.parties.ownerUnknown
            text: "Owner unknown. Corvick will ask."
            font.pixelSize: 12
            color: Theme.wait
        }
    }

    // 2. Proposed rules of this job.
    Repeater {
        model: root.rail.proposals
        delegate: RailPanel {
            id: proposalPanel
            required property string ruleID
            objectName: "railProposal_" + ruleID
            width: root.width
            title: "Use this approach again?"
            RuleProposalView { width: root.width - 24; actions: root.rail.actions; ruleID: proposalPanel.ruleID }
        }
    }

    // 3. The owner's guidance.
    RailPanel {
        objectName: "railGuidance"
        visible: root.rail.guidance.count > 0
        width: root.width
        title: "Your guidance"
        Repeater {
            model: root.rail.guidance
            delegate: Text {
                required property string line
                width: root.width - 24
                text: line
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.ink
                wrapMode: Text.Wrap
            }
        }
    }

    // 4. The rule applied.
    RailPanel {
        objectName: "railRule"
        visible: root.rail.ruleTitle !== ""
        width: root.width
        title: "Rule applied"
        Text {
            objectName: "railRuleTitle"
            width: root.width - 24
            text: root.rail.ruleTitle
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.ink
            wrapMode: Text.Wrap
        }
        Text {
            visible: root.rail.ruleDetail !== ""
            width: root.width - 24
            text: root.rail.ruleDetail
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.ink3
            wrapMode: Text.Wrap
        }
    }

    // 5. The next check.
    RailPanel {
        objectName: "railNextCheck"
        visible: root.rail.nextCheck !== ""
        width: root.width
        title: "Next check"
        Text {
            objectName: "railNextCheckDate"
            text: root.rail.nextCheck
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.ink
        }
        Text {
            visible: root.rail.doneLine !== ""
            width: root.width - 24
            text: root.rail.doneLine
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.ink3
            wrapMode: Text.Wrap
        }
    }

    // 6. The agent run, without a panel.
    Column {
        objectName: "railRun"
        visible: root.rail.runShown
        x: 4
        width: root.width - 8
        spacing: 6

        AbstractButton {
            objectName: "railRunHeader"
            width: parent.width
            height: 22
            onClicked: root.rail.toggleRun()
            background: Item {}
            contentItem: Row {
                spacing: 7
                SparkleLoader { visible: root.rail.runWorking; on: visible; size: 13; style: SparkleLoader.Breathe; color: Theme.agent; anchors.verticalCenter: parent.verticalCenter }
                SymbolIcon { visible: !root.rail.runWorking; name: "terminal"; width: 13; height: 13; color: Theme.ink2; anchors.verticalCenter: parent.verticalCenter }
                Text { objectName: "railRunText"; text: root.rail.runHeader; font.pixelSize: 12; color: Theme.ink2; anchors.verticalCenter: parent.verticalCenter }
            }
        }
        Text {
            objectName: "railRunError"
            visible: root.rail.runError !== ""
            width: parent.width
            text: root.rail.runError
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.urgent
            wrapMode: Text.Wrap
        }
        Repeater {
            model: root.rail.events
            delegate: Row {
                id: event
                required property string time
                required property string line
                width: root.width - 8
                spacing: 8
                Text { id: stamp; text: time; font.family: Type.figures; font.pixelSize: 11; color: Theme.ink3 }
                Text { width: parent.width - stamp.width - 8; text: event.line; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.ink2; wrapMode: Text.Wrap }
            }
        }
    }
}
