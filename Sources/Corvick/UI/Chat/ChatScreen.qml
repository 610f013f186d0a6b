// The chat panel as the main window hosts it (the chat route and the side chat).
import QtQuick
import Corvick.Kit
import Corvick.Chat

Item {
    id: root

    // Given by the shell to every hosted screen.
    property var shell
    property string routeId

    Loader {
        anchors.fill: parent
        active: ChatScreens.panel !== null
        sourceComponent: ChatPanel { model: ChatScreens.panel }
    }
}
