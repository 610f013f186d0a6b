// Text rules shared by every module of the core: graphemes, case-folded matching, trims,
// byte-order comparison and locale-free number text.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace Foundation::Text {

// User-perceived characters (grapheme clusters), not UTF-16 units.
[[nodiscard]] int graphemeCount(const QString &text);
// The first `count` grapheme clusters of `text` (all of it when shorter).
[[nodiscard]] QString graphemePrefix(const QString &text, int count);

// The characters of `text` that are numbers in the Unicode sense (numeric type decimal, digit or
// numeric, Han numerals included), each a whole user-perceived character, taken unchanged.
[[nodiscard]] QStringList numericCharacters(const QString &text);

// The form used for case-insensitive matching: full case folding, then NFC.
[[nodiscard]] QString folded(const QString &text);
// Case-insensitive "contains" on folded NFC forms; an empty needle never matches.
[[nodiscard]] bool containsFolded(const QString &haystack, const QString &needle);
// Case-insensitive equality on folded NFC forms.
[[nodiscard]] bool equalFolded(const QString &a, const QString &b);

// Trims Unicode White_Space at both ends, line breaks included.
[[nodiscard]] QString trimWhiteSpace(const QString &text);
// Trims space separators (Unicode Zs) and tabs at both ends; line breaks stay.
[[nodiscard]] QString trimSpacesAndTabs(const QString &text);
// Outside text as it may reach a terminal or a log: every control character (C0, DEL, C1) written
// as "\x1b"-style escapes, so none can move the cursor, retitle the window or start a line of its
// own, and every bidirectional control (the embeddings, overrides and isolates U+202A–202E and
// U+2066–2069, the marks U+200E, U+200F and U+061C) as "\u202e"-style ones, so none can show
// text in another order than it has. `Lines::keep` leaves line feeds and tabs as they are, for
// text made of several lines.
enum class Lines { escape, keep };
[[nodiscard]] QString visibleControls(const QString &text, Lines lines = Lines::escape);

// True when the text holds only Unicode White_Space (or nothing).
[[nodiscard]] bool isBlank(const QString &text);

// Ordering by code point, which is the byte order of the UTF-8 forms.
[[nodiscard]] int compareUtf8(const QString &a, const QString &b);
[[nodiscard]] inline bool lessUtf8(const QString &a, const QString &b)
{
    return compareUtf8(a, b) < 0;
}

// How `numberText` lays out a double. Every form writes the shortest digits that read back to the
// same value.
enum class NumberForm {
    // Fixed notation for 1e-4 <= |x| < 2^53 with ".0" on whole numbers, exponent form ("1e-05",
    // "1e+16") outside that range, "-0.0" kept, and "inf", "-inf", "nan" for the special values.
    Readable,
    // Whole numbers in fixed notation without a fraction ("3", "-0", "1e21" written out), others
    // in whichever of fixed and exponent form is shorter ("0.5", "1e-05"); the special values as
    // "inf", "-inf", "nan".
    Whole,
    // Always fixed notation, ".0" on whole numbers (an index's stored times, which must not turn
    // to exponents).
    Fixed,
};

// One double as text, locale-free.
[[nodiscard]] QString numberText(double value, NumberForm form = NumberForm::Readable);
// The same characters as UTF-8 bytes, for writers that build bytes.
[[nodiscard]] QByteArray numberBytes(double value, NumberForm form = NumberForm::Readable);

// Lower-case hex SHA-256 of the UTF-8 form.
[[nodiscard]] QString sha256Hex(const QByteArray &bytes);

// A new identifier: an upper-case UUID of 36 characters.
[[nodiscard]] QString newIdentifier();

} // namespace Foundation::Text
