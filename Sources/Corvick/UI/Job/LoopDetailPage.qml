// The full-window page of one job as the main window hosts it: the view-model comes from the
// shell, for the route's job, with no "Open full window".
import QtQuick
import Corvick.Job

JobPage {
    property var shell
    property string routeId

    model: shell.screenModel("loop", routeId)
    Component.onDestruction: shell.releaseScreenModel(model)
}
