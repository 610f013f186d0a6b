// Derived values of collected threads.
#include "CorvickCore/Domain/ThreadCtx.hpp"

#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Support/Owner.hpp"

namespace Corvick {

namespace {
constexpr std::array<const char16_t *, 6> sourceWords{u"imessage", u"quo", u"calendar", u"mail", u"slack", u"basecamp"};

const Entry *latestInbound(const QList<Entry> &entries)
{
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        if (it->who == Entry::Who::them)
            return &*it;
    return nullptr;
}
} // namespace

QString toWord(Source source)
{
    return Words::word(sourceWords, source);
}
std::optional<Source> sourceFromWord(QStringView word)
{
    return Words::find<Source>(sourceWords, word);
}
Source requireSource(const QJsonObject &object, QStringView key)
{
    return Json::requireEnum<Source>(object, key, sourceFromWord);
}

QString ThreadCtx::transcript() const
{
    return transcript(Owner::first(), QTimeZone::systemTimeZone());
}

QString ThreadCtx::transcript(const QString &ownerFirst, const QTimeZone &zone) const
{
    if (snapshotTranscript)
        return *snapshotTranscript;
    QStringList lines;
    lines.reserve(entries.size());
    for (const Entry &entry : entries) {
        QString speaker;
        switch (entry.who) {
        case Entry::Who::them:
            speaker = entry.name.value_or(QStringLiteral("them"));
            break;
        case Entry::Who::me:
            speaker = ownerFirst;
            break;
        case Entry::Who::call:
            speaker = QStringLiteral("call");
            break;
        }
        lines.append(QLatin1Char('[') + Fmt::stamp(entry.at, zone) + QLatin1String("] ") + speaker +
                     QLatin1String(": ") + entry.text);
    }
    return lines.join(QLatin1Char('\n'));
}

QString ThreadCtx::lastInboundText() const
{
    const Entry *inbound = latestInbound(entries);
    return inbound ? inbound->text : QString();
}

std::optional<QDateTime> ThreadCtx::lastInboundAt() const
{
    const Entry *inbound = latestInbound(entries);
    return inbound ? std::optional<QDateTime>(inbound->at) : std::nullopt;
}

bool ThreadCtx::handled() const
{
    const auto inboundAt = lastInboundAt();
    if (!inboundAt)
        return true;
    for (const Entry &entry : entries)
        if (entry.handles && entry.at >= *inboundAt)
            return true;
    return false;
}

} // namespace Corvick
