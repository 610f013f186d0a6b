// The palette as the main window presents it: the sheet's content while the palette is open. The
// model is handed over once, not bound, so the palette never reads a model that is going away.
import QtQuick
import Corvick.Kit
import Corvick.Chat

Item {
    id: root

    implicitWidth: loader.implicitWidth
    implicitHeight: loader.implicitHeight

    Loader {
        id: loader
        anchors.fill: parent
        active: false
        Component.onCompleted: {
            if (ChatScreens.palette !== null) {
                setSource("CommandPalette.qml", { model: ChatScreens.palette })
                active = true
            }
        }
    }
    Connections {
        target: ChatScreens
        function onPaletteChanged() { if (ChatScreens.palette === null) loader.active = false }
    }
}
