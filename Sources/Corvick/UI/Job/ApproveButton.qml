// The approve button of one step: the scheduled row, copy and open, sent, sending, or the ready
// row with its countdown and the send-later menu. The main and "Send now" buttons take no keyboard
// focus, so no key can press them: the keyboard arms through the controller only.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Job

Column {
    id: root

    required property ApproveButtonController controller
    // The guide button titled "Edit" of a scheduled send waiting for the owner.
    property Component editGuide: null
    // The widest the scheduled row may be; narrower, its buttons wrap onto more lines.
    property real maxWidth: Infinity

    spacing: 4

    // The desktop's Reduce Motion takes the countdown bar away.
    Binding {
        target: root.controller
        property: "reduceMotion"
        value: Theme.reduceMotion
    }

    // Scheduled.
    Column {
        visible: root.controller.display === ApproveButtonController.Scheduled
        spacing: 4
        Text {
            objectName: "approveScheduleLine"
            text: root.controller.scheduleLine
            textFormat: Text.PlainText
            font: Type.caption
            color: Theme.ink2
        }
        Flow {
            id: scheduledButtons
            // The buttons' width on one line, so the row never takes its width from its parent.
            readonly property real oneLine: {
                let width = 0
                let count = 0
                for (const item of [changeTime, sendNow, editGuideLoader, cancelSchedule]) {
                    if (item.visible && item.implicitWidth > 0) {
                        width += item.implicitWidth
                        ++count
                    }
                }
                return width + Math.max(0, count - 1) * spacing
            }
            width: Math.min(oneLine, root.maxWidth)
            spacing: 4
            CKButton {
                id: changeTime
                objectName: "approveChangeTime"
                visible: root.controller.canChangeTime
                kind: ButtonLook.Ghost
                focusPolicy: Qt.TabFocus
                text: "Change time"
                onClicked: changeMenu.open()
                Menu {
                    id: changeMenu
                    y: changeTime.height
                    MenuItem {
                        text: "Pick a time…"
                        onTriggered: root.controller.changeTime(text)
                    }
                    Instantiator {
                        model: root.controller.presetLabels
                        delegate: MenuItem {
                            required property string modelData
                            text: modelData
                            onTriggered: root.controller.changeTime(modelData)
                        }
                        onObjectAdded: (index, object) => changeMenu.insertItem(index + 1, object)
                        onObjectRemoved: (index, object) => changeMenu.removeItem(object)
                    }
                }
            }
            CKButton {
                id: sendNow
                objectName: "approveSendNow"
                kind: ButtonLook.Ghost
                focusPolicy: Qt.NoFocus
                text: root.controller.sendNowLabel
                enabled: !root.controller.working
                onClicked: root.controller.sendNow()
            }
            Loader {
                id: editGuideLoader
                active: root.controller.showEditGuide && root.editGuide !== null
                sourceComponent: root.editGuide
                // The guide of this button's job, over its actions, titled "Edit".
                onLoaded: {
                    item.actions = root.controller.actions
                    item.loopID = Qt.binding(() => root.controller.loopId)
                    item.title = "Edit"
                }
            }
            Binding {
                target: editGuideLoader.item
                property: "stepID"
                value: root.controller.stepId
                when: editGuideLoader.item !== null
            }
            CKButton {
                id: cancelSchedule
                objectName: "approveCancelSchedule"
                kind: ButtonLook.Ghost
                text: "Cancel"
                onClicked: root.controller.cancelSchedule()
            }
        }
    }

    // Copy and open.
    Column {
        visible: root.controller.display === ApproveButtonController.CopyOpen
        spacing: 4
        CKButton {
            objectName: "approveCopyOpen"
            kind: ButtonLook.Primary
            focusPolicy: Qt.NoFocus
            text: root.controller.copyLabel
            enabled: root.controller.copyEnabled
            onClicked: root.controller.copyAndOpen()
        }
        Text {
            text: "Corvick copies it; you post it."
            textFormat: Text.PlainText
            font: Type.caption
            color: Theme.ink3
        }
    }

    // Sent.
    Rectangle {
        objectName: "approveSentPill"
        visible: root.controller.display === ApproveButtonController.Sent
        implicitWidth: sentRow.implicitWidth + 26
        implicitHeight: 32
        radius: 9
        color: Theme.agentSoft
        Row {
            id: sentRow
            anchors.centerIn: parent
            spacing: 6
            SymbolIcon { width: 14; height: 14; name: "checkmark.circle.fill"; color: Theme.agentInk; anchors.verticalCenter: parent.verticalCenter }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Sent · accepted"
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.agentInk
            }
        }
    }

    // Sending.
    Row {
        visible: root.controller.display === ApproveButtonController.Sending
        spacing: 7
        SparkleLoader { style: SparkleLoader.Turn; size: 14; color: Theme.agent; on: parent.visible }
        Text {
            text: "Sending…"
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.ink2
        }
    }

    // Ready.
    Column {
        id: ready
        visible: root.controller.display === ApproveButtonController.Ready
        spacing: 3
        Row {
            spacing: 8
            CKButton {
                id: main
                objectName: "approveMain"
                kind: root.controller.armed ? ButtonLook.Armed : ButtonLook.Primary
                // No focus: Space and Return never press it.
                focusPolicy: Qt.NoFocus
                enabled: root.controller.mainEnabled
                // As wide as its widest label and the key hint, whatever it shows now: arming
                // keeps it where the pointer that armed it is, for the confirming click.
                implicitWidth: {
                    let widest = 0
                    for (const text of root.controller.mainLabels)
                        widest = Math.max(widest, labelMetrics.advanceWidth(text))
                    return Math.max(128, Math.ceil(widest) + 7 + hintMetrics.advanceWidth("A") + leftPadding + rightPadding)
                }
                FontMetrics { id: labelMetrics; font: Type.headline }
                FontMetrics { id: hintMetrics; font.pixelSize: 11 }
                onClicked: root.controller.press()
                contentItem: Row {
                    spacing: 7
                    Text {
                        id: label
                        objectName: "approveMainLabel"
                        text: root.controller.mainLabel
                        textFormat: Text.PlainText
                        font: Type.headline
                        color: main.look.text
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        id: hint
                        visible: root.controller.showKeyHint
                        text: "A"
                        textFormat: Text.PlainText
                        font.pixelSize: 11
                        opacity: 0.55
                        color: main.look.text
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
            // "Send later", and in its place while armed "Cancel": one slot as wide as the wider,
            // so the row keeps its width and the main button its place.
            Item {
                implicitWidth: Math.max(later.implicitWidth, cancelArm.implicitWidth)
                implicitHeight: Math.max(later.implicitHeight, cancelArm.implicitHeight)
                CKButton {
                    id: later
                    objectName: "approveLater"
                    visible: !root.controller.armed
                    width: parent.width
                    kind: ButtonLook.Secondary
                    text: root.controller.compact ? "" : "Send later"
                    icon.name: ""
                    enabled: root.controller.laterEnabled
                    ToolTip.text: "Send later"
                    ToolTip.visible: hovered
                    onClicked: laterMenu.open()
                    SymbolIcon {
                        visible: root.controller.compact
                        anchors.centerIn: parent
                        width: 14; height: 14; name: "clock"; color: later.look.text
                    }
                    Menu {
                        id: laterMenu
                        objectName: "approveLaterMenu"
                        y: later.height
                        Instantiator {
                            model: root.controller.laterOptions
                            delegate: MenuItem {
                                required property var modelData
                                objectName: "approveLater_" + modelData.kind
                                text: modelData.label
                                onTriggered: root.controller.chooseLater(modelData.label)
                            }
                            onObjectAdded: (index, object) => laterMenu.insertItem(index, object)
                            onObjectRemoved: (index, object) => laterMenu.removeItem(object)
                        }
                    }
                }
                CKButton {
                    id: cancelArm
                    objectName: "approveCancelArm"
                    visible: root.controller.armed
                    width: parent.width
                    kind: ButtonLook.Ghost
                    text: "Cancel"
                    onClicked: root.controller.cancelArm()
                }
            }
        }
        // Its room stays while the main button's press would arm to schedule, so the press that
        // arms grows the card by nothing and the confirming click finds the button where it was.
        Text {
            objectName: "approveArmedSchedule"
            visible: root.controller.armedScheduleRoom
            opacity: root.controller.armedScheduleLine !== "" ? 1 : 0
            text: root.controller.armedScheduleLine !== "" ? root.controller.armedScheduleLine : " "
            textFormat: Text.PlainText
            font: Type.caption
            color: Theme.ink2
        }
        // The countdown bar takes no room of its own: it is drawn in the gap under the buttons,
        // so arming grows nothing and moves no button (a card grown by it moved up).
        Item {
            width: ready.width
            height: 0
            Rectangle {
                objectName: "approveCountdown"
                visible: root.controller.countdownBarShown
                y: -1
                height: 2
                radius: 1
                width: parent.width * root.controller.countdownFraction
                color: Theme.urgent
            }
        }
    }

    Text {
        objectName: "approveError"
        visible: root.controller.error !== ""
        text: root.controller.error
        textFormat: Text.PlainText
        font: Type.caption
        color: "#d70015"
        wrapMode: Text.Wrap
        width: Math.min(implicitWidth, 420)
    }

    // The time picker.
    Popup {
        objectName: "approvePicker"
        visible: root.controller.pickingTime
        // Holding the keyboard while open, so Escape closes the picker alone and is not the job
        // page's Back.
        focus: true
        onClosed: root.controller.pickingTime = false
        // Kept inside the window, moved up over the button where the room below runs out, so
        // "Choose time" is always in reach of the pointer.
        margins: 8
        padding: 12
        Column {
            spacing: 10
            Text { text: "Send at"; textFormat: Text.PlainText; font: Type.headline; color: Theme.ink }
            DateTimeField { model: root.controller.picker }
            CKButton {
                objectName: "approveChooseTime"
                kind: ButtonLook.Primary
                text: "Choose time"
                onClicked: root.controller.chooseTime()
            }
        }
    }

    // The demo drawing of the send-later menu.
    Popup {
        objectName: "approveDemoMenu"
        visible: root.controller.demoScheduleMenu
        closePolicy: Popup.NoAutoClose
        // Below the whole button, never over its own lines; kept inside the window.
        y: root.implicitHeight + 6
        margins: 8
        padding: 16
        Column {
            spacing: 12
            Text { text: "Send later"; textFormat: Text.PlainText; font: Type.headline; color: Theme.ink }
            Repeater {
                model: root.controller.presetLabels
                Text { required property string modelData; text: modelData; textFormat: Text.PlainText; font: Type.body; color: Theme.ink }
            }
            Text { text: "Pick a time…"; textFormat: Text.PlainText; font: Type.body; color: Theme.ink }
        }
    }
}
