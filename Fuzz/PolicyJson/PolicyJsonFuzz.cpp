// Feeds arbitrary text to the policy library's number-preserving reader and to the routine, repeat
// rule and trust ladder readers; whatever reads must write back to text that reads back the same.
#include "PolicyKit/Json.hpp"
#include "PolicyKit/RepeatRule.hpp"
#include "PolicyKit/Routine.hpp"
#include "PolicyKit/TrustLadder.hpp"

#include <QTimeZone>

#include <cstdint>
#include <cstdlib>

using namespace PolicyKit;

namespace {

template <typename Read> void tryRead(Read read)
{
    try {
        read();
    } catch (const Json::DecodingError &) {
    }
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    QJsonValue value;
    QByteArray once;
    try {
        value = Json::parse(text);
        once = Json::write(value);
    } catch (const Json::Error &) {
        return 0;
    }
    check(Json::write(Json::parse(once)) == once);

    tryRead([&] {
        const TrustLadder ladder = TrustLadder::fromJson(value);
        check(TrustLadder::fromJsonText(ladder.toJsonText()) == ladder);
    });
    const QJsonObject object = value.toObject();
    tryRead([&] {
        const Routine routine = Routine::fromJson(object);
        check(Routine::fromJson(routine.toJson()) == routine);
        (void)routine.contentVersion();
    });
    tryRead([&] {
        const RepeatRule rule = RepeatRule::fromJson(object);
        check(RepeatRule::fromJson(rule.toJson()) == rule);
        static const QTimeZone zone("America/New_York");
        static const QDateTime moment = QDateTime::fromSecsSinceEpoch(1'772'000'000, QTimeZone::utc());
        if (const auto next = rule.next(moment, zone))
            check(*next > moment);
        if (const auto last = rule.lastOccurrence(moment, zone))
            check(*last <= moment);
    });
    return 0;
}
