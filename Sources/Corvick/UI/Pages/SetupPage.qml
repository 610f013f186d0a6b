// The setup flow as the main window shows it, at the demo step when one is forced.
import QtQuick
import Corvick.Setup

SetupScreen {
    property var shell
    property string demoStep

    model: shell.setupModel(demoStep)
    Component.onDestruction: shell.releaseScreenModel(model)
}
