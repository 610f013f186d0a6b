// The repeat schedule under an active or paused routine: a collapsible group with the frequency,
// the weekdays or the day of the month, the time (hour and minute), "Save schedule", the next
// occurrence and the failure sentence.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Routines

Column {
    id: root

    required property ScheduleEditorViewModel editor
    property bool expanded: false

    spacing: 8
    visible: root.editor.stored
    // Loaded from the stored routine each time the editor comes on screen.
    Component.onCompleted: root.editor.load()

    AbstractButton {
        objectName: "scheduleToggle_" + root.editor.routineID
        implicitHeight: 24
        implicitWidth: toggleRow.implicitWidth
        onClicked: root.expanded = !root.expanded
        contentItem: Row {
            id: toggleRow
            spacing: 4
            SymbolIcon { width: 10; height: 10; name: root.expanded ? "chevron.up" : "chevron.right"; color: Theme.ink2; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Repeat schedule"; textFormat: Text.PlainText; font: Type.body; color: Theme.ink; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    Column {
        visible: root.expanded
        spacing: 8
        leftPadding: 8

        ComboBox {
            objectName: "scheduleFrequency_" + root.editor.routineID
            Accessible.name: "Repeat"
            model: [{ tag: "daily", label: "Daily" }, { tag: "weekly", label: "Weekly" }, { tag: "monthly", label: "Monthly" }]
            textRole: "label"
            valueRole: "tag"
            currentIndex: Math.max(0, indexOfValue(root.editor.frequency))
            onActivated: (index) => root.editor.frequency = valueAt(index)
        }
        Row {
            visible: root.editor.frequency === "weekly"
            spacing: 4
            Repeater {
                model: root.editor.weekdays
                Button {
                    required property var modelData
                    objectName: "scheduleDay_" + root.editor.routineID + "_" + modelData.number
                    text: modelData.name
                    checkable: true
                    checked: modelData.on
                    onClicked: root.editor.toggleDay(modelData.number)
                }
            }
        }
        Row {
            visible: root.editor.frequency === "monthly"
            spacing: 8
            Text { text: root.editor.dayLabel; textFormat: Text.PlainText; font: Type.body; color: Theme.ink; anchors.verticalCenter: parent.verticalCenter }
            SpinBox {
                objectName: "scheduleMonthDay_" + root.editor.routineID
                from: 1
                to: 31
                value: root.editor.day
                onValueModified: root.editor.day = value
            }
        }
        Row {
            spacing: 6
            Text { text: "At"; textFormat: Text.PlainText; font: Type.body; color: Theme.ink; anchors.verticalCenter: parent.verticalCenter }
            SpinBox {
                objectName: "scheduleHour_" + root.editor.routineID
                from: 0
                to: 23
                value: root.editor.hour
                onValueModified: root.editor.hour = value
            }
            SpinBox {
                objectName: "scheduleMinute_" + root.editor.routineID
                from: 0
                to: 59
                value: root.editor.minute
                textFromValue: (value) => (value < 10 ? "0" : "") + value
                onValueModified: root.editor.minute = value
            }
        }
        CKButton {
            objectName: "scheduleSave_" + root.editor.routineID
            text: "Save schedule"
            onClicked: root.editor.save()
        }
    }

    Text {
        objectName: "scheduleNext_" + root.editor.routineID
        visible: root.expanded && root.editor.nextLine !== ""
        text: root.editor.nextLine
        textFormat: Text.PlainText
        font: Type.caption
        color: Theme.ink3
    }
    Text {
        objectName: "scheduleError_" + root.editor.routineID
        visible: root.expanded && root.editor.error !== ""
        text: root.editor.error
        textFormat: Text.PlainText
        font: Type.caption
        color: Theme.urgent
    }
}
