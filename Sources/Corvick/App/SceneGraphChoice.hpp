// Which scene graph draws the windows. Where OpenGL is a software rasteriser (a machine or a
// virtual display without a graphics driver), the OpenGL scene graph redraws the whole window for
// every change, an indicator's frame included, on the processor; the software scene graph redraws
// only what changed. What this buys: an idle window with a moving indicator costs a few percent of
// a core instead of most of one.
#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

namespace Corvick::SceneGraphChoice {

// Whether the renderer an OpenGL context reports (GL_RENDERER) draws on the processor; no
// renderer (no context could be made) counts as one.
[[nodiscard]] bool isSoftwareRasteriser(const std::optional<QByteArray> &renderer);

// Whether an X server with these extensions can give its clients only OpenGL drawn on the
// processor: without DRI3 or DRI2 (through which Mesa's graphics drivers reach the card) or NV-GLX
// (NVIDIA's driver), the only OpenGL there is Mesa's software rasteriser. Virtual and remote
// displays (Xvfb, VNC servers) are such servers.
[[nodiscard]] bool x11OffersOnlySoftwareOpenGL(const QList<QByteArray> &extensions);

// Before the first Qt Quick window: the software scene graph where OpenGL draws on the processor,
// unless the environment chose a scene graph or a graphics interface itself. On an X server that
// offers only software OpenGL this is known from its extensions; elsewhere it asks OpenGL once,
// which loads the graphics driver (over 100 ms for Mesa's software rasteriser).
void choose();

} // namespace Corvick::SceneGraphChoice
