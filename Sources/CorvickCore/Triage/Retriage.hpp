// Forgetting what was triaged, so that the next check reads the recent past again.
#pragma once

#include "CorvickCore/Domain/Cursors.hpp"

namespace Corvick {

// Forgets the triaged conversations (only the "mail:" ones when `mailOnly`) and winds the
// collection cursors back: Mail always, Messages and the phone line too unless `mailOnly`.
// Work-app cursors, judged events and `initialized` are kept. Returns how many triaged
// conversations were forgotten.
qsizetype rewindCursorsForRetriage(Cursors &cursors, bool mailOnly);

} // namespace Corvick
