// The vault library's text rules.
#include "VaultKit/Text.hpp"

namespace VaultKit::Text {

bool isSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimCharacter(const QString &text, QChar c)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == c)
        ++begin;
    while (end > begin && text[end - 1] == c)
        --end;
    return text.mid(begin, end - begin);
}

bool isLetterOrNumber(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

QString nameKey(const QString &text)
{
    return text.trimmed().toLower();
}

QString linkKey(const QString &text)
{
    QString key = nameKey(text);
    if (key.endsWith(QLatin1String(".md")))
        key.chop(3);
    return key;
}

} // namespace VaultKit::Text
