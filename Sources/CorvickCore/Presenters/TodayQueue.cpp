// The Today queues' words, titles and symbols.
#include "CorvickCore/Presenters/TodayQueue.hpp"

namespace Corvick {

// todayQueueFromWord compares against these words, so changing one changes what it accepts too.
QString toWord(TodayQueue queue)
{
    switch (queue) {
    case TodayQueue::urgent:
        return QStringLiteral("urgent");
    case TodayQueue::ready:
        return QStringLiteral("ready");
    case TodayQueue::waiting:
        return QStringLiteral("waiting");
    case TodayQueue::coming:
        return QStringLiteral("coming");
    }
    // Each enumerator returns above, so only a value outside the enum could get here, and that is
    // undefined behaviour. A new queue needs its own case in this switch and in those of label and
    // symbol.
    Q_UNREACHABLE();
    return {};
}

std::optional<TodayQueue> todayQueueFromWord(QStringView word)
{
    // Reading goes through toWord, so each word is written in one place. The match is exact:
    // "ready" is found, "Ready" is not.
    for (const TodayQueue queue : allTodayQueues()) {
        if (word == toWord(queue))
            return queue;
    }
    return std::nullopt;
}

QString label(TodayQueue queue)
{
    switch (queue) {
    case TodayQueue::urgent:
        return QStringLiteral("Needs you now");
    case TodayQueue::ready:
        return QStringLiteral("Ready to approve");
    case TodayQueue::waiting:
        return QStringLiteral("Waiting on you");
    case TodayQueue::coming:
        return QStringLiteral("Coming up");
    }
    Q_UNREACHABLE();
    return {};
}

QString symbol(TodayQueue queue)
{
    switch (queue) {
    case TodayQueue::urgent:
        return QStringLiteral("exclamationmark.triangle.fill");
    case TodayQueue::ready:
        return QStringLiteral("checkmark.seal");
    case TodayQueue::waiting:
        return QStringLiteral("hourglass");
    case TodayQueue::coming:
        return QStringLiteral("calendar");
    }
    Q_UNREACHABLE();
    return {};
}

const QList<TodayQueue> &allTodayQueues()
{
    // A queue left out of this list could still be turned into a word, but todayQueueFromWord
    // would not read it back.
    static const QList<TodayQueue> queues{TodayQueue::urgent, TodayQueue::ready, TodayQueue::waiting,
                                          TodayQueue::coming};
    return queues;
}

} // namespace Corvick
