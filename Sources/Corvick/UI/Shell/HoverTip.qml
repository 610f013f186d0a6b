// The tooltip of a plain button (Corvick.Kit's PlainButton) while the pointer rests on it: the
// button's `tip`, shown beside the item this fills.
import QtQuick
import QtQuick.Controls.Basic

Item {
    required property Item button

    anchors.fill: parent
    ToolTip.text: button.tip
    ToolTip.visible: button.hovered && button.tip !== ""
}
