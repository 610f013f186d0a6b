// Address normalisation shared by the whole system.
#include "CorvickCore/Identity.hpp"

#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

namespace Corvick::Identity {

namespace {

bool isNumeric(char32_t c)
{
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

} // namespace

QStringList numericCharacters(const QString &text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    qsizetype end = 0;
    while ((end = finder.toNextBoundary()) != -1) {
        const QStringView cluster = QStringView(text).mid(start, end - start);
        start = end;
        const char32_t first = cluster.size() >= 2 && cluster[0].isHighSurrogate() && cluster[1].isLowSurrogate()
                                   ? QChar::surrogateToUcs4(cluster[0], cluster[1])
                                   : cluster[0].unicode();
        if (isNumeric(first))
            out.append(cluster.toString());
    }
    return out;
}

std::optional<QString> phoneKey(const QString &text)
{
    const QStringList numerals = numericCharacters(text);
    if (numerals.size() < 10)
        return std::nullopt;
    return numerals.mid(numerals.size() - 10).join(QString());
}

} // namespace Corvick::Identity
