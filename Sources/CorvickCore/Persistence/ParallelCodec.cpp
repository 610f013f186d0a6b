// Chunked work on the global thread pool for the store's JSON coding.
#include "CorvickCore/Persistence/ParallelCodec.hpp"

#include <QtConcurrent/QtConcurrentMap>

namespace Corvick::ParallelCodec {

namespace {
// Small enough to spread a few thousand records; large enough that scheduling costs nothing.
constexpr qsizetype kChunk = 512;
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
    QtConcurrent::blockingMap(chunks, [&work](Chunk &chunk) {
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

QList<std::optional<QString>> firstTexts(const QList<SQLRow> &rows)
{
    QList<std::optional<QString>> texts;
    texts.reserve(rows.size());
    for (const SQLRow &row : rows)
        texts.append(row.isEmpty() ? std::nullopt : row.first().string());
    return texts;
}

} // namespace Corvick::ParallelCodec
