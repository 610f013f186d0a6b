// The Today screen's briefing sentence and the counts it was written for. The Today view-model owns
// one for the life of the open store, in memory only, and hands it to refresh by shared pointer.
#pragma once

#include "CorvickCore/Presenters/TodayDigest.hpp"
#include "CorvickCore/Presenters/TodaySummaryWriting.hpp"

#include <QString>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Corvick {

class TodaySummaryCache
{
public:
    /// @brief The key of the counts the sentence was made for; absent before the first refresh.
    [[nodiscard]] const std::optional<QString> &fingerprint() const { return m_fingerprint; }
    /// @brief The sentence to show.
    [[nodiscard]] const QString &sentence() const { return m_sentence; }

    // The count sentence and whether the digest is empty: digests with equal keys share a sentence.
    [[nodiscard]] static QString key(const TodayDigest &digest);
    // No emergencies and every section's total 0 (the scheduled list is not looked at).
    [[nodiscard]] static bool isEmpty(const TodayDigest &digest);

    // The sentence for the digest. The writer is asked only when the key changed, and at most once
    // per key: a failure leaves the count sentence. A write that returns after a later refresh moved
    // the key on is dropped. A run cancelled through `cancel` keeps the old sentence and forgets its
    // key, so the next refresh for the same counts asks again. Never throws; call it on the main thread.
    [[nodiscard]] static QCoro::Task<QString> refresh(std::shared_ptr<TodaySummaryCache> cache, TodayDigest digest,
                                                      std::shared_ptr<TodaySummaryWriting> writer,
                                                      ConnectorKit::CancelToken cancel = {});

private:
    std::optional<QString> m_fingerprint;
    QString m_sentence;
};

} // namespace Corvick
