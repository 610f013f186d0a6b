// One job row of the Today list: avatar, who and when, what, who is involved, project and status.
// Clicking selects the job; the row can be dragged out as a job reference.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit

AbstractButton {
    id: root

    required property var entry
    signal pressedRow(string jobID)
    signal shownRow(string jobID)

    readonly property string jobID: entry.jobID
    readonly property string evaluatedAt: entry.evaluatedAt

    objectName: "todayRow_" + jobID
    implicitHeight: lines.implicitHeight + 20
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: entry.name + ", " + entry.time + ", " + entry.mainText + ", " + entry.thirdLine + ", " + entry.statusText
    Accessible.selected: entry.selected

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
        color: root.entry.selected ? Theme.selected : "transparent"
        border.width: root.entry.selected ? 1 : 0
        border.color: Theme.line
    }

    contentItem: Item {
        Avatar {
            id: avatar
            x: 10
            y: 10
            size: 34
            width: 34
            height: 34
            name: root.entry.avatarName
            symbol: root.entry.avatarSymbol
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
                    text: root.entry.name
                    textFormat: Text.PlainText
                    font: Type.headline
                    color: Theme.ink
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    id: time
                    anchors.right: parent.right
                    text: root.entry.time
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
                    visible: !root.entry.fresh
                    on: visible
                    size: 12
                    style: SparkleLoader.Breathe
                    color: Theme.agent
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    width: parent.width - (root.entry.fresh ? 0 : 16)
                    text: root.entry.mainText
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
                text: root.entry.thirdLine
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
                    visible: root.entry.projectTag !== ""
                    text: root.entry.projectTag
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
                    visible: !root.entry.watching
                    text: root.entry.statusText
                    fg: Theme[root.entry.toneFg] ?? Theme.ink2
                    bg: Theme[root.entry.toneBg] ?? Theme.group
                }
                Text {
                    visible: root.entry.watching
                    width: parent.width
                    text: root.entry.statusText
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
