// The brand emblem: decoration only, so screen readers skip it.
import QtQuick
import Corvick.Kit

BrandEmblemSurface {
    Accessible.ignored: true
}
