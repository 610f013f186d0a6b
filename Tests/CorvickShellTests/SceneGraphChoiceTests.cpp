// Which OpenGL renderers draw on the processor, so the windows take the software scene graph.
#include "Corvick/App/SceneGraphChoice.hpp"

#include <gtest/gtest.h>

namespace SceneGraphChoiceTestsFile {
namespace {

using namespace Corvick;

TEST(SceneGraphChoice, SoftwareOnlyWhereOpenGLDrawsOnTheProcessor)
{
    const struct
    {
        std::optional<QByteArray> renderer;
        bool software;
    } cases[] = {
        {QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)"), true},
        {QByteArray("softpipe"), true},
        {QByteArray("Mesa X11 swrast"), true},
        {QByteArray("Software Rasterizer"), true},
        {QByteArray("GDI Generic"), true},
        {std::nullopt, true},
        {QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"), false},
        {QByteArray("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)"), false},
        {QByteArray("NVIDIA GeForce GTX 1650/PCIe/SSE2"), false},
        {QByteArray("virgl (Intel(R) UHD Graphics)"), false},
    };
    for (const auto &row : cases)
        EXPECT_EQ(SceneGraphChoice::isSoftwareRasteriser(row.renderer), row.software)
            << row.renderer.value_or("no context").constData();
}

TEST(SceneGraphChoice, AnXServerWithoutAGraphicsDriverOffersOnlySoftwareOpenGL)
{
    const struct
    {
        QList<QByteArray> extensions;
        bool software;
    } cases[] = {
        // Xvfb and VNC servers: GLX, drawn by Mesa on the processor.
        {{"GLX", "RANDR", "MIT-SHM"}, true},      {{}, true},
        {{"GLX", "DRI3", "Present"}, false},      {{"GLX", "DRI2"}, false},
        {{"GLX", "NV-GLX", "NV-CONTROL"}, false},
    };
    for (const auto &row : cases)
        EXPECT_EQ(SceneGraphChoice::x11OffersOnlySoftwareOpenGL(row.extensions), row.software)
            << row.extensions.join(' ').constData();
}

} // namespace
} // namespace SceneGraphChoiceTestsFile
