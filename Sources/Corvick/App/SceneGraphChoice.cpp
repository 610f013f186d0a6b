// Choosing the software scene graph where OpenGL draws on the processor.
#include "Corvick/App/SceneGraphChoice.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace Corvick::SceneGraphChoice {

namespace {

// The renderer of an OpenGL context made on the window system, if one can be made.
std::optional<QByteArray> openGLRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface))
        return std::nullopt;
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    std::optional<QByteArray> renderer = name ? std::optional<QByteArray>(QByteArray(name)) : std::nullopt;
    context.doneCurrent();
    return renderer;
}

} // namespace

bool isSoftwareRasteriser(const std::optional<QByteArray> &renderer)
{
    if (!renderer)
        return true;
    // Mesa's rasterisers (llvmpipe, softpipe, the older swrast, "Software Rasterizer") and the
    // Windows-style GDI one; a graphics driver names its chip.
    const QByteArray name = renderer->toLower();
    for (const char *word : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "gdi generic"})
        if (name.contains(word))
            return true;
    return false;
}

void choose()
{
    for (const char *variable : {"QT_QUICK_BACKEND", "QSG_RHI_BACKEND"})
        if (!qEnvironmentVariableIsEmpty(variable))
            return;
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::OpenGL)
        return;
    if (isSoftwareRasteriser(openGLRenderer()))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace Corvick::SceneGraphChoice
