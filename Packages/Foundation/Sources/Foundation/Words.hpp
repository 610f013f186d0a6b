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

// Exact comparison: "Quo" is not "quo". Each entry is measured only as far as the word's length
// and the word's text read only beside an entry of its length: measuring every entry whole made
// this the largest cost of a pass over a large folder's steps, and the text, apart from the
// record that holds it, is the slowest of it to reach.
template <typename E, std::size_t N>
[[nodiscard]] std::optional<E> find(const std::array<const char16_t *, N> &words, QStringView word)
{
    const qsizetype size = word.size();
    for (std::size_t i = 0; i < N; ++i) {
        const char16_t *entry = words[i];
        qsizetype length = 0;
        while (length <= size && entry[length] != u'\0')
            ++length;
        if (length == size && QStringView(entry, size) == word)
            return E(i);
    }
    return std::nullopt;
}

} // namespace Foundation::Words
