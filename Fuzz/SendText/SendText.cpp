// Feeds arbitrary text to the pre-send text checks: the money, legal and lease-notice floors of a
// message and the whole-word matcher of routine patterns. The input is a pattern, a NUL byte and a
// text (a text alone when there is no NUL); the text's first line is the subject, the rest the body.
// Whatever the phrase, it must compile to a valid expression (every character escaped) and find
// itself standing between blanks.
#include "CorvickCore/Gateway/TextFloors.hpp"
#include "CorvickCore/Routines/RoutineMatching.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\0');
    const QString pattern = split < 0 ? QString() : QString::fromUtf8(bytes.left(split));
    const QString text = QString::fromUtf8(split < 0 ? bytes : bytes.mid(split + 1));

    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    const auto floors = Corvick::TextFloors::found(lineEnd < 0 ? text : text.left(lineEnd),
                                                   lineEnd < 0 ? QString() : text.mid(lineEnd + 1));
    if (text.contains(QLatin1Char('$')) && !floors.contains(PolicyKit::HardFloor::Money))
        std::abort();

    (void)Corvick::RoutineMatching::matchesWords(pattern, text);
    if (!Corvick::RoutineMatching::wordPattern(pattern).isValid())
        std::abort();
    if (!Corvick::Text::isBlank(pattern) &&
        !Corvick::RoutineMatching::matchesWords(pattern, QLatin1Char(' ') + pattern + QLatin1Char(' ')))
        std::abort();
    return 0;
}
