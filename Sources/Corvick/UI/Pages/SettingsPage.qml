// Settings as the main window hosts it, with the work-apps panel.
import QtQuick
import Corvick.Settings
import Corvick.WorkApps

SettingsScreen {
    id: root
    property var shell
    property string routeId

    model: shell.screenModel("settings", routeId)
    workAppsComponent: model.workApps ? workAppsPanel : null
    Component.onDestruction: shell.releaseScreenModel(model)

    Component {
        id: workAppsPanel
        WorkAppsPanel { model: root.model.workApps }
    }
}
