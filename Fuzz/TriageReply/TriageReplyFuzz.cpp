// What the model answers is outside input: the tool's envelope and the threads and events replies
// read from arbitrary bytes. Readers may refuse with Json::JsonError only; whatever they accept must
// write back to text that reads back the same.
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
    roundTrip<Corvick::Triage::Envelope>(object);
    roundTrip<Corvick::Triage::ThreadsReply>(object);
    roundTrip<Corvick::Triage::EventsReply>(object);
    roundTrip<Corvick::Triage::Result>(object);
    return 0;
}
