// The back button: in the card, back one page; in the setup flow run again from Settings, back to
// Settings.
import QtQuick
import QtQuick.Controls.Basic
import Corvick.Kit
import Corvick.Shell

CKButton {
    required property MainWindowModel shell
    required property bool setup

    kind: ButtonLook.Ghost
    symbol: "chevron.left"
    text: setup ? "Settings" : shell.backLabel
    ToolTip.text: "Back (Ctrl+[)"
    ToolTip.visible: hovered
    onClicked: setup ? shell.setupBack() : shell.goBack()
}
