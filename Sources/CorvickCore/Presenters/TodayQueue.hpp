// The four Today queues the tiles narrow the screen to, in screen order, with their titles and
// symbols. The main window keeps the chosen one and its back stack records it.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace Corvick {

enum class TodayQueue { urgent, ready, waiting, coming };

// "urgent", "ready", "waiting", "coming".
[[nodiscard]] QString toWord(TodayQueue queue);
// Exactly one of the four words; anything else (a capital, an empty text) gives none.
[[nodiscard]] std::optional<TodayQueue> todayQueueFromWord(QStringView word);
// "Needs you now", "Ready to approve", "Waiting on you", "Coming up".
[[nodiscard]] QString label(TodayQueue queue);
// The kit's symbol name of the queue's tile.
[[nodiscard]] QString symbol(TodayQueue queue);
// The four queues in screen order.
[[nodiscard]] const QList<TodayQueue> &allTodayQueues();

} // namespace Corvick
