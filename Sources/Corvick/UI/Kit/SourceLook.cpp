#include "Corvick/UI/Kit/SourceLook.hpp"

namespace Corvick::Kit {

QString sourceSymbol(Source source)
{
    switch (source) {
    case Source::imessage:
    case Source::quo:
        return QStringLiteral("message");
    case Source::calendar:
        return QStringLiteral("calendar");
    case Source::mail:
        return QStringLiteral("envelope");
    case Source::slack:
        return QStringLiteral("number");
    case Source::basecamp:
        return QStringLiteral("checklist");
    }
    return QStringLiteral("message");
}

QString sourceName(Source source)
{
    switch (source) {
    case Source::imessage:
        return QStringLiteral("Messages");
    case Source::quo:
        return QStringLiteral("Quo");
    case Source::calendar:
        return QStringLiteral("Calendar");
    case Source::mail:
        return QStringLiteral("Mail");
    case Source::slack:
        return QStringLiteral("Slack");
    case Source::basecamp:
        return QStringLiteral("Basecamp");
    }
    return toWord(source);
}

std::optional<Source> sourceForFreshnessID(const QString &freshnessID)
{
    const QString id = freshnessID.toLower();
    if (id == QLatin1String("imessage") || id == QLatin1String("messages")) {
        return Source::imessage;
    }
    if (id == QLatin1String("quo")) {
        return Source::quo;
    }
    if (id == QLatin1String("slack")) {
        return Source::slack;
    }
    if (id == QLatin1String("basecamp")) {
        return Source::basecamp;
    }
    if (id == QLatin1String("mail")) {
        return Source::mail;
    }
    if (id == QLatin1String("calendar")) {
        return Source::calendar;
    }
    return std::nullopt;
}

} // namespace Corvick::Kit
