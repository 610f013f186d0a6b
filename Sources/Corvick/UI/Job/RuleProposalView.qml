// One proposed rule: keep the approach for a chosen scope, or dismiss it. Any screen can show one
// by giving the job actions and the proposal's identifier.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit
import Corvick.Job

Column {
    id: root

    property JobActions actions
    property string ruleID
    readonly property RuleProposalModel proposal: RuleProposalModel {
        actions: root.actions
        ruleID: root.ruleID
    }

    objectName: "ruleProposal_" + ruleID
    visible: proposal.present
    spacing: 8

    Text {
        objectName: "ruleProposalText"
        width: root.width
        text: root.proposal.text
        textFormat: Text.PlainText
        font.weight: Font.DemiBold
        color: Theme.ink
        wrapMode: Text.Wrap
    }
    Text {
        width: root.width
        text: root.proposal.action
        textFormat: Text.PlainText
        color: Theme.ink2
        wrapMode: Text.Wrap
    }
    Row {
        spacing: 8
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.ceil(implicitWidth)
            text: "Use for"
            color: Theme.ink2
        }
        ComboBox {
            objectName: "ruleProposalScope"
            // On whole pixels: an opaque field whose edge falls inside a pixel left that column
            // unpainted on the software scene graph, a lone bar beside "Use for".
            width: Math.ceil(implicitWidth)
            model: root.proposal.options
            currentIndex: root.proposal.scopeIndex
            onActivated: index => root.proposal.scopeIndex = index
        }
    }
    Row {
        spacing: 8
        CKButton {
            objectName: "ruleProposalKeep"
            kind: ButtonLook.Secondary
            text: "Keep this approach"
            enabled: root.proposal.keepEnabled
            onClicked: root.proposal.keep()
        }
        CKButton {
            objectName: "ruleProposalDismiss"
            kind: ButtonLook.Ghost
            text: "Dismiss"
            onClicked: root.proposal.dismiss()
        }
    }
    Text {
        objectName: "ruleProposalError"
        visible: text !== ""
        width: root.width
        text: root.proposal.error
        textFormat: Text.PlainText
        font: Type.caption
        color: Theme.urgent
        wrapMode: Text.Wrap
    }
}
