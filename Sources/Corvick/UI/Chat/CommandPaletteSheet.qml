// The palette as the main window presents it: a sheet over the window while the palette is open.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit
import Corvick.Chat

Item {
    id: root

    property var shell

    Loader {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 80
        active: ChatScreens.palette !== null
        sourceComponent: CommandPalette { model: ChatScreens.palette }
    }
}
