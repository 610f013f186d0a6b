// A date-and-time field: the day with previous and next buttons, then the hour and the minute.
// In time-only mode the day is left out. Every rule is the model's.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit

Row {
    id: root

    required property DateTimeFieldModel model

    spacing: 8

    Row {
        visible: !root.model.timeOnly
        spacing: 4
        anchors.verticalCenter: parent.verticalCenter
        IconButton {
            objectName: "dateTimeFieldEarlier"
            symbol: "chevron.left"
            help: "Previous day"
            enabled: root.model.canGoBack
            onClicked: root.model.addDays(-1)
        }
        Text {
            objectName: "dateTimeFieldDate"
            anchors.verticalCenter: parent.verticalCenter
            width: 120
            horizontalAlignment: Text.AlignHCenter
            text: root.model.dateText
            textFormat: Text.PlainText
            font: Type.body
            color: Theme.ink
        }
        IconButton {
            objectName: "dateTimeFieldLater"
            symbol: "chevron.right"
            help: "Next day"
            onClicked: root.model.addDays(1)
        }
    }
    SpinBox {
        objectName: "dateTimeFieldHour"
        anchors.verticalCenter: parent.verticalCenter
        from: 0
        to: 23
        value: root.model.hour
        editable: true
        onValueModified: root.model.hour = value
    }
    SpinBox {
        objectName: "dateTimeFieldMinute"
        anchors.verticalCenter: parent.verticalCenter
        from: 0
        to: 59
        value: root.model.minute
        editable: true
        textFromValue: function(value) { return (value < 10 ? "0" : "") + value }
        onValueModified: root.model.minute = value
    }
    Text {
        objectName: "dateTimeFieldTime"
        anchors.verticalCenter: parent.verticalCenter
        text: root.model.timeText
        textFormat: Text.PlainText
        font: Type.callout
        color: Theme.ink3
    }
}
