// The live brand glow, announced as work in progress.
import QtQuick
import Corvick.Kit

BrandGlowSurface {
    Accessible.role: Accessible.Animation
    Accessible.name: "Working"
}
