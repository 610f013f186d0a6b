// The question a job waits on, where a draft's approval card would be (and in the tray): the
// question, why it is asked, then either its suggested answers with the scope to keep the answer
// in, or the draft an agent could not route with the job's conversations to choose from, and
// "Draft it" again with the owner's words.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Job

Column {
    id: root

    required property QuestionCardModel card
    // The tray's narrow window: smaller type.
    property bool compact: false

    objectName: "questionCard"
    visible: card.present
    spacing: 8

    Row {
        spacing: 6
        SymbolIcon { name: "questionmark.circle"; width: 13; height: 13; color: Theme.agent; anchors.verticalCenter: parent.verticalCenter }
        Text { text: "Corvick needs your answer"; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.ink3 }
    }
    Text {
        objectName: "questionText"
        width: root.width
        text: root.card.text
        textFormat: Text.PlainText
        font: root.compact ? Type.callout : Type.headline
        color: Theme.ink
        wrapMode: Text.Wrap
    }
    Text {
        objectName: "questionWhy"
        visible: text !== ""
        width: root.width
        text: root.card.why
        textFormat: Text.PlainText
        font: Type.caption
        color: Theme.ink3
        wrapMode: Text.Wrap
        maximumLineCount: root.compact ? 2 : 4
        elide: Text.ElideRight
    }
    // The draft an agent could not route.
    Rectangle {
        objectName: "questionDraft"
        visible: root.card.body !== ""
        width: root.width
        height: visible ? draftText.implicitHeight + 20 : 0
        radius: 10
        color: Theme.selected
        Text {
            id: draftText
            x: 12; y: 10
            width: parent.width - 24
            text: root.card.body
            textFormat: Text.PlainText
            color: Theme.ink
            wrapMode: Text.Wrap
            maximumLineCount: root.compact ? 3 : 8
            elide: Text.ElideRight
        }
    }

    // A context question: where the answer is kept, then its suggested answers.
    Row {
        visible: root.card.context && root.card.amountFor === ""
        spacing: 8
        Text { anchors.verticalCenter: parent.verticalCenter; width: Math.ceil(implicitWidth); text: "Use for"; color: Theme.ink2 }
        ComboBox {
            objectName: "questionScope"
            // On whole pixels: an opaque field whose edge falls inside a pixel left that column
            // unpainted on the software scene graph, a lone bar beside "Use for".
            width: Math.ceil(implicitWidth)
            model: root.card.scopes
            currentIndex: root.card.scopeIndex
            onActivated: index => root.card.scopeIndex = index
        }
    }
    Flow {
        visible: root.card.context && root.card.amountFor === ""
        width: root.width
        spacing: 6
        Repeater {
            model: root.card.suggestions
            delegate: CKButton {
                required property string modelData
                required property int index
                objectName: "questionSuggestion_" + index
                kind: ButtonLook.Secondary
                text: modelData
                enabled: !root.card.running
                onClicked: root.card.choose(index)
            }
        }
    }
    // "Me, up to $___": the amount.
    RowLayout {
        visible: root.card.amountFor !== ""
        width: root.width
        spacing: 6
        Text { text: "Up to $"; color: Theme.ink2 }
        TextField {
            id: amount
            objectName: "questionAmount"
            Layout.fillWidth: true
            placeholderText: "2,500"
            inputMethodHints: Qt.ImhFormattedNumbersOnly
            onAccepted: root.card.answerAmount(text)
            // The amount is what the owner types next: the field takes the keyboard as it shows,
            // so his digits and Return reach it rather than the page's keys. A button keeps no
            // keyboard from its click, so nothing else would give it.
            onVisibleChanged: if (visible) forceActiveFocus()
        }
        CKButton { objectName: "questionAmountAnswer"; kind: ButtonLook.Primary; text: "Answer"; onClicked: root.card.answerAmount(amount.text) }
        CKButton { kind: ButtonLook.Ghost; text: "Back"; onClicked: root.card.cancelAmount() }
    }

    // An agent's question: a conversation to use, or the owner's words and "Draft it".
    Repeater {
        model: root.card.context ? [] : root.card.routes
        delegate: CKButton {
            required property string modelData
            required property int index
            objectName: "questionRoute_" + index
            kind: ButtonLook.Secondary
            text: modelData
            enabled: !root.card.running
            onClicked: root.card.route(index)
        }
    }
    RowLayout {
        visible: root.card.present && !root.card.context
        width: root.width
        spacing: 6
        TextField {
            id: guidance
            objectName: "questionGuidance"
            Layout.fillWidth: true
            placeholderText: root.card.routes.length > 0 ? "Or say who it goes to" : "Your answer"
            onAccepted: { root.card.draftAgain(text); text = "" }
        }
        CKButton {
            objectName: "questionDraftIt"
            kind: ButtonLook.Primary
            text: "Draft it"
            symbol: "sparkle"
            enabled: !root.card.running
            onClicked: { root.card.draftAgain(guidance.text); guidance.text = "" }
        }
    }
    Text {
        objectName: "questionError"
        visible: text !== ""
        width: root.width
        text: root.card.error
        textFormat: Text.PlainText
        font: Type.caption
        color: Theme.urgent
        wrapMode: Text.Wrap
    }
}
