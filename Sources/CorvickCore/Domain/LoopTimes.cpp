// Validation of model-given times.
#include "CorvickCore/Domain/LoopTimes.hpp"

#include "CorvickCore/Support/FlatText.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QRegularExpression>

namespace Corvick {

namespace {

constexpr qint64 kEarliestSeconds = 86400;       // one day before now
constexpr qint64 kLatestSeconds = 400LL * 86400; // 400 days after now

// Lower-cased, flattened and composed, so that case, quotes, spacing and canonically equivalent
// sequences do not make evidence differ from the text it quotes.
QString normalised(const QString &text)
{
    return FlatText::flattened(text.toLower()).normalized(QString::NormalizationForm_C);
}

std::optional<QDateTime> parseTime(const std::optional<QString> &text, const QDateTime &now)
{
    static const QRegularExpression zone(QStringLiteral("(?:Z|[+-]\\d{2}:\\d{2})$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    if (!text || !zone.match(*text).hasMatch())
        return std::nullopt;
    // The zone check lets a final line break and non-ASCII digits through ("$" matches before a
    // final line break, "\d" is any decimal digit); the date-time reader then refuses both.
    const auto parsed = Fmt::parseISO(*text);
    if (!parsed)
        return std::nullopt;
    if (*parsed < now.addSecs(-kEarliestSeconds) || *parsed > now.addSecs(kLatestSeconds))
        return std::nullopt;
    return parsed;
}

} // namespace

QString toWord(WhenKind kind)
{
    switch (kind) {
    case WhenKind::appointment:
        return QStringLiteral("appointment");
    case WhenKind::deadline:
        return QStringLiteral("deadline");
    case WhenKind::promise:
        return QStringLiteral("promise");
    case WhenKind::followUp:
        break;
    }
    return QStringLiteral("followUp");
}

std::optional<WhenKind> whenKindFromWord(QStringView word)
{
    for (const WhenKind kind : {WhenKind::appointment, WhenKind::deadline, WhenKind::promise, WhenKind::followUp})
        if (word == toWord(kind))
            return kind;
    return std::nullopt;
}

TriageWhen TriageWhen::fromJson(const QJsonObject &object)
{
    TriageWhen when;
    when.kind = Json::requireEnum<WhenKind>(object, u"kind", whenKindFromWord);
    when.starts_at = Json::optionalString(object, u"starts_at");
    when.ends_at = Json::optionalString(object, u"ends_at");
    when.due_at = Json::optionalString(object, u"due_at");
    when.evidence = Json::requireString(object, u"evidence");
    when.date_only = Json::optionalBool(object, u"date_only");
    return when;
}

QJsonObject TriageWhen::toJson() const
{
    QJsonObject object{{QStringLiteral("kind"), toWord(kind)}, {QStringLiteral("evidence"), evidence}};
    Json::putOptional(object, QStringLiteral("starts_at"), starts_at);
    Json::putOptional(object, QStringLiteral("ends_at"), ends_at);
    Json::putOptional(object, QStringLiteral("due_at"), due_at);
    Json::putOptional(object, QStringLiteral("date_only"), date_only);
    return object;
}

namespace LoopTimes {

std::optional<Validated> validated(const std::optional<TriageWhen> &when, const QList<QString> &texts,
                                   const QDateTime &now)
{
    if (!when)
        return std::nullopt;
    const QString evidence = normalised(when->evidence);
    if (Text::graphemeCount(evidence) < 3)
        return std::nullopt;
    bool quoted = false;
    for (const QString &text : texts) {
        if (normalised(text).contains(evidence)) {
            quoted = true;
            break;
        }
    }
    if (!quoted)
        return std::nullopt;

    Validated result;
    result.kind = when->kind;
    result.evidence = when->evidence;
    result.dateOnly = when->date_only.value_or(false);
    if (when->kind != WhenKind::appointment) {
        result.due = parseTime(when->due_at, now);
        if (!result.due)
            return std::nullopt;
        return result;
    }
    result.start = parseTime(when->starts_at, now);
    if (!result.start)
        return std::nullopt;
    if (when->ends_at) {
        result.end = parseTime(when->ends_at, now);
        if (!result.end || *result.end < *result.start)
            return std::nullopt;
    }
    if (result.dateOnly)
        result.end.reset();
    return result;
}

} // namespace LoopTimes
} // namespace Corvick
