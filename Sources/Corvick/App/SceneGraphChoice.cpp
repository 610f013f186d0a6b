// Choosing the software scene graph where OpenGL draws on the processor.
#include "Corvick/App/SceneGraphChoice.hpp"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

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

// The extensions of those named that the X server has; nothing when the windows are not on X11.
std::optional<QList<QByteArray>> x11Extensions(const QList<QByteArray> &names)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return std::nullopt;
    xcb_connection_t *connection = x11->connection();
    std::vector<xcb_query_extension_cookie_t> cookies;
    for (const QByteArray &name : names)
        cookies.push_back(xcb_query_extension(connection, uint16_t(name.size()), name.constData()));
    QList<QByteArray> present;
    for (qsizetype i = 0; i < names.size(); ++i) {
        xcb_query_extension_reply_t *reply = xcb_query_extension_reply(connection, cookies[size_t(i)], nullptr);
        if (reply && reply->present)
            present.append(names[i]);
        std::free(reply);
    }
    return present;
}

const QList<QByteArray> kDriverExtensions{"DRI3", "DRI2", "NV-GLX"};

} // namespace

bool x11OffersOnlySoftwareOpenGL(const QList<QByteArray> &extensions)
{
    for (const QByteArray &driver : kDriverExtensions)
        if (extensions.contains(driver))
            return false;
    return true;
}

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
    const std::optional<QList<QByteArray>> x11 = x11Extensions(kDriverExtensions);
    if ((x11 && x11OffersOnlySoftwareOpenGL(*x11)) || isSoftwareRasteriser(openGLRenderer()))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace Corvick::SceneGraphChoice
