/*
 * Reduces address lines to a house number, lowercase street words and an optional unit, then
 * compares a wanted address with a list of places. Both sides go through the same normalize(), so
 * differences in case, punctuation and common abbreviations are gone before matches() compares
 * them. Number and street must agree exactly; the unit then decides whether a place is kept and
 * how it scores.
 */
#include "ConnectorKit/Address/AddressMatcher.hpp"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace ConnectorKit {

namespace {
// Expects lowercased text: whatever is not a-z, 0-9 or white space turns into a blank, so capitals
// would be lost, and "o'hare" gives "o" and "hare".
QStringList words(const QString &text)
{
    static const QRegularExpression nonWord(QStringLiteral("[^a-z0-9\\s]"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression space(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString cleaned = text;
    cleaned.replace(nonWord, QStringLiteral(" "));
    return cleaned.split(space, Qt::SkipEmptyParts);
}

const QSet<QString> &streetTypes()
{
    static const QSet<QString> types{"dr", "st", "ave", "rd", "blvd", "ln", "ct", "cir", "pl", "pkwy", "ter"};
    return types;
}

// Knows the short forms alone, so it must run on normalized streets. "12 Oak St" and "12 Oak Ave"
// both come down to "oak" and count as the same street.
QStringList core(const QStringList &street)
{
    QStringList out;
    for (const QString &w : street) {
        if (!streetTypes().contains(w))
            out.append(w);
    }
    return out;
}
} // namespace

NormalizedAddress AddressNormalizer::normalize(const QString &text)
{
    static const QHash<QString, QString> abbreviations{
        {"drive", "dr"},    {"street", "st"}, {"avenue", "ave"}, {"road", "rd"},  {"boulevard", "blvd"},
        {"lane", "ln"},     {"court", "ct"},  {"circle", "cir"}, {"place", "pl"}, {"parkway", "pkwy"},
        {"terrace", "ter"}, {"north", "n"},   {"south", "s"},    {"east", "e"},   {"west", "w"}};
    static const QSet<QString> unitWords{"unit", "apt", "apartment", "suite", "ste"};
    static const QSet<QString> directions{"n", "s", "e", "w"};

    QString lowered = text.toLower();
    // Has to come before words(), which would blank the sign: "12 Oak #4" becomes 12, oak, unit, 4
    // and so yields unit 4.
    lowered.replace(QLatin1Char('#'), QStringLiteral(" unit "));
    QStringList list = words(lowered);

    std::optional<QString> unit;
    const auto unitAt = std::find_if(list.begin(), list.end(), [](const QString &w) { return unitWords.contains(w); });
    if (unitAt != list.end()) {
        const qsizetype index = unitAt - list.begin();
        // A unit word at the very end leaves the unit unset, yet is still cut from the street.
        if (index + 1 < list.size())
            unit = list[index + 1];
        list = list.mid(0, index);
    } else if (list.size() >= 3 && list.last().size() == 1) {
        // "12 Oak St B" gives unit b, while the n of "12 Oak St N" stays in the street as a
        // direction.
        if (!directions.contains(list.last())) {
            unit = list.last();
            list.removeLast();
        }
    }

    const qsizetype comma = text.indexOf(QLatin1Char(','));
    // "12 Oak St, Springfield" has 3 words before the comma, so the list is cut to 12, oak, st and
    // the town drops out.
    if (comma >= 0) {
        const qsizetype k = words(text.left(comma).toLower()).size();
        list = list.mid(0, k);
    }

    NormalizedAddress result;
    if (!list.isEmpty())
        result.number = list.takeFirst();
    for (const QString &w : list)
        result.street.append(abbreviations.value(w, w));
    result.unit = unit;
    return result;
}

QList<AddressMatch> AddressMatcher::matches(const QString &address, const QList<Place> &places)
{
    const NormalizedAddress target = AddressNormalizer::normalize(address);
    const QStringList targetCore = core(target.street);
    if (target.number.isEmpty() || !target.number.front().isDigit() || targetCore.isEmpty())
        return {};
    QList<AddressMatch> out;
    for (const Place &place : places) {
        const QString line = place.address.line1 ? *place.address.line1 : place.address.full.value_or(QString());
        const NormalizedAddress candidate = AddressNormalizer::normalize(line);
        const std::optional<QString> unit =
            place.address.unit ? std::optional(place.address.unit->toLower()) : candidate.unit;
        if (candidate.number != target.number || core(candidate.street) != targetCore)
            continue;
        // A wanted unit must be equal, so a place without a unit is dropped as well.
        if (target.unit) {
            if (unit != target.unit)
                continue;
            out.append({place, 1.0, QStringLiteral("Address matches")});
        } else if (unit) {
            out.append({place, 0.9, QStringLiteral("Street matches; unit unspecified")});
        } else {
            out.append({place, 1.0, QStringLiteral("Address matches")});
        }
    }
    // Stable, so places with equal scores keep their order from `places`.
    std::stable_sort(out.begin(), out.end(),
                     [](const AddressMatch &a, const AddressMatch &b) { return a.score > b.score; });
    return out;
}

} // namespace ConnectorKit
