// The fields the job record carries over, by name and type, from the earlier design's flag
// (`Loop` and `Legacy::Flag`): their JSON form and the time tests on them, written once for both.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QDateTime>
#include <QJsonObject>

namespace Corvick::FlagLayer {

// Writes every shared field but `proposals`, whose element type differs between the two records.
template <typename R> void write(const R &r, QJsonObject &object)
{
    using Json::putOptional;
    object.insert(QStringLiteral("id"), r.id);
    object.insert(QStringLiteral("source"), toWord(r.source));
    object.insert(QStringLiteral("contact"), r.contact);
    object.insert(QStringLiteral("handle"), r.handle);
    object.insert(QStringLiteral("isGroup"), r.isGroup);
    object.insert(QStringLiteral("openURL"), r.openURL);
    object.insert(QStringLiteral("title"), r.title);
    object.insert(QStringLiteral("why"), r.why);
    object.insert(QStringLiteral("reply"), r.reply);
    object.insert(QStringLiteral("urgency"), toWord(r.urgency));
    object.insert(QStringLiteral("lastInboundAt"), Fmt::dateValue(r.lastInboundAt));
    object.insert(QStringLiteral("lastMessage"), r.lastMessage);
    object.insert(QStringLiteral("createdAt"), Fmt::dateValue(r.createdAt));
    object.insert(QStringLiteral("updatedAt"), Fmt::dateValue(r.updatedAt));
    object.insert(QStringLiteral("status"), toWord(r.status));
    putOptional(object, QStringLiteral("line"), r.line);
    Fmt::putDate(object, QStringLiteral("snoozedUntil"), r.snoozedUntil);
    Fmt::putDate(object, QStringLiteral("lastNotifiedAt"), r.lastNotifiedAt);
    putOptional(object, QStringLiteral("resolvedReason"), r.resolvedReason);
    putOptional(object, QStringLiteral("category"), r.category);
    putOptional(object, QStringLiteral("lineId"), r.lineId);
    putOptional(object, QStringLiteral("transcript"), r.transcript);
    putOptional(object, QStringLiteral("agentTask"), r.agentTask);
    putOptional(object, QStringLiteral("agentState"), r.agentState);
    putOptional(object, QStringLiteral("agentRunner"), r.agentRunner);
    putOptional(object, QStringLiteral("agentOutput"), r.agentOutput);
    Fmt::putDate(object, QStringLiteral("sentAt"), r.sentAt);
    putOptional(object, QStringLiteral("sendStatus"), r.sendStatus);
    Fmt::putDate(object, QStringLiteral("startsAt"), r.startsAt);
    Fmt::putDate(object, QStringLiteral("endsAt"), r.endsAt);
    Fmt::putDate(object, QStringLiteral("visibleFrom"), r.visibleFrom);
}

// Reads every shared field but `proposals`; throws Json::JsonError like the other readers.
template <typename R, typename StatusFromWord> void read(R &r, const QJsonObject &object, StatusFromWord statusFromWord)
{
    using namespace Json;
    r.id = requireString(object, u"id");
    r.source = requireSource(object, u"source");
    r.contact = requireString(object, u"contact");
    r.handle = requireString(object, u"handle");
    r.line = optionalString(object, u"line");
    r.isGroup = requireBool(object, u"isGroup");
    r.openURL = requireString(object, u"openURL");
    r.title = requireString(object, u"title");
    r.why = requireString(object, u"why");
    r.reply = requireString(object, u"reply");
    r.urgency = requireEnum<decltype(r.urgency)>(object, u"urgency", urgencyFromWord);
    r.lastInboundAt = Fmt::requireDate(object, u"lastInboundAt");
    r.lastMessage = requireString(object, u"lastMessage");
    r.createdAt = Fmt::requireDate(object, u"createdAt");
    r.updatedAt = Fmt::requireDate(object, u"updatedAt");
    r.status = requireEnum<decltype(r.status)>(object, u"status", statusFromWord);
    r.snoozedUntil = Fmt::optionalDate(object, u"snoozedUntil");
    r.lastNotifiedAt = Fmt::optionalDate(object, u"lastNotifiedAt");
    r.resolvedReason = optionalString(object, u"resolvedReason");
    r.category = optionalString(object, u"category");
    r.lineId = optionalString(object, u"lineId");
    r.transcript = optionalString(object, u"transcript");
    r.agentTask = optionalString(object, u"agentTask");
    r.agentState = optionalString(object, u"agentState");
    r.agentRunner = optionalString(object, u"agentRunner");
    r.agentOutput = optionalString(object, u"agentOutput");
    r.sentAt = Fmt::optionalDate(object, u"sentAt");
    r.sendStatus = optionalString(object, u"sendStatus");
    r.startsAt = Fmt::optionalDate(object, u"startsAt");
    r.endsAt = Fmt::optionalDate(object, u"endsAt");
    r.visibleFrom = Fmt::optionalDate(object, u"visibleFrom");
}

// Out of sight until `visibleFrom`; an absent value counts as the most distant past.
template <typename R> [[nodiscard]] bool isVisible(const R &r, const QDateTime &now)
{
    return !r.visibleFrom || *r.visibleFrom <= now;
}

// Open, visible and not snoozed past `now` (a snooze ending exactly now is over).
template <typename R> [[nodiscard]] bool isOpen(const R &r, const QDateTime &now)
{
    return r.status == decltype(r.status)::open && isVisible(r, now) && (!r.snoozedUntil || *r.snoozedUntil <= now);
}

// Open and snoozed until later; visibility is not consulted.
template <typename R> [[nodiscard]] bool isSnoozed(const R &r, const QDateTime &now)
{
    return r.status == decltype(r.status)::open && r.snoozedUntil && *r.snoozedUntil > now;
}

// One-to-one Messages conversations, and phone-line ones whose line is known, can send by themselves.
template <typename R> [[nodiscard]] bool canSend(const R &r)
{
    return !r.isGroup && (r.source == Source::imessage || (r.source == Source::quo && r.lineId.has_value()));
}

} // namespace Corvick::FlagLayer
