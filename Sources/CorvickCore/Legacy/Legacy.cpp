// The records of the earlier flag-based design: JSON form and the tests defined on them.
#include "CorvickCore/Legacy/Legacy.hpp"

#include "CorvickCore/Domain/FlagLayer.hpp"
#include "CorvickCore/Domain/StepStatus.hpp"
#include "CorvickCore/Support/Coding.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick::Legacy {

using Json::optionalString;
using Json::requireString;

bool Proposal::isWaiting() const
{
    const StepStatus word = stepStatusFromWord(status);
    return word == StepStatus::pending || word == StepStatus::failed;
}

Channel Proposal::channel() const
{
    return kind == u"email" ? Channel::email : Channel::text;
}

bool Proposal::validRecipient(const Proposal &proposal)
{
    Step step;
    step.channel = proposal.channel();
    step.to = proposal.to;
    return Step::validRecipient(step);
}

QJsonObject Proposal::toJson() const
{
    QJsonObject object{{"id", id},     {"kind", kind}, {"to", to}, {"subject", subject},
                       {"body", body}, {"why", why},   {"by", by}, {"status", status}};
    Json::putOptional(object, QStringLiteral("error"), error);
    Json::putOptional(object, QStringLiteral("flagID"), flagID);
    Json::putOptional(object, QStringLiteral("runID"), runID);
    Fmt::putDate(object, QStringLiteral("createdAt"), createdAt);
    Fmt::putDate(object, QStringLiteral("decidedAt"), decidedAt);
    return object;
}

Proposal Proposal::fromJson(const QJsonObject &object)
{
    Proposal proposal;
    proposal.id = requireString(object, u"id");
    proposal.kind = requireString(object, u"kind");
    proposal.to = requireString(object, u"to");
    proposal.subject = requireString(object, u"subject");
    proposal.body = requireString(object, u"body");
    proposal.why = requireString(object, u"why");
    proposal.by = requireString(object, u"by");
    proposal.status = requireString(object, u"status");
    proposal.error = optionalString(object, u"error");
    proposal.flagID = optionalString(object, u"flagID");
    proposal.runID = optionalString(object, u"runID");
    proposal.createdAt = Fmt::optionalDate(object, u"createdAt");
    proposal.decidedAt = Fmt::optionalDate(object, u"decidedAt");
    return proposal;
}

bool Flag::isVisible(const QDateTime &now) const
{
    return FlagLayer::isVisible(*this, now);
}

bool Flag::isOpen(const QDateTime &now) const
{
    return FlagLayer::isOpen(*this, now);
}

bool Flag::isSnoozed(const QDateTime &now) const
{
    return FlagLayer::isSnoozed(*this, now);
}

bool Flag::canSend() const
{
    return FlagLayer::canSend(*this);
}

QJsonObject Flag::toJson() const
{
    QJsonObject object;
    FlagLayer::write(*this, object);
    if (proposals)
        object.insert(QStringLiteral("proposals"), Coding::toArray(*proposals));
    return object;
}

Flag Flag::fromJson(const QJsonObject &object)
{
    Flag flag;
    FlagLayer::read(flag, object, flagStatusFromWord);
    flag.proposals = Coding::optionalList<Proposal>(object, u"proposals");
    return flag;
}

QString toWord(Flag::Status status)
{
    return status == Flag::Status::open ? QStringLiteral("open") : QStringLiteral("done");
}

std::optional<Flag::Status> flagStatusFromWord(QStringView word)
{
    if (word == u"open")
        return Flag::Status::open;
    if (word == u"done")
        return Flag::Status::done;
    return std::nullopt;
}

QList<Flag> decodeFlags(const QByteArray &bytes)
{
    return Coding::fromArray<Flag>(Json::parseArray(bytes), u"flags");
}

} // namespace Corvick::Legacy
