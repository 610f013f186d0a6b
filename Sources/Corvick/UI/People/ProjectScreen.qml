// A business's page: places with owners, tenants and open jobs; the playbook and its rule editor;
// the trust floors; the business's routines; and its voice.
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Routines
import Corvick.People

Rectangle {
    id: root

    required property ProjectViewModel model

    color: Theme.canvas
    implicitWidth: 1180
    implicitHeight: 800

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: page.implicitHeight + 48
        clip: true
        visible: root.model.found

        Column {
            id: page
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 20

            RowLayout {
                width: parent.width
                SymbolIcon { width: 24; height: 24; name: "building.2"; color: Theme.ink }
                Text {
                    objectName: "projectName"
                    Layout.fillWidth: true
                    text: root.model.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 26
                    font.weight: Font.Bold
                    color: Theme.ink
                }
                CKButton {
                    objectName: "projectHandOff"
                    text: "Hand off a task"
                    kind: ButtonLook.Primary
                    onClicked: root.model.handOff()
                }
            }

            Row {
                width: parent.width
                spacing: 24

                Column {
                    width: parent.width - rightColumn.width - 24
                    spacing: 12
                    SectionHeader { width: parent.width; title: "Places and open jobs" }
                    Panel {
                        width: parent.width
                        visible: root.model.places.length === 0
                        Text { text: "No places linked yet."; textFormat: Text.PlainText; font: Type.body; color: Theme.ink2 }
                    }
                    UniformGrid {
                        width: parent.width
                        minColumnWidth: 240
                        spacing: 16
                        Repeater {
                            model: root.model.places
                            Panel {
                                id: placeCard
                                required property var modelData
                                objectName: "projectPlace_" + modelData.id
                                Column {
                                    width: parent.width
                                    spacing: 10
                                    Row {
                                        spacing: 6
                                        SymbolIcon { width: 14; height: 14; name: "house"; color: Theme.ink }
                                        Text { text: placeCard.modelData.address; textFormat: Text.PlainText; font: Type.headline; color: Theme.ink }
                                    }
                                    Text {
                                        objectName: "projectOwners_" + placeCard.modelData.id
                                        width: parent.width
                                        wrapMode: Text.WordWrap
                                        text: "Owner: " + placeCard.modelData.owners
                                        textFormat: Text.PlainText
                                        font: Type.caption
                                        color: Theme.ink
                                    }
                                    Text {
                                        objectName: "projectTenants_" + placeCard.modelData.id
                                        width: parent.width
                                        wrapMode: Text.WordWrap
                                        text: "Tenant: " + placeCard.modelData.tenants
                                        textFormat: Text.PlainText
                                        font: Type.caption
                                        color: Theme.ink
                                    }
                                    Rectangle { width: parent.width; height: 1; color: Theme.line }
                                    Text {
                                        visible: placeCard.modelData.jobs.length === 0
                                        text: "No open jobs"
                                        textFormat: Text.PlainText
                                        font: Type.caption
                                        color: Theme.ink3
                                    }
                                    Repeater {
                                        model: placeCard.modelData.jobs
                                        AbstractButton {
                                            id: jobRow
                                            required property var modelData
                                            objectName: "projectJob_" + modelData.id
                                            width: placeCard.width - 28
                                            implicitHeight: jobColumn.implicitHeight
                                            onClicked: root.model.open(modelData.id)
                                            Drag.dragType: Drag.Automatic
                                            Drag.supportedActions: Qt.CopyAction
                                            Drag.mimeData: Kit.dragData("job", modelData.id)
                                            contentItem: Column {
                                                id: jobColumn
                                                spacing: 5
                                                Text { width: jobRow.width; text: jobRow.modelData.title; textFormat: Text.PlainText; elide: Text.ElideRight; font: Type.caption; color: Theme.ink }
                                                Chip { text: jobRow.modelData.state; color: Theme.ink2 }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                Column {
                    id: rightColumn
                    width: Math.max(320, Math.min(430, page.width * 0.36))
                    spacing: 12

                    SectionHeader { width: parent.width; title: "Playbook" }
                    Repeater {
                        model: root.model.rules
                        Panel {
                            id: ruleCard
                            required property var modelData
                            width: rightColumn.width
                            Column {
                                width: parent.width
                                spacing: 8
                                Row {
                                    spacing: 6
                                    SymbolIcon { width: 14; height: 14; name: ruleCard.modelData.hardFloor ? "lock.fill" : "book.closed"; color: Theme.ink }
                                    Text { width: ruleCard.width - 60; wrapMode: Text.WordWrap; text: ruleCard.modelData.action; textFormat: Text.PlainText; font: Type.body; color: Theme.ink }
                                }
                                Text { text: ruleCard.modelData.caption; textFormat: Text.PlainText; font: Type.caption; color: Theme.ink2 }
                                CKButton {
                                    objectName: "projectRuleEdit_" + ruleCard.modelData.id
                                    text: "Edit"
                                    enabled: !ruleCard.modelData.hardFloor
                                    onClicked: root.model.edit(ruleCard.modelData.id)
                                }
                            }
                        }
                    }

                    SectionHeader { width: parent.width; title: "Trust floors" }
                    Panel {
                        width: parent.width
                        Row {
                            spacing: 6
                            SymbolIcon { width: 12; height: 12; name: "lock.fill"; color: "orange" }
                            Text {
                                width: 330
                                wrapMode: Text.WordWrap
                                text: "Money, legal, lease and tenant notices, first contact and cold outreach always ask."
                                textFormat: Text.PlainText
                                font: Type.caption
                                color: "orange"
                            }
                        }
                    }

                    SectionHeader { width: parent.width; title: "Routines" }
                    Repeater {
                        model: root.model.routines
                        RoutineCard { width: rightColumn.width; cards: root.model.routines }
                    }

                    SectionHeader { width: parent.width; title: "Voice" }
                    Panel {
                        width: parent.width
                        Text {
                            objectName: "projectVoice"
                            width: parent.width
                            wrapMode: Text.WordWrap
                            text: root.model.voice
                            textFormat: Text.PlainText
                            font: Type.callout
                            color: Theme.ink
                        }
                    }
                }
            }
        }
    }

    Dialog {
        objectName: "projectRuleEditor"
        anchors.centerIn: parent
        width: 520
        modal: true
        visible: root.model.editingRule !== ""
        closePolicy: Popup.NoAutoClose
        background: Rectangle { color: Theme.canvas; radius: 12; border.color: Theme.line }
        contentItem: Column {
            spacing: 16
            Text { text: "Edit playbook rule"; textFormat: Text.PlainText; font: Type.headline; color: Theme.ink }
            // Three to eight lines tall; a longer rule scrolls inside.
            ScrollView {
                objectName: "projectRuleScroll"
                width: parent.width
                height: Math.max(3, Math.min(8, ruleField.lineCount)) * ruleMetrics.lineSpacing
                        + ruleField.topPadding + ruleField.bottomPadding
                TextArea {
                    id: ruleField
                    objectName: "projectRuleText"
                    placeholderText: "Rule"
                    Accessible.name: "Rule"
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    text: root.model.ruleText
                    onTextChanged: if (root.model.ruleText !== text) root.model.ruleText = text
                    background: Rectangle { radius: 6; color: Theme.controlBackground; border.color: Theme.line }
                }
            }
            FontMetrics { id: ruleMetrics; font: ruleField.font }
            Text {
                objectName: "projectRuleError"
                width: parent.width
                visible: root.model.error !== ""
                text: root.model.error
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font: Type.body
                color: "red"
            }
            RowLayout {
                width: parent.width
                CKButton { objectName: "projectRuleCancel"; text: "Cancel"; onClicked: root.model.cancel() }
                Item { Layout.fillWidth: true }
                CKButton { objectName: "projectRuleSave"; text: "Save"; onClicked: root.model.save() }
            }
        }
    }
}
