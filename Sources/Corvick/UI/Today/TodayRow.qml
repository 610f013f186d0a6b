// One job row of the Today list: avatar, who and when, what, who is involved, project and status.
// Clicking selects the job; the row can be dragged out as a job reference.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit

AbstractButton {
    id: root

    // The row's texts and flags, as the list model gives them.
    required property string jobID
    required property string evaluatedAt
    required property string name
    required property string time
    required property string avatarName
    required property string avatarSymbol
    required property string mainText
    required property string thirdLine
    required property string projectTag
    required property string statusText
    required property string toneFg
    required property string toneBg
    required property bool watching
    required property bool fresh
    required property bool selected
    signal pressedRow(string jobID)
    signal shownRow(string jobID)

    objectName: "todayRow_" + jobID
    implicitHeight: lines.implicitHeight + 20
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: name + ", " + time + ", " + mainText + ", " + thirdLine + ", " + statusText
    Accessible.selected: selected

    // Created as it scrolls into view, and again asked whenever its job is evaluated.
    Component.onCompleted: shownRow(jobID)
    onEvaluatedAtChanged: shownRow(jobID)
    onClicked: pressedRow(jobID)

    Drag.dragType: Drag.Automatic
    Drag.supportedActions: Qt.CopyAction
    Drag.mimeData: Kit.dragData("job", jobID)
    Drag.active: dragArea.drag.active

    MouseArea {
        id: dragArea
        anchors.fill: parent
        drag.target: dragProxy
        onClicked: root.clicked()
    }
    Item { id: dragProxy }

    background: Rectangle {
        radius: 10
        color: root.selected ? Theme.selected : "transparent"
        border.width: root.selected ? 1 : 0
        border.color: Theme.line
        FocusRing { shown: root.visualFocus; controlRadius: 10 }
    }

    contentItem: Item {
        Avatar {
            id: avatar
            x: 10
            y: 10
            size: 34
            width: 34
            height: 34
            name: root.avatarName
            symbol: root.avatarSymbol
            color: Theme.ink2
        }
        Column {
            id: lines
            anchors.left: avatar.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            anchors.rightMargin: 10
            y: 10
            spacing: 2
            Item {
                width: parent.width
                height: name.implicitHeight
                Text {
                    id: name
                    anchors.left: parent.left
                    anchors.right: time.left
                    anchors.rightMargin: 6
                    text: root.name
                    textFormat: Text.PlainText
                    font: Type.headline
                    color: Theme.ink
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    id: time
                    anchors.right: parent.right
                    text: root.time
                    textFormat: Text.PlainText
                    font.family: Type.figures
                    font.pixelSize: Type.caption.pixelSize
                    color: Theme.ink3
                }
            }
            Row {
                width: parent.width
                spacing: 4
                SparkleLoader {
                    visible: !root.fresh
                    on: visible
                    size: 12
                    style: SparkleLoader.Breathe
                    color: Theme.agent
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    width: parent.width - (root.fresh ? 0 : 16)
                    text: root.mainText
                    textFormat: Text.PlainText
                    font: Type.body
                    color: Theme.ink2
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
            Text {
                width: parent.width
                text: root.thirdLine
                textFormat: Text.PlainText
                font: Type.subheadline
                color: Theme.ink3
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                visible: text !== ""
            }
            Item { width: 1; height: 3 }
            Row {
                width: parent.width
                spacing: 6
                Tag {
                    visible: root.projectTag !== ""
                    text: root.projectTag
                    fg: Theme.ink3
                    bg: "transparent"
                    Rectangle {
                        anchors.fill: parent
                        radius: 6
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.line
                    }
                }
                Tag {
                    objectName: "status"
                    visible: !root.watching
                    text: root.statusText
                    fg: Theme[root.toneFg] ?? Theme.ink2
                    bg: Theme[root.toneBg] ?? Theme.group
                }
                Text {
                    visible: root.watching
                    width: parent.width
                    text: root.statusText
                    textFormat: Text.PlainText
                    font: Type.subheadline
                    color: Theme.ink3
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                }
            }
        }
    }
}
