// One message of the conversation: the owner's on the right in the primary colour with the owner's
// avatar, everybody else's on the left. Which side is the model's `own`, never the sender's name.
import QtQuick
import QtQuick.Layouts
import Corvick.Kit

RowLayout {
    id: root

    required property string messageId
    required property string who
    required property string meta
    required property string text
    required property bool own
    required property string avatarName
    property string ownerName: ""

    // The widest a bubble may be: 560, less in a narrow column, so that it always fits beside the
    // avatar (and, for the owner's, the gap on the left).
    readonly property real bubbleRoom: Math.max(48, Math.min(560, width - 28 - 2 * spacing - (own ? 40 : 0)))

    objectName: "message_" + messageId
    layoutDirection: own ? Qt.RightToLeft : Qt.LeftToRight
    spacing: 10

    Avatar {
        Layout.alignment: Qt.AlignTop
        name: root.avatarName
        color: root.own ? Theme.ink : Theme.ink2
        size: 28
    }
    ColumnLayout {
        Layout.maximumWidth: root.bubbleRoom
        Layout.alignment: root.own ? Qt.AlignRight : Qt.AlignLeft
        spacing: 3
        Text {
            objectName: "messageHeader_" + root.messageId
            Layout.alignment: root.own ? Qt.AlignRight : Qt.AlignLeft
            Layout.maximumWidth: root.bubbleRoom
            elide: Text.ElideRight
            text: root.who + (root.meta !== "" ? " · " + root.meta : "")
            textFormat: Text.PlainText
            font: Type.callout
            color: Theme.ink3
        }
        Item {
            Layout.alignment: root.own ? Qt.AlignRight : Qt.AlignLeft
            implicitWidth: Math.min(root.bubbleRoom, bubble.implicitWidth + 24)
            implicitHeight: bubble.implicitHeight + 16
            // The corner on the speaker's side is the sharp one.
            Bubble {
                objectName: "messageBubble_" + root.messageId
                anchors.fill: parent
                radius: 12
                tipRadius: 4
                tipRight: root.own
                fillColor: root.own ? Theme.primary : Theme.selected
            }
            TextEdit {
                id: bubble
                objectName: "messageText_" + root.messageId
                x: 12
                y: 8
                width: Math.min(implicitWidth, root.bubbleRoom - 24)
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: root.text
                color: root.own ? Theme.onPrimary : Theme.ink
            }
        }
    }
    Item { Layout.fillWidth: true; Layout.minimumWidth: root.own ? 40 : 0 }
}
