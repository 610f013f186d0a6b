// The palette as the main window presents it: the sheet's content while the palette is open. The
// model is handed over once, not bound, so the palette never reads a model that is going away;
// the sheet may appear just before the application has made the model.
import QtQuick
import Corvick.Kit
import Corvick.Chat

Item {
    id: root

    function load() {
        if (ChatScreens.palette === null) {
            loader.active = false
        } else if (!loader.active) {
            loader.setSource("CommandPalette.qml", { model: ChatScreens.palette })
            loader.active = true
        }
    }

    // The keyboard goes to the palette's line (the sheet calls this once it is shown).
    function focusField() {
        if (loader.item !== null)
            loader.item.focusField()
    }

    implicitWidth: loader.implicitWidth
    implicitHeight: loader.implicitHeight
    Component.onCompleted: load()

    Loader {
        id: loader
        anchors.fill: parent
        active: false
    }
    Connections {
        target: ChatScreens
        function onPaletteChanged() { root.load() }
    }
}
