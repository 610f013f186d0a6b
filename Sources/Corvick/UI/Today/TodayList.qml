// The Today job list: its header (title, total, "Show all") and the lazily built list of group
// headers, rows, links, auto-sent lines and the empty text.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit
import Corvick.Today

Item {
    id: root

    required property TodayViewModel model

    Item {
        id: header
        width: parent.width
        height: 46
        Row {
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Text {
                objectName: "todayListTitle"
                text: root.model.listTitle
                textFormat: Text.PlainText
                font: Type.headline
                color: Theme.ink
            }
            Text {
                objectName: "todayListTotal"
                text: root.model.listTotal
                textFormat: Text.PlainText
                font.family: Type.figures
                font.pixelSize: Type.headline.pixelSize
                color: Theme.ink3
            }
        }
        AbstractButton {
            objectName: "todayShowAll"
            visible: root.model.filter !== ""
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            contentItem: Text {
                text: "Show all"
                textFormat: Text.PlainText
                font: Type.callout
                color: Theme.ink3
            }
            onClicked: root.model.clearFilter()
        }
    }
    Rectangle {
        id: divider
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: Theme.line2
    }

    ListView {
        id: list
        objectName: "todayList"
        anchors.top: divider.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        clip: true
        spacing: 2
        topMargin: 8
        bottomMargin: 8
        model: root.model.list
        delegate: Item {
            id: slot
            required property string kind
            required property string key
            required property string title
            required property var count
            required property string sectionKey
            required property string jobID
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
            required property string evaluatedAt

            width: ListView.view.width
            height: entry.height

            // Sized by its entry, which keeps its own insets on both sides (a Loader given a width
            // stretches its entry to it, past the inset on the right).
            Loader {
                id: entry
                sourceComponent: slot.kind === "row" ? rowEntry
                               : slot.kind === "groupHeader" ? headerEntry
                               : slot.kind === "autoSentLine" ? autoSentEntry
                               : slot.kind === "emptyText" ? emptyEntry
                               : linkEntry
            }

            Component {
                id: rowEntry
                TodayRow {
                    x: 6
                    width: slot.width - 12
                    jobID: slot.jobID
                    evaluatedAt: slot.evaluatedAt
                    name: slot.name
                    time: slot.time
                    avatarName: slot.avatarName
                    avatarSymbol: slot.avatarSymbol
                    mainText: slot.mainText
                    thirdLine: slot.thirdLine
                    projectTag: slot.projectTag
                    statusText: slot.statusText
                    toneFg: slot.toneFg
                    toneBg: slot.toneBg
                    watching: slot.watching
                    fresh: slot.fresh
                    selected: slot.selected
                    onPressedRow: (jobID) => root.model.pressRow(jobID)
                    onShownRow: (jobID) => root.model.rowShown(jobID)
                }
            }
            Component {
                id: headerEntry
                Row {
                    x: 14
                    height: 28
                    spacing: 6
                    Text {
                        anchors.bottom: parent.bottom
                        text: slot.title
                        textFormat: Text.PlainText
                        font: Type.subheadline
                        color: Theme.ink3
                    }
                    Text {
                        anchors.bottom: parent.bottom
                        text: slot.count
                        textFormat: Text.PlainText
                        font.family: Type.figures
                        font.pixelSize: Type.subheadline.pixelSize
                        font.weight: Font.DemiBold
                        color: Theme.ink3
                    }
                }
            }
            Component {
                id: linkEntry
                AbstractButton {
                    objectName: "todayLink_" + slot.key
                    x: 14
                    width: slot.width - 28
                    height: 26
                    contentItem: Text {
                        text: slot.title
                        textFormat: Text.PlainText
                        font: Type.callout
                        color: Theme.ink3
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    onClicked: root.model.showAll(slot.sectionKey)
                }
            }
            Component {
                id: autoSentEntry
                Row {
                    x: 14
                    height: 26
                    spacing: 8
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: slot.title
                        textFormat: Text.PlainText
                        font: Type.subheadline
                        color: Theme.ink2
                    }
                    Tag { anchors.verticalCenter: parent.verticalCenter; text: slot.statusText; fg: Theme.ink2; bg: Theme.group }
                }
            }
            Component {
                id: emptyEntry
                Text {
                    objectName: "todayEmptyText"
                    width: slot.width
                    topPadding: 40
                    bottomPadding: 40
                    leftPadding: 20
                    rightPadding: 20
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: slot.title
                    textFormat: Text.PlainText
                    font: Type.body
                    color: Theme.ink3
                }
            }
        }

        NumberAnimation { id: scroll; target: list; property: "contentY"; duration: 220; easing.type: Easing.InOutQuad }
    }

    // Keeps a newly selected job's row in view, animated; nothing when no row has it.
    Connections {
        target: root.model
        function onSelectedChanged() {
            const index = root.model.list.rowOf(root.model.selected)
            if (index < 0)
                return
            const from = list.contentY
            list.positionViewAtIndex(index, ListView.Contain)
            const to = list.contentY
            if (from === to)
                return
            list.contentY = from
            scroll.to = to
            scroll.restart()
        }
    }
}
