// The fictional people the demo records share, written once: the preview dataset and both demo
// fixtures must name the same owner of 22 Oak Ave, and the featured tenant and the holding reply
// appear both in the embedded scenario and in the installer.
#pragma once

#include <QString>

namespace Corvick::DemoPeople {

// Owner of 22 Oak Ave in the preview dataset; the property owner both fixtures look up by name.
inline QString oakOwnerName()
{
    return QStringLiteral("Helen Marsh");
}
// That owner's number when a fixture has to create the person itself.
inline QString oakOwnerPhone()
{
    return QStringLiteral("+15550100140");
}
// The featured person: tenant of place 4 and a handyman customer.
inline QString featuredID()
{
    return QStringLiteral("tamsel");
}
inline QString featuredName()
{
    return QStringLiteral("Mara Tamsel");
}
inline QString featuredPhone()
{
    return QStringLiteral("+15550100123");
}
inline QString featuredEmail()
{
    return QStringLiteral("mara.tamsel@example.com");
}
// The owner of the business, in the configured Slack workspace.
inline QString ownerFullName()
{
    return QStringLiteral("Dana Whitfield");
}
// The reply to the garage-door vendor that waits on the first draft.
inline QString holdingReply()
{
    return QStringLiteral("Thanks Rick, appreciate the quick estimate. It's with Helen now. I'll confirm by tomorrow "
                          "noon so we can keep Monday.");
}
// The documentation domain every demo address lives in.
inline QString mailDomain()
{
    return QStringLiteral("example.com");
}

} // namespace Corvick::DemoPeople
