// The Routines screen as the main window hosts it.
import QtQuick
import Corvick.Routines

RoutinesScreen {
    property var shell
    property string routeId

    model: shell.screenModel("routines", routeId)
    Component.onDestruction: shell.releaseScreenModel(model)
}
