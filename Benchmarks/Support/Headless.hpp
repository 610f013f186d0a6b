// The benchmarks draw nothing a person looks at: without a platform named they use the offscreen
// one, so they run on a machine without a display as the tests do.
#pragma once

#include <QtGlobal>

namespace CorvickBench {

// Call before the application object is made.
inline void useOffscreenUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace CorvickBench
