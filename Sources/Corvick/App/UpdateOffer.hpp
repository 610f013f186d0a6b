// The sidebar's update card follows the update holder's offer.
#pragma once

namespace Corvick {

class SidebarModel;
class Updates;

// Shows the current offer at once and every later one (none empties the card).
void followUpdates(Updates &updates, SidebarModel &sidebar);

} // namespace Corvick
