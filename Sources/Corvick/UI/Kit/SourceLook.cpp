#include "Corvick/UI/Kit/SourceLook.hpp"

namespace Corvick::Kit {

QString sourceSymbol(Source source)
{
    return QString::fromUtf16(traits(source).symbol);
}

QString sourceName(Source source)
{
    return QString::fromUtf16(traits(source).name);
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
