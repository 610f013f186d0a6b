// The briefing sentence cache.
#include "CorvickCore/Presenters/TodaySummaryCache.hpp"

#include <exception>

namespace Corvick {

bool TodaySummaryCache::isEmpty(const TodayDigest &digest)
{
    if (!digest.emergencies.isEmpty())
        return false;
    for (const DigestSection &section : digest.sections) {
        if (section.total != 0)
            return false;
    }
    return true;
}

QString TodaySummaryCache::key(const TodayDigest &digest)
{
    return digest.summary() + QStringLiteral("|empty:") +
           (isEmpty(digest) ? QStringLiteral("true") : QStringLiteral("false"));
}

QCoro::Task<QString> TodaySummaryCache::refresh(std::shared_ptr<TodaySummaryCache> cache, TodayDigest digest,
                                                std::shared_ptr<TodaySummaryWriting> writer,
                                                ConnectorKit::CancelToken cancel)
{
    // QCoro 0.8 moves from a non-const lvalue handed to co_return, so the cache's sentence is
    // always returned as a copy.
    const QString key = TodaySummaryCache::key(digest);
    if (cache->m_fingerprint == key || cancel.isCancelled())
        co_return QString(cache->m_sentence);
    cache->m_fingerprint = key;
    if (isEmpty(digest)) {
        cache->m_sentence = QStringLiteral("Nothing needs you right now.");
        co_return QString(cache->m_sentence);
    }
    std::optional<QString> written;
    try {
        QCoro::Task<QString> writing = writer->write(digest, cancel);
        written = co_await std::move(writing);
    } catch (const std::exception &) {
        // Every failure ends in the count sentence for this key; the key is not retried.
    } catch (...) {
    }
    if (cancel.isCancelled()) {
        // The sentence still belongs to the key before this one: a refresh for these counts must ask.
        if (cache->m_fingerprint == key)
            cache->m_fingerprint.reset();
        co_return QString(cache->m_sentence);
    }
    // A later refresh may have moved the key on while this write was out; its result is stale then.
    if (cache->m_fingerprint == key)
        cache->m_sentence = written.value_or(digest.summary());
    co_return QString(cache->m_sentence);
}

} // namespace Corvick
