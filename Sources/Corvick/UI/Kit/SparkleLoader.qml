// The four-pointed sparkle that breathes while an agent works and turns while something is sent.
// With Reduce Motion it only fades between 55 % and 100 %.
import QtQuick
import Corvick.Kit

Item {
    id: root

    enum Style { Breathe, Turn }
    property int style: SparkleLoader.Breathe
    property real size: 16
    property color color: Theme.agent
    // Set once when first shown; the breathing runs towards it.
    property bool on: false
    // 0 at rest, 1 at the top of a breath.
    property real breath: 0
    property real turnAngle: 0
    property real turnScale: 1
    property real fade: 1
    readonly property bool moving: visible && on
    readonly property bool breathing: moving && !Theme.reduceMotion && style === SparkleLoader.Breathe
    readonly property bool turning: moving && !Theme.reduceMotion && style === SparkleLoader.Turn

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Accessible.role: Accessible.Animation
    Accessible.name: style === SparkleLoader.Turn ? "Sending" : "Working"
    Component.onCompleted: on = true

    Shadow {
        objectName: "glow"
        visible: root.breathing
        anchors.centerIn: sparkle
        width: root.size + 2 * blur
        height: root.size + 2 * blur
        blur: 4
        shape: Shadow.Sparkle
        color: Qt.rgba(root.color.r, root.color.g, root.color.b, 0.45)
        opacity: root.breath
        scale: sparkle.scale
    }
    SparkleMark {
        id: sparkle
        objectName: "sparkle"
        anchors.fill: parent
        color: root.color
        rotation: root.turning ? root.turnAngle : 0
        scale: root.breathing ? 0.78 + 0.22 * root.breath : (root.turning ? root.turnScale : 1)
        opacity: Theme.reduceMotion ? root.fade : (root.breathing ? 0.7 + 0.3 * root.breath : 1)
    }

    SequentialAnimation {
        running: root.breathing
        loops: Animation.Infinite
        NumberAnimation { target: root; property: "breath"; from: 0; to: 1; duration: 800; easing.type: Easing.InOutQuad }
        NumberAnimation { target: root; property: "breath"; from: 1; to: 0; duration: 800; easing.type: Easing.InOutQuad }
    }
    SequentialAnimation {
        running: root.turning
        loops: Animation.Infinite
        ParallelAnimation {
            NumberAnimation { target: root; property: "turnAngle"; from: 0; to: 45; duration: 800; easing.type: Easing.InOutCubic }
            NumberAnimation { target: root; property: "turnScale"; from: 1; to: 0.7; duration: 800; easing.type: Easing.InOutCubic }
        }
        ParallelAnimation {
            NumberAnimation { target: root; property: "turnAngle"; to: 90; duration: 800; easing.type: Easing.InOutCubic }
            NumberAnimation { target: root; property: "turnScale"; to: 1; duration: 800; easing.type: Easing.InOutCubic }
        }
        PauseAnimation { duration: 200 }
    }
    SequentialAnimation {
        running: root.moving && Theme.reduceMotion
        loops: Animation.Infinite
        NumberAnimation { target: root; property: "fade"; from: 1; to: 0.55; duration: 1200; easing.type: Easing.InOutQuad }
        NumberAnimation { target: root; property: "fade"; from: 0.55; to: 1; duration: 1200; easing.type: Easing.InOutQuad }
    }
}
