#include "CorvickCore/Gateway/SendRoute.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <array>

namespace Corvick {

namespace {
constexpr std::array<const char16_t *, 5> routeWords{u"quo", u"messages", u"gmail", u"mailCompose", u"openInApp"};
}

QString toWord(SendRoute route)
{
    return Words::word(routeWords, route);
}

std::optional<SendRoute> sendRouteFromWord(QStringView word)
{
    return Words::find<SendRoute>(routeWords, word);
}

SendRoute routeOf(const SendRequest &request)
{
    const Step &step = request.step;
    if (traits(step.channel).answeredInItsApp)
        return SendRoute::openInApp;
    if (request.action == u"draft")
        return SendRoute::mailCompose;
    if (step.channel == Channel::email)
        return SendRoute::gmail;
    if (step.sender == u"imessage")
        return SendRoute::messages;
    return SendRoute::quo;
}

QList<PolicyKit::ProvenanceEntry> provenanceOf(const SendRequest &request)
{
    using PolicyKit::ProvenanceSource;
    if (request.sourceProvenance)
        return *request.sourceProvenance;
    const Step &step = request.step;
    PolicyKit::ProvenanceEntry entry;
    if (step.conversationID) {
        entry.source = step.channel == Channel::email ? ProvenanceSource::Email : ProvenanceSource::Message;
        entry.ref = *step.conversationID;
    } else {
        entry.source = step.runID ? ProvenanceSource::ToolOutput : ProvenanceSource::UserWords;
        entry.ref = step.id;
    }
    return {entry};
}

} // namespace Corvick
