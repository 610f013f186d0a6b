// What every setup page's view-model shares.
#include "Corvick/UI/Setup/SetupPage.hpp"

#include "Corvick/UI/Setup/SetupViewModel.hpp"

namespace Corvick::Setup {

SetupPage::SetupPage(SetupViewModel &flow)
    : QObject(&flow)
    , m_flow(flow)
{
}

bool SetupPage::replace(std::optional<QVariantList> &held, QVariantList list)
{
    if (held && *held == list)
        return false;
    held = std::move(list);
    return true;
}

} // namespace Corvick::Setup
