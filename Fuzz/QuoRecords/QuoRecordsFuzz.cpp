// Feeds arbitrary bytes to every reader of the phone line's answers: the three list pages, the
// history-scan position and the send response. A reader may refuse with Json::JsonError and
// nothing else; a position that reads must write back to text that reads back the same.
#include "CorvickCore/PhoneLine/QuoRecords.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace Corvick;

namespace {
template <typename Decode> void tryDecode(Decode decode)
{
    try {
        decode();
    } catch (const Json::JsonError &) {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    tryDecode([&] { (void)Quo::decodeLines(bytes); });
    tryDecode([&] { (void)Quo::decodeMessages(bytes); });
    tryDecode([&] { (void)Quo::decodeCalls(bytes); });
    tryDecode([&] {
        const Quo::Cursor cursor = Quo::Cursor::decode(bytes);
        const QString text = cursor.encode();
        const Quo::Cursor again = Quo::Cursor::decode(text.toUtf8());
        if (!(again == cursor) || again.encode() != text)
            abort();
    });
    (void)Quo::sentMessageID(bytes);
    (void)Quo::refusalMessage(bytes);
    return 0;
}
