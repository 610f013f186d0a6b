// The All jobs page: search, four filter menus and "Clear", the Today chip, the sortable table of
// jobs and the footer with "Open selected". Every rule comes from the view-model.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.AllJobs

Rectangle {
    id: root

    required property AllJobsViewModel model
    // Widths of the six columns (Job, Person, Project, State, Source, Updated) filling the table.
    readonly property var columnWidths: root.model.columnWidths(table.width)

    color: Theme.window
    implicitWidth: 1000
    implicitHeight: 640

    component FilterMenu: ComboBox {
        required property var choices
        required property string value
        signal chosen(string tag)
        model: choices
        textRole: "label"
        valueRole: "tag"
        implicitWidth: 150
        currentIndex: Math.max(0, indexOfValue(value))
        onActivated: (index) => chosen(valueAt(index))
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            TextField {
                objectName: "allJobsSearch"
                Layout.fillWidth: true
                placeholderText: "Search jobs"
                Accessible.name: "Search jobs"
                text: root.model.text
                onTextEdited: root.model.text = text
            }
            FilterMenu {
                objectName: "allJobsPerson"
                choices: root.model.personChoices
                value: root.model.person
                onChosen: (tag) => root.model.person = tag
            }
            FilterMenu {
                objectName: "allJobsProject"
                choices: root.model.projectChoices
                value: root.model.project
                onChosen: (tag) => root.model.project = tag
            }
            FilterMenu {
                objectName: "allJobsState"
                choices: root.model.stateChoices
                value: root.model.state
                onChosen: (tag) => root.model.state = tag
            }
            FilterMenu {
                objectName: "allJobsSource"
                choices: root.model.sourceChoices
                value: root.model.source
                onChosen: (tag) => root.model.source = tag
            }
            CKButton {
                objectName: "allJobsClear"
                text: "Clear"
                onClicked: root.model.clear()
            }
        }

        Chip {
            objectName: "allJobsChip"
            visible: root.model.chipText !== ""
            text: root.model.chipText
            color: Theme.ink2
        }

        Card {
            // Sized by the layout, not by what it holds.
            implicitWidth: 0
            implicitHeight: 0
            Layout.fillWidth: true
            Layout.fillHeight: true
            radius: 12

            HorizontalHeaderView {
                id: header
                objectName: "allJobsHeader"
                syncView: table
                width: table.width
                clip: true
                delegate: Item {
                    id: headerCell
                    required property int column
                    required property string display
                    implicitHeight: 28
                    AbstractButton {
                        objectName: "allJobsHeader_" + headerCell.column
                        anchors.fill: parent
                        contentItem: Text {
                            text: headerCell.display
                            textFormat: Text.PlainText
                            font: Type.headline
                            color: Theme.ink2
                            verticalAlignment: Text.AlignVCenter
                            leftPadding: 8
                        }
                        background: Rectangle { color: Theme.group }
                        onClicked: root.model.sortBy(headerCell.column)
                    }
                }
            }

            TableView {
                id: table
                objectName: "allJobsTable"
                anchors.top: header.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                clip: true
                model: root.model.rows
                columnWidthProvider: (column) => root.columnWidths[column]
                rowHeightProvider: () => 30
                ScrollBar.horizontal: ScrollBar { objectName: "allJobsTableScroll"; policy: ScrollBar.AsNeeded }
                delegate: Rectangle {
                    id: cell
                    required property int row
                    required property int column
                    required property string display
                    required property string jobID
                    required property string sourceSymbol
                    objectName: "allJobsCell_" + row + "_" + column
                    color: row === root.model.selectedRow ? Theme.selected : "transparent"

                    Drag.dragType: Drag.Automatic
                    Drag.supportedActions: Qt.CopyAction
                    Drag.mimeData: Kit.dragData("job", jobID)
                    Drag.active: press.drag.active
                    Item { id: dragProxy }

                    MouseArea {
                        id: press
                        anchors.fill: parent
                        drag.target: dragProxy
                        // A click or a double click only selects.
                        onClicked: root.model.selectRow(cell.row)
                    }
                    AbstractButton {
                        objectName: "allJobsOpen_" + cell.jobID
                        visible: cell.column === 0
                        anchors.fill: parent
                        contentItem: Text {
                            text: cell.display
                            textFormat: Text.PlainText
                            font: Type.body
                            color: Theme.ink
                            elide: Text.ElideRight
                            verticalAlignment: Text.AlignVCenter
                            leftPadding: 8
                        }
                        onClicked: root.model.open(cell.jobID)
                    }
                    Chip {
                        visible: cell.column === 3
                        anchors.verticalCenter: parent.verticalCenter
                        x: 8
                        text: cell.column === 3 ? cell.display : ""
                        color: Theme.ink2
                    }
                    Row {
                        visible: cell.column !== 0 && cell.column !== 3
                        anchors.verticalCenter: parent.verticalCenter
                        x: 8
                        spacing: 4
                        SymbolIcon {
                            visible: cell.column === 4
                            width: 13
                            height: 13
                            name: cell.sourceSymbol
                            color: Theme.ink2
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            width: cell.width - 16 - (cell.column === 4 ? 17 : 0)
                            text: cell.display
                            textFormat: Text.PlainText
                            font.family: cell.column === 5 ? Type.figures : Type.body.family
                            font.pixelSize: cell.column === 5 ? Type.caption.pixelSize : Type.body.pixelSize
                            color: cell.column === 2 ? Theme.ink2 : Theme.ink
                            elide: Text.ElideRight
                        }
                    }
                }
            }

            Column {
                objectName: "allJobsEmpty"
                visible: root.model.empty
                anchors.centerIn: parent
                spacing: 8
                SymbolIcon { width: 28; height: 28; name: "magnifyingglass"; color: Theme.ink3; anchors.horizontalCenter: parent.horizontalCenter }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "No matching jobs"
                    textFormat: Text.PlainText
                    font: Type.headline
                    color: Theme.ink
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Try another search or clear the filters."
                    textFormat: Text.PlainText
                    font: Type.body
                    color: Theme.ink3
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "allJobsCount"
                text: root.model.footer
                textFormat: Text.PlainText
                font: Type.caption
                color: Theme.ink3
            }
            Item { Layout.fillWidth: true }
            CKButton {
                objectName: "allJobsOpenSelected"
                text: "Open selected"
                enabled: root.model.canOpenSelected
                onClicked: root.model.openSelected()
            }
        }
    }
}
