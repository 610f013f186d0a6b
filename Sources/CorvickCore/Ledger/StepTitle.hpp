// The one-line name every screen and every system-written step uses for a step.
#pragma once

#include "CorvickCore/Domain/Step.hpp"

#include <QString>

namespace Corvick::StepPresentation {

// The step's own title when it has one (an empty one included); a draft not put off to later is
// named by its channel and recipient; otherwise its subject, or its kind's word capitalised.
[[nodiscard]] QString title(const Step &step);

} // namespace Corvick::StepPresentation
