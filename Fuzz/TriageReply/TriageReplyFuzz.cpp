// What the model answers is outside input: the tool's envelope and the threads and events replies
// read from arbitrary bytes. The envelope's reader gives an object or refuses with CorvickError; the
// replies' readers may refuse with Json::JsonError only, and whatever they accept must write back
// to text that reads back the same.
#include "CorvickCore/Agent/Harness.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Triage/Triage.hpp"

#include "../RoundTrip.hpp"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using FuzzCheck::roundTrip;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QJsonObject object;
    try {
        object = Corvick::Json::parseObject(bytes);
    } catch (const Corvick::Json::JsonError &) {
        return 0;
    }
    try {
        (void)Corvick::HarnessDetail::structuredOutput(object);
    } catch (const Corvick::CorvickError &) {
    }
    roundTrip<Corvick::Triage::ThreadsReply>(object);
    roundTrip<Corvick::Triage::EventsReply>(object);
    roundTrip<Corvick::Triage::Result>(object);
    return 0;
}
