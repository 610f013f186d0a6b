// The People screen as the main window hosts it, for the people route and for a person's route
// (which selects that person).
import QtQuick
import Corvick.People

PeopleScreen {
    property var shell
    property string routeId

    model: shell.screenModel(routeId === "" ? "people" : "person", routeId)
    Component.onDestruction: shell.releaseScreenModel(model)
}
