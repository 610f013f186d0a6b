// Settings as the main window hosts it.
import QtQuick
import Corvick.Settings

SettingsScreen {
    property var shell
    property string routeId

    model: shell.screenModel("settings", routeId)
    Component.onDestruction: shell.releaseScreenModel(model)
}
