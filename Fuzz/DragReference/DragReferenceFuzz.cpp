// Feeds arbitrary bytes to the drag payload decoder, as any program may offer them on a drop;
// whatever decodes must encode to a payload that decodes to the same reference.
#include "Corvick/UI/Kit/CorvickDragRef.hpp"

#include <cstdint>
#include <cstdlib>

using Corvick::Kit::CorvickDragRef;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const std::optional<CorvickDragRef> reference = CorvickDragRef::decode(bytes)) {
        const std::optional<CorvickDragRef> again = CorvickDragRef::decode(reference->encode());
        if (!again || *again != *reference) {
            std::abort();
        }
    }
    return 0;
}
