// The "Voice" section of Settings: the dictation language, stopping after a pause, and how to
// dictate. Everything it shows and stores comes from VoiceSettingsModel.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit
import Corvick.Voice

Column {
    id: root

    property VoiceSettingsModel model: VoiceSettingsModel {}

    spacing: 8
    onVisibleChanged: if (visible) model.refresh()

    SectionHeader {
        width: root.width
        title: "Voice"
    }

    Column {
        width: root.width
        spacing: 12

        Row {
            spacing: 8
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Language"
                textFormat: Text.PlainText
                font: Type.body
                color: Theme.ink
            }
            ComboBox {
                id: language
                objectName: "voiceLanguage"
                model: root.model.options
                currentIndex: root.model.selectedIndex
                implicitWidth: 260
                onActivated: (index) => root.model.choose(index)
                delegate: ItemDelegate {
                    required property int index
                    required property string modelData
                    width: language.width
                    contentItem: Text {
                        text: modelData
                        textFormat: Text.PlainText
                        font: Type.body
                        color: Theme.ink
                    }
                }
                contentItem: Text {
                    leftPadding: 8
                    verticalAlignment: Text.AlignVCenter
                    text: language.currentIndex >= 0 ? language.displayText : ""
                    textFormat: Text.PlainText
                    font: Type.body
                    color: Theme.ink
                }
            }
        }

        CKSwitch {
            objectName: "voicePause"
            text: "Stop after a pause"
            checked: root.model.pause
            onToggled: root.model.pause = checked
        }

        Text {
            objectName: "voiceHoldLine"
            text: root.model.holdLine
            textFormat: Text.PlainText
            font: Type.callout
            color: Theme.ink
        }
        Text {
            objectName: "voiceClickLine"
            text: root.model.clickLine
            textFormat: Text.PlainText
            font: Type.callout
            color: Theme.ink
        }
        Text {
            objectName: "voiceProcessingLine"
            text: root.model.processingLine
            textFormat: Text.PlainText
            font: Type.caption
            color: Theme.ink3
        }
    }
}
