// The font engines the window's first frame lays its text out in, loaded on the main thread while
// it waits for the store. Making the sidebar's text finds the default family at each of its sizes
// and weights: a fontconfig match and a FreeType face for each, about 8 ms of building the window.
// Qt keeps font engines per thread, so only the main thread's own loading helps it, and the main
// thread has that time to spare while the store opens on its own thread (see StoreOpening).
#pragma once

class QObject;

namespace Corvick {

// Queues the loading on the main thread's event queue, one font a turn, so the QML loader's
// requests to the main thread, queued meanwhile, are served between them. `context` ends the
// loading early if it goes.
void warmUpShellText(QObject *context);

} // namespace Corvick
