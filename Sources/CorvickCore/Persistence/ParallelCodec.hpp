// The store's JSON work spread over the thread pool: opening a large folder parses hundreds of
// thousands of documents and its first save encodes tens of thousands, and each document is
// independent. Only pure coding runs on the workers; they touch no store state.
#pragma once

#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Support/StoreJson.hpp"

#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace Corvick::ParallelCodec {

// Runs `work(begin, end)` over [0, count) in chunks on the global pool and waits. When chunks
// throw, the exception of the earliest chunk is rethrown.
void forChunks(qsizetype count, const std::function<void(qsizetype begin, qsizetype end)> &work);

// The stored texts of `records`, in order; throws the first record's encoding error.
template <typename T> QList<QString> encode(const QList<T> &records)
{
    QList<QString> texts(records.size());
    forChunks(records.size(), [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            texts[i] = StoreJson::json(records[i]);
    });
    return texts;
}

// The first column of each row as text; absent where it is missing or not text.
[[nodiscard]] QList<std::optional<QString>> firstTexts(const QList<SQLRow> &rows);

// Each text decoded as T, in order; absent where the text is absent or does not decode.
template <typename T> std::vector<std::optional<T>> decode(const QList<std::optional<QString>> &texts)
{
    std::vector<std::optional<T>> records(size_t(texts.size()));
    forChunks(texts.size(), [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            if (!texts[i])
                continue;
            try {
                records[size_t(i)] = StoreJson::decode<T>(*texts[i]);
            } catch (const std::exception &) {
            }
        }
    });
    return records;
}

// What one unreadable row does to the rest of its table.
enum class BadRow { Skip, EmptyTable };

// Runs `sql` and decodes the first column of each row as T. A failing query counts once in
// `unreadable` and gives nothing; each unreadable row counts once and is skipped, or with
// EmptyTable empties the whole result.
template <typename T> QList<T> readTable(SQLite &db, const char *sql, qint64 &unreadable, BadRow policy)
{
    QList<std::optional<QString>> texts;
    try {
        texts = firstTexts(db.rows(sql));
    } catch (const Error &) {
        ++unreadable;
        return {};
    }
    std::vector<std::optional<T>> decoded = decode<T>(texts);
    QList<T> records;
    records.reserve(qsizetype(decoded.size()));
    for (std::optional<T> &record : decoded) {
        if (!record) {
            ++unreadable;
            if (policy == BadRow::EmptyTable)
                return {};
            continue;
        }
        records.append(std::move(*record));
    }
    return records;
}

} // namespace Corvick::ParallelCodec
