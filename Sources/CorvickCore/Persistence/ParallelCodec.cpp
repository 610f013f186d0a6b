// Chunked work on a thread pool of its own for the store's JSON coding.
#include "CorvickCore/Persistence/ParallelCodec.hpp"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

namespace Corvick::ParallelCodec {

namespace {
// Small enough to spread a few thousand records; large enough that scheduling costs nothing.
constexpr qsizetype kChunk = 512;

QThreadPool &codecPool()
{
    // Not Qt's global pool: the raster painter spreads a large fill over that one and the main
    // thread waits for it, so a save's or a load's chunks queued there held the window's painting
    // until they were done (over a quarter of a second on two cores during a large first check).
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setObjectName(QStringLiteral("codec"));
        return p;
    }();
    return *pool;
}
} // namespace

void forChunks(qsizetype count, const std::function<void(qsizetype, qsizetype)> &work)
{
    if (count <= kChunk) {
        work(0, count);
        return;
    }
    struct Chunk
    {
        qsizetype begin;
        qsizetype end;
        std::exception_ptr error;
    };
    std::vector<Chunk> chunks;
    for (qsizetype begin = 0; begin < count; begin += kChunk)
        chunks.push_back({begin, std::min(count, begin + kChunk), nullptr});
    // Exceptions must not cross into the pool: each chunk keeps its own.
    QtConcurrent::blockingMap(&codecPool(), chunks, [&work](Chunk &chunk) {
        try {
            work(chunk.begin, chunk.end);
        } catch (...) {
            chunk.error = std::current_exception();
        }
    });
    for (const Chunk &chunk : chunks) {
        if (chunk.error)
            std::rethrow_exception(chunk.error);
    }
}

QList<StoredText> firstTexts(SQLite &db, const char *sql)
{
    QList<StoredText> texts;
    db.eachRow(sql, {}, [&texts](const SQLRowView &row) { texts.append(row.utf8(0)); });
    return texts;
}

QByteArray wellFormed(const QByteArray &stored)
{
    if (QByteArrayView(stored).isValidUtf8())
        return stored;
    return QString::fromUtf8(stored).toUtf8();
}

} // namespace Corvick::ParallelCodec
