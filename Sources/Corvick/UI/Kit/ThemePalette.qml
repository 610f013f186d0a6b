// The theme's colours for a window's stock controls (pickers, the menus they open, tooltips). They
// paint with the window's palette, which follows the desktop's: under a dark theme on a light
// desktop palette they stayed light. A picker's menu takes its palette from the window, not from
// the item that opens it, so the colours go on the window itself.
import QtQuick
import Corvick.Kit

QtObject {
    id: root

    // The window whose controls follow the theme.
    property var window: null

    // Taken when the window is set, not bound: every colour written below changes the palette,
    // which would otherwise evaluate this again.
    property QtObject colors: null
    onWindowChanged: colors = window ? window.palette : null

    property list<QtObject> bindings: [
        Binding { target: root.colors; property: "window"; value: Theme.canvas },
        Binding { target: root.colors; property: "windowText"; value: Theme.ink },
        Binding { target: root.colors; property: "base"; value: Theme.canvas },
        Binding { target: root.colors; property: "alternateBase"; value: Theme.group },
        Binding { target: root.colors; property: "text"; value: Theme.ink },
        Binding { target: root.colors; property: "button"; value: Theme.group },
        Binding { target: root.colors; property: "buttonText"; value: Theme.ink },
        Binding { target: root.colors; property: "light"; value: Theme.selected },
        Binding { target: root.colors; property: "midlight"; value: Theme.line2 },
        Binding { target: root.colors; property: "mid"; value: Theme.line },
        Binding { target: root.colors; property: "dark"; value: Theme.ink3 },
        // Selected text: the desktop's accent laid thin over the canvas, under the ink as it is, so
        // a selection reads (ink on the primary fill drew a solid dark block). The stock pickers
        // draw their highlighted row on `light` in this text colour: a light colour here left
        // that row white on grey.
        Binding { target: root.colors; property: "highlight"; value: Qt.tint(Theme.canvas, Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.4)) },
        Binding { target: root.colors; property: "highlightedText"; value: Theme.ink },
        Binding { target: root.colors; property: "placeholderText"; value: Theme.ink3 },
        Binding { target: root.colors; property: "toolTipBase"; value: Theme.canvas },
        Binding { target: root.colors; property: "toolTipText"; value: Theme.ink }
    ]
}
