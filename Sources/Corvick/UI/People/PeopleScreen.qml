// The People screen: search, four filter menus and "Clear", the sortable table beside the page of
// the selected row, the empty states and the summary. Every rule comes from the view-model.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.People

Rectangle {
    id: root

    required property PeopleViewModel model
    // Widths of the five columns (Name, Role · business, Open jobs, Last contact, Channels) for the
    // table's width: they fill it, and below their least widths the table scrolls sideways.
    readonly property var columnWidths: root.model.columnWidths(table.width)
    onColumnWidthsChanged: table.forceLayout()

    color: Theme.window
    implicitWidth: 1180
    implicitHeight: 760

    Component.onCompleted: root.model.shown()

    component FilterMenu: ComboBox {
        required property var choices
        required property string value
        signal chosen(string tag)
        model: choices
        textRole: "label"
        valueRole: "tag"
        implicitWidth: 170
        currentIndex: Math.max(0, indexOfValue(value))
        onActivated: (index) => chosen(valueAt(index))
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 10

        TextField {
            objectName: "peopleSearch"
            Layout.fillWidth: true
            placeholderText: "Search people"
            Accessible.name: "Search people"
            text: root.model.text
            onTextEdited: root.model.text = text
        }

        // The menus and "Clear" on one line where they fit, else on the next (beside the side chat),
        // never past the screen's edge.
        Flow {
            Layout.fillWidth: true
            spacing: 8
            FilterMenu {
                objectName: "peopleBusiness"
                choices: root.model.businessChoices
                value: root.model.business
                onChosen: (tag) => root.model.business = tag
            }
            FilterMenu {
                objectName: "peopleRole"
                choices: root.model.roleChoices
                value: root.model.role
                onChosen: (tag) => root.model.role = tag
            }
            FilterMenu {
                objectName: "peopleChannel"
                choices: root.model.channelChoices
                value: root.model.channel
                onChosen: (tag) => root.model.channel = tag
            }
            FilterMenu {
                objectName: "peopleOpenJobs"
                choices: root.model.openJobsChoices
                value: root.model.openJobs
                onChosen: (tag) => root.model.openJobs = tag
            }
            CKButton {
                objectName: "peopleClear"
                text: "Clear"
                kind: ButtonLook.Ghost
                onClicked: root.model.clear()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            SplitView {
                id: split
                anchors.fill: parent
                visible: !root.model.empty
                orientation: Qt.Horizontal

                // The table takes the room the person's page leaves.
                Card {
                    objectName: "peopleTableCard"
                    implicitWidth: 0
                    implicitHeight: 0
                    // The table keeps 400 where the page beside it keeps its least; in less room
                    // (beside the side chat) the table gives way, scrolling its columns sideways,
                    // so the person's page is never cut at the window's edge.
                    SplitView.minimumWidth: Math.max(160, Math.min(400, split.width - detail.SplitView.minimumWidth - 6))
                    SplitView.preferredWidth: 640
                    SplitView.fillWidth: true
                    radius: 12

                    HorizontalHeaderView {
                        id: header
                        syncView: table
                        width: table.width
                        clip: true
                        delegate: Item {
                            id: headerCell
                            required property int column
                            required property string display
                            implicitHeight: 28
                            AbstractButton {
                                objectName: "peopleHeader_" + headerCell.column
                                anchors.fill: parent
                                // Within its column: a narrow column shortens its title, never draws
                                // it over the next one.
                                contentItem: Text {
                                    objectName: "peopleHeaderText_" + headerCell.column
                                    text: headerCell.display
                                    textFormat: Text.PlainText
                                    font: Type.headline
                                    color: Theme.ink2
                                    verticalAlignment: Text.AlignVCenter
                                    leftPadding: 8
                                    rightPadding: 4
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                                background: Rectangle { color: Theme.group }
                                onClicked: root.model.sortBy(headerCell.column)
                            }
                        }
                    }

                    TableView {
                        id: table
                        objectName: "peopleTable"
                        anchors.top: header.bottom
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        clip: true
                        model: root.model.rows
                        columnWidthProvider: (column) => root.columnWidths[column]
                        rowHeightProvider: () => 40
                        // Shown for good while the columns are wider than the table: the last ones
                        // are then reached by it.
                        ScrollBar.horizontal: ScrollBar {
                            objectName: "peopleTableScroll"
                            policy: table.contentWidth > table.width + 0.5 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                        }
                        delegate: Rectangle {
                            id: cell
                            required property int row
                            required property int column
                            required property string display
                            required property string rowID
                            required property bool known
                            required property string topJobTitle
                            objectName: "peopleCell_" + row + "_" + column
                            color: row === root.model.selectedRow ? Theme.selected : "transparent"

                            Drag.dragType: Drag.Automatic
                            Drag.supportedActions: Qt.CopyAction
                            Drag.mimeData: Kit.dragData("person", rowID)
                            Drag.active: press.drag.active
                            Item { id: dragProxy }

                            MouseArea {
                                id: press
                                objectName: "peopleRow_" + cell.rowID + "_" + cell.column
                                anchors.fill: parent
                                hoverEnabled: cell.column === 2
                                drag.target: dragProxy
                                onClicked: root.model.selectRow(cell.row)
                            }
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                x: 8
                                width: cell.width - 16
                                spacing: 1
                                // The role and business line takes a second line before it shortens.
                                Text {
                                    objectName: "peopleCellText_" + cell.row + "_" + cell.column
                                    width: parent.width
                                    text: cell.display
                                    textFormat: Text.PlainText
                                    font.family: cell.column === 2 ? Type.figures : Type.body.family
                                    font.pixelSize: cell.column === 3 || cell.column === 1 ? Type.caption.pixelSize : Type.body.pixelSize
                                    color: Theme.ink
                                    wrapMode: cell.column === 1 ? Text.Wrap : Text.NoWrap
                                    maximumLineCount: cell.column === 1 ? 2 : 1
                                    elide: Text.ElideRight
                                }
                                Text {
                                    width: parent.width
                                    visible: (cell.column === 0 && !cell.known) || (cell.column === 2 && cell.topJobTitle !== "")
                                    text: cell.column === 0 ? "Seen in conversations" : cell.topJobTitle
                                    textFormat: Text.PlainText
                                    font: Type.caption
                                    color: Theme.ink3
                                    elide: Text.ElideRight
                                }
                            }
                            ToolTip.visible: cell.column === 2 && press.containsMouse
                            ToolTip.text: cell.topJobTitle !== "" ? cell.topJobTitle : "No open jobs"
                        }
                    }
                }

                Rectangle {
                    id: detail
                    objectName: "peopleDetail"
                    // 340, and down to 240 where the table would have less than its least 160.
                    SplitView.minimumWidth: Math.max(240, Math.min(340, split.width - 160 - 6))
                    // 400 where the table keeps its least 400 beside it (and the 6 of the Basic
                    // style's handle), down to 340 where it cannot.
                    SplitView.preferredWidth: Math.max(SplitView.minimumWidth, Math.min(400, split.width - 400 - 6))
                    SplitView.fillHeight: true
                    color: Theme.canvas

                    Loader {
                        anchors.fill: parent
                        active: root.model.detailKind === "person"
                        sourceComponent: PersonPage { model: root.model.person }
                    }
                    Loader {
                        anchors.fill: parent
                        active: root.model.detailKind === "seen" && root.model.seen !== null
                        sourceComponent: SeenPersonPage { model: root.model.seen }
                    }
                    Column {
                        objectName: "peoplePlaceholder"
                        visible: root.model.detailKind === "none"
                        anchors.centerIn: parent
                        spacing: 8
                        SymbolIcon { width: 28; height: 28; name: "person.crop.circle"; color: Theme.ink3; anchors.horizontalCenter: parent.horizontalCenter }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: "Select a person"
                            textFormat: Text.PlainText
                            font: Type.headline
                            color: Theme.ink2
                        }
                    }
                }
            }

            Rectangle {
                anchors.fill: parent
                visible: root.model.empty
                color: Theme.canvas
                radius: 12
                Column {
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 40, 420)
                    spacing: 8
                    SymbolIcon { width: 32; height: 32; name: "person.2"; color: Theme.ink3; anchors.horizontalCenter: parent.horizontalCenter }
                    Text {
                        objectName: "peopleEmptyTitle"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: root.model.emptyTitle
                        textFormat: Text.PlainText
                        font: Type.headline
                        color: Theme.ink
                    }
                    Text {
                        objectName: "peopleEmptyMessage"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: root.model.emptyMessage
                        textFormat: Text.PlainText
                        font: Type.body
                        color: Theme.ink3
                    }
                }
            }
        }

        Text {
            objectName: "peopleSummary"
            text: root.model.summary
            textFormat: Text.PlainText
            font: Type.caption
            color: Theme.ink3
        }
    }
}
