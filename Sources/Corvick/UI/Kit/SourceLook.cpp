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
    // A reader's freshness id is its source's stored word; Messages' also goes by its screen name.
    const QString id = freshnessID.toLower();
    if (id == QLatin1String("messages"))
        return Source::imessage;
    return sourceFromWord(id);
}

} // namespace Corvick::Kit
