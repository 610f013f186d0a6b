// The numeric characters of plain ASCII text, taken without the Unicode walk.
#pragma once

#include <QString>

#include <optional>

namespace Corvick {

// In ASCII text every character is its own grapheme (CR LF aside, which holds no digit) and only
// 0-9 have a numeric type, so its numeric characters are exactly its digits 0-9, in order. None
// for text with any other character: the caller walks the text in full then. Phone keys and phone
// display forms are taken for every job and address, where the full walk was the main cost.
[[nodiscard]] inline std::optional<QString> asciiDigits(const QString &text)
{
    const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    // Text of digits only is its own answer, shared rather than copied.
    qsizetype i = 0;
    while (i < text.size() && isDigit(text.at(i)))
        ++i;
    if (i == text.size())
        return text;
    QString digits;
    digits.reserve(text.size());
    digits.append(QStringView(text).first(i));
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() >= 0x80)
            return std::nullopt;
        if (isDigit(c))
            digits.append(c);
    }
    return digits;
}

} // namespace Corvick
