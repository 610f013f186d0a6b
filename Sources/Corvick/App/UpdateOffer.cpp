// The sidebar's update card follows the update holder's offer.
#include "Corvick/App/UpdateOffer.hpp"

#include "Corvick/UI/Shell/SidebarModel.hpp"
#include "Corvick/Updates/Updates.hpp"

namespace Corvick {

void followUpdates(Updates &updates, SidebarModel &sidebar)
{
    const auto show = [&updates, &sidebar] {
        const std::optional<ReleaseInfo> &offer = updates.offer();
        sidebar.setUpdateOffer(offer ? offer->version : QString(), offer ? offer->url : QString());
    };
    QObject::connect(&updates, &Updates::offerChanged, &sidebar, show);
    show();
}

} // namespace Corvick
