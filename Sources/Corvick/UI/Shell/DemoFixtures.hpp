// What the demo start-up needs of the demo dataset: its fixed names and its installers.
#pragma once

#include <QString>

#include <functional>

namespace Corvick {

class Store;

// The demo dataset's fixed names and installers, as far as the demo data provides them.
struct DemoFixtures
{
    QString faucetLoopID;
    QString invoiceLoopID;
    QString featuredTenantID;
    QString featuredTenantFirstName;
    QString thirdDraftFirstName;
    std::function<void(Store &)> installScheduledPreview;
    std::function<void()> installChatDemo;
    std::function<void()> installVoiceDemo;
    std::function<void()> installUpdateDemo;
};

} // namespace Corvick
