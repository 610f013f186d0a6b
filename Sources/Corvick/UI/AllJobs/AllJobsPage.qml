// The All jobs screen as the main window hosts it: the view-model comes from the shell.
import QtQuick
import Corvick.AllJobs

AllJobsScreen {
    property var shell
    property string routeId

    model: shell.screenModel("loops", routeId)
    Component.onDestruction: shell.releaseScreenModel(model)
}
