// A business's page as the main window hosts it (empty when no business has the route's id).
import QtQuick
import Corvick.People

ProjectScreen {
    property var shell
    property string routeId

    model: shell.screenModel("project", routeId)
    Component.onDestruction: shell.releaseScreenModel(model)
}
