// The live brand glow, announced as work in progress; a still one is the emblem alone.
import QtQuick
import Corvick.Kit

BrandGlowSurface {
    Accessible.role: still ? Accessible.Graphic : Accessible.Animation
    Accessible.name: still ? "Corvick" : "Working"
}
