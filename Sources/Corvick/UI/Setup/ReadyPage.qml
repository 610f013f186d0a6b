// The Ready page: the headline, the four sources' status cards, and the notes, agents and
// notifications summaries in one row under them.
import QtQuick
import QtQuick.Layouts
import Corvick.Kit
import Corvick.Setup

ColumnLayout {
    id: root

    required property ReadyViewModel model

    spacing: 16
    Text { objectName: "readyHeadline"; Layout.fillWidth: true; text: root.model.readyHeadline; font.pixelSize: 17; color: Theme.ink; wrapMode: Text.Wrap }
    // The four sources' status cards, then the notes, agents and notifications summaries.
    CardGrid {
        objectName: "readyStatusGrid"
        Layout.fillWidth: true
        minColumnWidth: 260
        Repeater {
            model: root.model.readyCards.slice(0, 4)
            delegate: StatusCard {
                required property var modelData
                required property int index
                objectName: "readyCard" + index
                Layout.fillWidth: true
                Layout.fillHeight: true
                title: modelData.title
                detail: modelData.detail
                ready: modelData.ready
            }
        }
    }
    // One row where the three fit; in a narrow window they wrap rather than squeezing their words
    // to a letter a line.
    CardGrid {
        objectName: "readySummaryRow"
        Layout.fillWidth: true
        minColumnWidth: 180
        Repeater {
            model: root.model.readyCards.slice(4)
            delegate: StatusCard {
                required property var modelData
                required property int index
                objectName: "readyCard" + (index + 4)
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                Layout.fillHeight: true
                title: modelData.title
                detail: modelData.detail
                ready: modelData.ready
            }
        }
    }
}
