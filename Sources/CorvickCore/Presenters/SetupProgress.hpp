// Where the owner stands in setup, as the main window reads and moves it.
#pragma once

#include "CorvickCore/Domain/SetupState.hpp"

#include <optional>

namespace Corvick {

class Store;

namespace SetupProgress {

// False with demo data; otherwise true until setup is completed, and again while a step is stored.
[[nodiscard]] bool needsSetup(Store &store);
// Stores the step (none clears it) and saves. False for a read-only store or a failed save, which
// puts the previous step back.
bool setSetupStep(Store &store, std::optional<SetupStep> step);
// Records setup as complete: the first completion date stays (now when there was none), the
// stored step is cleared, and the store saves. False for a read-only store or a failed save, which
// puts both fields back.
bool completeSetup(Store &store);

} // namespace SetupProgress

} // namespace Corvick
