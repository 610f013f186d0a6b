// Feeds arbitrary bytes through the message-file reader: the count line, headers and body, the
// readable text with its multiparts, encodings and character sets, the quoted-history cut, and the
// HTML reduction on its own. None of them may crash, read outside the bytes or return text that
// is not valid UTF-16.
#include "Corvick/Readers/Emlx.hpp"
#include "Corvick/Readers/MailSource.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void requireValid(const QString &text)
{
    if (!QStringView(text).isValidUtf16())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Corvick;
    const std::unique_ptr<char[]> exact(new char[size ? size : 1]);
    std::memcpy(exact.get(), data, size);
    const QByteArrayView bytes(exact.get(), qsizetype(size));

    const auto message = Emlx::message(bytes);
    if (message && message->size() > qsizetype(size))
        std::abort();
    const QByteArrayView inner = message ? QByteArrayView(*message) : bytes;
    const Emlx::Split split = Emlx::split(inner);
    for (auto it = split.headers.cbegin(); it != split.headers.cend(); ++it)
        requireValid(it.value());
    if (const auto text = Emlx::part(inner)) {
        requireValid(*text);
        requireValid(MailSource::stripQuoted(*text));
    }
    requireValid(Emlx::html(QString::fromUtf8(bytes)));
    return 0;
}
