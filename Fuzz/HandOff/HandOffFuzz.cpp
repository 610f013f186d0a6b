// Feeds arbitrary bytes to the hand-off line reader, as any local peer may send them; whatever
// reads must write back to a line that reads the same.
#include "Corvick/App/HandOffLine.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const std::optional<Corvick::HandOffRequest> request = Corvick::HandOff::parse(bytes)) {
        const std::optional<Corvick::HandOffRequest> again =
            Corvick::HandOff::parse(Corvick::HandOff::encode(*request).trimmed());
        if (!again || *again != *request)
            std::abort();
    }
    return 0;
}
