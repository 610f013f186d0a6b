// The input level as five bars that grow with it.
import QtQuick
import Corvick.Kit
import Corvick.Voice

Item {
    id: root

    property VoiceLevel level
    readonly property var weights: [10, 18, 24, 16, 9]

    implicitWidth: bars.implicitWidth
    implicitHeight: 26

    Row {
        id: bars
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Repeater {
            model: 5
            Rectangle {
                required property int index
                anchors.verticalCenter: parent.verticalCenter
                width: 3
                height: 3 + root.weights[index] * (root.level ? root.level.value : 0)
                radius: 1.5
                color: Theme.agent
            }
        }
    }
}
