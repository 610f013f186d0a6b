// Which scene graph draws the windows. Where OpenGL is a software rasteriser (a machine or a
// virtual display without a graphics driver), the OpenGL scene graph redraws the whole window for
// every change, an indicator's frame included, on the processor; the software scene graph redraws
// only what changed. What this buys: an idle window with a moving indicator costs a few percent of
// a core instead of most of one.
#pragma once

#include <QByteArray>
#include <optional>

namespace Corvick::SceneGraphChoice {

// Whether the renderer an OpenGL context reports (GL_RENDERER) draws on the processor; no
// renderer (no context could be made) counts as one.
[[nodiscard]] bool isSoftwareRasteriser(const std::optional<QByteArray> &renderer);

// Before the first Qt Quick window: the software scene graph where OpenGL draws on the processor,
// unless the environment chose a scene graph or a graphics interface itself. Asks OpenGL once.
void choose();

} // namespace Corvick::SceneGraphChoice
