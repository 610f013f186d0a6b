// Feeds arbitrary bytes to the decoder of archived Messages texts. It must never read outside the
// bytes it was given (they sit in a buffer of exactly their size, so the sanitizer sees any overrun)
// and whatever text it returns must be valid UTF-16 and not empty.
#include "Corvick/Readers/IMessageSource.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::unique_ptr<char[]> exact(new char[size ? size : 1]);
    std::memcpy(exact.get(), data, size);
    const auto text = Corvick::IMessageSource::decodeAttributedBody(QByteArrayView(exact.get(), qsizetype(size)));
    if (text && (text->isEmpty() || !QStringView(*text).isValidUtf16()))
        std::abort();
    return 0;
}
