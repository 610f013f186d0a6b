// A piece of the main window that needs the stock controls (a button with a tooltip, the palette's
// popup, the sparkle's shape): made once `held` clears. The window holds these until its first
// frame is drawn, so that frame's QML imports QtQuick alone and the controls' modules load after
// it, with the hosted screens (which need them too); a view made unheld makes them at once.
import QtQuick
import Corvick.Shell

Loader {
    id: loader

    // While true nothing is made.
    property bool held: false
    // The piece's QML file, and the values it is made with.
    property url piece
    property var values: ({})

    Component.onCompleted: make()
    // Released: made on a later turn, after the screen shown (see HeldPieces).
    onHeldChanged: if (!held) HeldPieces.add(loader)
    function make() {
        if (!held && !item)
            setSource(piece, values)
    }
}
