// The command palette, as a sheet over the window while it is open. A popup opens only in a
// window, so the sheet follows the flag a turn later, once the view is in one: a launch straight
// into the palette asks before that.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit
import Corvick.Shell

Item {
    id: root

    required property MainWindowModel shell

    anchors.fill: parent

    readonly property bool paletteShown: root.shell.palette && root.shell.paletteScreen.toString() !== ""
                                         && root.Window.window !== null
    onPaletteShownChanged: Qt.callLater(root.followPalette)
    Component.onCompleted: Qt.callLater(root.followPalette)
    function followPalette() {
        if (root.paletteShown && !paletteSheet.opened)
            paletteSheet.open()
        else if (!root.paletteShown && paletteSheet.visible)
            paletteSheet.close()
    }

    Popup {
        id: paletteSheet
        objectName: "paletteSheet"
        modal: true
        x: Math.round((root.width - width) / 2)
        y: 80
        padding: 0
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // The palette takes the keyboard as it opens, from whatever had it (the side chat's
        // field included): what the owner types goes to its line, and Escape closes it.
        focus: true
        onOpened: {
            if (sheetContent.item !== null && sheetContent.item.focusField !== undefined)
                sheetContent.item.focusField()
        }
        onClosed: root.shell.palette = false
        background: Rectangle { color: Theme.canvas; radius: 12; border.color: Theme.line }
        contentItem: Loader {
            id: sheetContent
            objectName: "paletteScreen"
            active: root.shell.palette
            source: root.shell.paletteScreen
        }
    }
}
