#include "ConnectorKit/JSON/Template.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"
#include "ConnectorKit/JSON/JSONPath.hpp"

#include <QRegularExpression>

namespace ConnectorKit::Template {

namespace {
const QRegularExpression &referencePattern()
{
    static const QRegularExpression re(QStringLiteral("\\{([^{}]+)\\}"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

[[noreturn]] void unresolved()
{
    throw ConnectorError::invalid(QStringLiteral("Unresolved template reference"));
}

QString resolve(const QString &name, const TextMap &variables, const TextMap &input, const StepValues &steps)
{
    const QStringList parts = name.split(QLatin1Char('.'));
    if (parts.size() == 2) {
        const TextMap *map = parts[0] == QLatin1String("vars")    ? &variables
                             : parts[0] == QLatin1String("input") ? &input
                                                                  : nullptr;
        if (!map)
            unresolved();
        const auto it = map->constFind(parts[1]);
        if (it == map->constEnd())
            unresolved();
        return *it;
    }
    if (parts.size() >= 3 && parts[0] == QLatin1String("steps") && steps.contains(parts[1])) {
        const JSONPath path(parts.mid(2).join(QLatin1Char('.')));
        const auto found = path.values(steps.value(parts[1]));
        if (found.size() != 1)
            throw ConnectorError::invalid(QStringLiteral("Step reference must resolve one scalar"));
        const auto text = found.first().text();
        if (!text)
            unresolved();
        return *text;
    }
    unresolved();
}
} // namespace

QStringList references(const QString &templateText)
{
    if (!templateText.contains(QLatin1Char('{')) && !templateText.contains(QLatin1Char('}')))
        return {};
    QStringList names;
    QString rest;
    qsizetype last = 0;
    auto it = referencePattern().globalMatch(templateText);
    while (it.hasNext()) {
        const auto m = it.next();
        rest += QStringView(templateText).mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        names.append(m.captured(1));
    }
    rest += QStringView(templateText).mid(last);
    if (rest.contains(QLatin1Char('{')) || rest.contains(QLatin1Char('}')))
        throw ConnectorError::invalid(QStringLiteral("Malformed template"));
    return names;
}

QString render(const QString &templateText, const TextMap &variables, const TextMap &input, const StepValues &steps,
               bool encode, bool jsonLiteral)
{
    if (references(templateText).isEmpty())
        return templateText;
    QString result;
    qsizetype last = 0;
    auto it = referencePattern().globalMatch(templateText);
    while (it.hasNext()) {
        const auto m = it.next();
        QString value = resolve(m.captured(1), variables, input, steps);
        if (jsonLiteral) {
            for (const QChar c : value) {
                if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('\\') ||
                    c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                    throw ConnectorError::invalid(QStringLiteral("Unsafe filter literal"));
            }
        }
        if (encode)
            value = pathEncode(value);
        result += QStringView(templateText).mid(last, m.capturedStart() - last);
        result += value;
        last = m.capturedEnd();
    }
    result += QStringView(templateText).mid(last);
    return result;
}

QString replaceReferences(const QString &templateText, const QString &replacement)
{
    QString copy = templateText;
    return copy.replace(referencePattern(), replacement);
}

QString pathEncode(const QString &value)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    const auto units = value.utf16();
    for (qsizetype i = 0; i < value.size(); ++i) {
        char32_t cp = units[i];
        if (QChar::isHighSurrogate(cp)) {
            if (i + 1 >= value.size() || !QChar::isLowSurrogate(units[i + 1]))
                return {};
            cp = QChar::surrogateToUcs4(char16_t(units[i]), char16_t(units[i + 1]));
            ++i;
        } else if (QChar::isLowSurrogate(cp)) {
            return {};
        }
        const auto category = QChar::category(cp);
        const bool keep = cp == U'-' || cp == U'_' || cp == U'~' ||
                          (category >= QChar::Mark_NonSpacing && category <= QChar::Number_Other) ||
                          (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other);
        if (keep) {
            out += QString::fromUcs4(&cp, 1);
            continue;
        }
        const QByteArray utf8 = QString::fromUcs4(&cp, 1).toUtf8();
        for (const char byte : utf8) {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[(static_cast<unsigned char>(byte) >> 4) & 0xf]);
            out += QLatin1Char(hex[static_cast<unsigned char>(byte) & 0xf]);
        }
    }
    return out;
}

} // namespace ConnectorKit::Template
