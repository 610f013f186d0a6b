// A text input that takes dictation: the input with its microphone button and level meter, the
// live words below it and the dictation message row. Screens bind `text` to their own state and
// store what `edited` hands them (typing and dictated words alike):
//     VoiceField { fieldId: "chat"; text: panel.draft; onEdited: (text) => panel.draft = text }
// `submitted` fires on Return or Enter (not with Shift, not while composing) when `submitOnReturn`.
// Tab and Shift+Tab move the focus on, as in every other field: the input never takes a tab.
// With `navigationKeys` set, Up and Down go to `navigated` (a list over the field) instead.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit
import Corvick.Voice

Column {
    id: root

    property string fieldId
    property string text
    property string placeholderText
    property bool readOnly: false
    property bool submitOnReturn: false
    property bool navigationKeys: false
    // The input's height follows its text between these many lines; past the maximum it scrolls.
    property int minimumLines: 1
    property int maximumLines: 6
    // The dictation controller; the application's one unless a test hands another.
    property VoiceInput voice: VoiceInput
    readonly property alias input: area
    readonly property alias model: field
    signal edited(string text)
    signal submitted()
    signal navigated(int step)

    function focusInput() { area.forceActiveFocus() }
    // The focus in the input with the cursor at `position`.
    function placeCursor(position) {
        area.forceActiveFocus()
        area.cursorPosition = Math.min(position, area.length)
    }

    spacing: 4

    VoiceFieldModel {
        id: field
        voice: root.voice
        fieldId: root.fieldId
        text: area.text
        focused: area.activeFocus
        cursorPosition: area.cursorPosition
        inputEnabled: root.enabled && !root.readOnly
        onEdited: (text) => root.edited(text)
        // An input that had no focus takes it with the cursor where the words go: the end.
        onFocusRequested: {
            if (!area.activeFocus)
                area.cursorPosition = area.length
            area.forceActiveFocus()
        }
        onCursorRequested: (position) => Qt.callLater(() => {
            if (area.activeFocus)
                area.cursorPosition = Math.min(position, area.length)
        })
    }

    Row {
        width: root.width
        spacing: 8

        ScrollView {
            id: scroller
            width: parent.width - mic.width - parent.spacing
            // Short of the minimum, the missing lines are added at the height the text's own lines have.
            height: Math.max(area.implicitHeight + (root.minimumLines - area.lineCount) * area.contentHeight / Math.max(1, area.lineCount),
                             Math.min(area.implicitHeight, area.font.pixelSize * 1.4 * root.maximumLines + area.topPadding + area.bottomPadding))

            TextArea {
                id: area
                objectName: root.objectName !== "" ? root.objectName + "Input" : ""
                text: root.text
                placeholderText: root.placeholderText
                readOnly: root.readOnly
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                selectByMouse: true
                font: Type.body
                color: Theme.ink
                placeholderTextColor: Theme.ink3
                // Typing: hand the new text to the screen (TextArea has no textEdited; compare first).
                onTextChanged: if (text !== root.text) root.edited(text)
                Keys.onPressed: (event) => {
                    const step = field.focusStep(event.key, event.modifiers)
                    if (step !== 0) {
                        event.accepted = true
                        const next = area.nextItemInFocusChain(step > 0)
                        if (next && next !== area)
                            next.forceActiveFocus(step > 0 ? Qt.TabFocusReason : Qt.BacktabFocusReason)
                        return
                    }
                    if (root.navigationKeys && (event.key === Qt.Key_Up || event.key === Qt.Key_Down)
                            && !area.inputMethodComposing) {
                        event.accepted = true
                        root.navigated(event.key === Qt.Key_Up ? -1 : 1)
                        return
                    }
                    if (root.submitOnReturn && field.isSubmitKey(event.key, event.modifiers, area.inputMethodComposing)) {
                        event.accepted = true
                        root.submitted()
                    }
                }
            }
        }

        AbstractButton {
            id: mic
            objectName: root.objectName !== "" ? root.objectName + "Mic" : ""
            enabled: field.micEnabled
            implicitWidth: Math.max(24, micRow.implicitWidth)
            implicitHeight: 24
            focusPolicy: Qt.NoFocus
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: field.micLabel
            ToolTip.text: field.helpText
            ToolTip.visible: hovered
            ToolTip.delay: 600
            opacity: enabled ? 1 : 0.4
            onClicked: field.toggle()
            contentItem: Row {
                id: micRow
                spacing: 5
                VoiceMeter {
                    objectName: root.objectName !== "" ? root.objectName + "Meter" : ""
                    visible: field.active
                    level: root.voice.level
                    anchors.verticalCenter: parent.verticalCenter
                }
                SymbolIcon {
                    name: field.micSymbol
                    color: Theme.ink3
                    width: 16
                    height: 16
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    Text {
        objectName: root.objectName !== "" ? root.objectName + "Partial" : ""
        visible: field.partialText !== ""
        width: root.width
        text: field.partialText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 3
        elide: Text.ElideRight
        font.pixelSize: 13
        font.italic: true
        color: Theme.ink3
    }

    Text {
        objectName: root.objectName !== "" ? root.objectName + "Message" : ""
        visible: field.messageText !== ""
        width: root.width
        text: field.messageText
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: Type.caption
        color: Theme.ink3
    }
}
