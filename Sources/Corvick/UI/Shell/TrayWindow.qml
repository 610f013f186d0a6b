// The tray item's window: what needs the owner now, a status footer and the way into Corvick.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit
import Corvick.Shell

Rectangle {
    id: root

    required property TrayModel tray
    // The approve buttons' "Edit" guide, made from the QML the tray names.
    readonly property Component approveEditGuide: tray.approveEditGuide.toString() === ""
                                                  ? null : Qt.createComponent(tray.approveEditGuide)

    // The most the window may take: the free area of the screen it opens on, so the footer stays
    // in view and the list scrolls.
    property real maxHeight: 704

    implicitWidth: 380
    // Summed here rather than read from the column, which lays out only before the next frame:
    // the window's size is known as soon as the cap is set, before it is placed.
    implicitHeight: header.height + scroll.height + footer.height + 2
    width: implicitWidth
    color: Theme.window

    // The buttons are the desktop's stock ones, in the theme's colours.
    ThemePalette { window: root.Window.window }

    component Caption: Text {
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 10
        color: Theme.ink3
    }

    Column {
        id: column
        width: parent.width

        Item {
            id: header
            width: parent.width
            height: 44
            Text { x: 14; anchors.verticalCenter: parent.verticalCenter; text: "Corvick"; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.ink }
            Caption { objectName: "draftCount"; anchors.right: parent.right; anchors.rightMargin: 14; anchors.verticalCenter: parent.verticalCenter; text: root.tray.draftLine }
        }
        Rectangle { width: parent.width; height: 1; color: Theme.line }

        ScrollView {
            id: scroll
            width: parent.width
            height: Math.min(list.implicitHeight + 28, Math.max(96, root.maxHeight - header.height - footer.height - 2))
            contentWidth: width
            Column {
                id: list
                x: 14; y: 14
                width: root.width - 28
                spacing: 12

                Chip { visible: root.tray.demo; text: "Demo · polling and sending off"; color: Theme.wait }
                Row {
                    visible: root.tray.lastError !== ""
                    width: parent.width
                    spacing: 6
                    SymbolIcon { objectName: "lastErrorSymbol"; width: 11; height: 11; y: 1; name: "exclamationmark.triangle.fill"; color: Theme.wait }
                    Caption { objectName: "lastError"; width: parent.width - 17; text: root.tray.lastError; color: Theme.wait }
                }

                Rectangle {
                    objectName: "priorityCard"
                    visible: root.tray.priority.id !== undefined
                    width: parent.width
                    height: visible ? priorityColumn.implicitHeight + 24 : 0
                    radius: 10
                    color: Qt.rgba(Theme.urgent.r, Theme.urgent.g, Theme.urgent.b, 0.07)
                    Column {
                        id: priorityColumn
                        x: 12; y: 12
                        width: parent.width - 24
                        spacing: 8
                        Row {
                            width: parent.width
                            spacing: 6
                            SymbolIcon { objectName: "prioritySymbol"; width: 12; height: 12; anchors.verticalCenter: parent.verticalCenter; name: "drop.fill"; color: Theme.urgent }
                            Text { width: parent.width - 18; text: root.tray.priority.title ?? ""; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.urgent }
                        }
                        Caption { width: parent.width; maximumLineCount: 3; text: root.tray.priority.line ?? "" }
                        Button { text: "Open job"; onClicked: root.tray.openJob(root.tray.priority.id) }
                    }
                }

                Repeater {
                    model: root.tray.scheduled
                    delegate: Column {
                        required property var modelData
                        width: list.width
                        spacing: 6
                        Caption { width: parent.width; text: modelData.line }
                        Text { visible: modelData.recipient !== undefined; text: modelData.recipient ?? ""; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.ink }
                        Button { visible: modelData.loopID !== undefined; text: "Change time / Send now"; onClicked: root.tray.openJob(modelData.loopID) }
                        Button { text: "Cancel"; onClicked: root.tray.cancelScheduled(modelData.id) }
                    }
                }

                SectionHeader { width: parent.width; title: "Ready for you" }
                Repeater {
                    model: root.tray.ready
                    delegate: Column {
                        required property var modelData
                        width: list.width
                        spacing: 10
                        Component.onCompleted: if (!modelData.fresh) root.tray.rowShown(modelData.id)
                        Row {
                            spacing: 8
                            Chip { text: modelData.chip; color: Theme.ink2 }
                            Text { text: modelData.contact; textFormat: Text.PlainText; font.pixelSize: 13; font.weight: Font.DemiBold; color: Theme.ink }
                        }
                        Caption { width: parent.width; text: modelData.title }
                        Row {
                            visible: !modelData.fresh
                            spacing: 6
                            SparkleLoader { size: 12; on: parent.visible }
                            Caption { text: "Checking latest…" }
                        }
                        Text {
                            id: readyBody
                            objectName: "readyBody_" + modelData.id
                            visible: modelData.body !== undefined
                            width: parent.width
                            maximumLineCount: 10
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            text: modelData.body ?? ""
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.ink
                        }
                        Caption { visible: modelData.from !== undefined; width: parent.width; text: modelData.from ?? "" }
                        // Why the last try to send it failed, as the job page's card says.
                        Text {
                            objectName: "readyError_" + modelData.id
                            visible: modelData.error !== undefined
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: modelData.error ?? ""
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.urgent
                        }
                        // The job page's approve button for the row's step, only for a draft shown
                        // whole here: what is approved is what the owner read. A longer one opens
                        // in its job.
                        Loader {
                            objectName: "readyApprove_" + modelData.id
                            visible: modelData.approve !== undefined && !readyBody.truncated
                            Component.onCompleted: {
                                if (modelData.approve !== undefined)
                                    setSource(root.tray.approveButton, {controller: modelData.approve, maxWidth: list.width,
                                                                         editGuide: root.approveEditGuide})
                            }
                        }
                        Button {
                            objectName: "readyOpen_" + modelData.id
                            visible: modelData.approve !== undefined && readyBody.truncated
                            text: "Open job"
                            onClicked: root.tray.openJob(modelData.id)
                        }
                        Rectangle { width: parent.width; height: 1; color: Theme.line }
                    }
                }

                SectionHeader { width: parent.width; title: "Waiting on you" }
                Repeater {
                    model: root.tray.waiting
                    delegate: Column {
                        required property var modelData
                        width: list.width
                        spacing: 6
                        Component.onCompleted: if (!modelData.fresh) root.tray.rowShown(modelData.id)
                        Text { width: parent.width; text: modelData.text; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 12; color: Theme.ink }
                        // The question the job waits on, answered here.
                        Loader {
                            objectName: "waitingQuestion_" + modelData.id
                            visible: modelData.question !== undefined
                            width: parent.width
                            Component.onCompleted: {
                                if (modelData.question !== undefined)
                                    setSource(root.tray.questionCard, {card: modelData.question, compact: true, width: list.width})
                            }
                        }
                        Button { text: "Open Corvick"; font.pixelSize: 10; onClicked: root.tray.openCorvick() }
                    }
                }
                Text { objectName: "nothing"; visible: root.tray.empty; topPadding: 20; bottomPadding: 20; text: "Nothing needs you."; color: Theme.ink3 }
            }
        }

        Rectangle { width: parent.width; height: 1; color: Theme.line }
        Item {
            id: footer
            width: parent.width
            height: 48
            Row {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                SymbolIcon { width: 8; height: 8; anchors.verticalCenter: parent.verticalCenter; name: "circle.fill"; color: Theme.ink3 }
                Caption { objectName: "status"; text: root.tray.status }
            }
            Button { objectName: "openCorvick"; anchors.right: parent.right; anchors.rightMargin: 12; anchors.verticalCenter: parent.verticalCenter; text: "Open Corvick"; onClicked: root.tray.openCorvick() }
        }
    }
}
