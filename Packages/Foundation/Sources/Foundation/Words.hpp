// Enumerations stored as words: one table of words in case order per enumeration.
#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <optional>

namespace Foundation::Words {

template <typename E, std::size_t N> [[nodiscard]] QString word(const std::array<const char16_t *, N> &words, E value)
{
    return QString::fromUtf16(words[std::size_t(value)]);
}

// Exact comparison: "Quo" is not "quo".
template <typename E, std::size_t N>
[[nodiscard]] std::optional<E> find(const std::array<const char16_t *, N> &words, QStringView word)
{
    for (std::size_t i = 0; i < N; ++i)
        if (word == QStringView(words[i]))
            return E(i);
    return std::nullopt;
}

} // namespace Foundation::Words
