// Internal: the table behind every enumeration's pair of word functions.
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace PolicyKit::Words {

// The view does not own its text, so it must point at something that outlives the table, such as a
// string literal.
template <typename E> struct Entry
{
    E value;
    QStringView word;
};

template <typename E, std::size_t N> [[nodiscard]] QString word(const std::array<Entry<E>, N> &table, E value)
{
    for (const auto &entry : table) {
        if (entry.value == value)
            return entry.word.toString();
    }
    // Reached only when a case lacks an entry: debug builds stop here, while release builds return
    // a null string.
    Q_ASSERT_X(false, "Words::word", "every case has a word");
    return {};
}

// The match is exact and case-sensitive, and the first matching entry wins.
template <typename E, std::size_t N>
[[nodiscard]] std::optional<E> find(const std::array<Entry<E>, N> &table, QStringView word)
{
    for (const auto &entry : table) {
        if (entry.word == word)
            return entry.value;
    }
    return std::nullopt;
}

} // namespace PolicyKit::Words
