// The Today screen as the main window hosts it: the view-model comes from the shell.
import QtQuick
import Corvick.Today

TodayScreen {
    property var shell
    property string routeId

    model: shell.screenModel("today", routeId)
    sourceCardScreen: "qrc:/qt/qml/Corvick/Setup/SourceSetupCard.qml"
    Component.onDestruction: shell.releaseScreenModel(model)
}
