// The job page embedded in another screen (Today's detail region): one view-model from the shell
// for the pane's whole life, given each job in turn, with "Open full window".
import QtQuick
import Corvick.Job

JobPage {
    id: pane

    property var shell
    // The job shown; "" shows an empty pane.
    property string jobID
    // The host's own time for the times it shows beside the pane; the pane's follow it.
    property var timesAsOf

    objectName: "jobPane"
    model: shell.screenModel("loop", "")
    Component.onDestruction: shell.releaseScreenModel(model)

    Binding { target: pane.model; property: "loopId"; value: pane.jobID }
    Binding { target: pane.model; property: "hasOpenFull"; value: true }
    Binding { target: pane.model; property: "timesAsOf"; value: pane.timesAsOf; when: pane.timesAsOf !== undefined }
}
