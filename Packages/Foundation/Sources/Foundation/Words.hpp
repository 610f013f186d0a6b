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

// Exact comparison: "Quo" is not "quo". Each entry is walked only as far as it agrees with the
// word: measuring every entry first made this the largest cost of a pass over a large folder's steps.
template <typename E, std::size_t N>
[[nodiscard]] std::optional<E> find(const std::array<const char16_t *, N> &words, QStringView word)
{
    const qsizetype size = word.size();
    const char16_t *text = word.utf16();
    for (std::size_t i = 0; i < N; ++i) {
        const char16_t *entry = words[i];
        qsizetype at = 0;
        while (at < size && entry[at] != u'\0' && entry[at] == text[at])
            ++at;
        if (at == size && entry[at] == u'\0')
            return E(i);
    }
    return std::nullopt;
}

} // namespace Foundation::Words
