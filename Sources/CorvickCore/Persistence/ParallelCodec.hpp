// The store's JSON work spread over the thread pool: opening a large folder parses hundreds of
// thousands of documents and its first save encodes tens of thousands, and each document is
// independent. Only pure coding runs on the workers; they touch no store state.
#pragma once

#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Support/StoreJson.hpp"

#include <QList>
#include <QString>

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace Corvick::ParallelCodec {

// Runs `work(begin, end)` over [0, count) in chunks on the global pool and waits. When chunks
// throw, the exception of the earliest chunk is rethrown.
void forChunks(qsizetype count, const std::function<void(qsizetype begin, qsizetype end)> &work);

// Hands `write(i, text)` the stored text of each of `records`, in order. The texts are made a
// slice at a time, so a save of a large list never holds all of them at once; throws the first
// failing record's encoding error (after the earlier slices have been written).
template <typename T, typename Write> void encodeInSlices(const QList<T> &records, Write write)
{
    constexpr qsizetype kSlice = 8192;
    for (qsizetype first = 0; first < records.size(); first += kSlice) {
        QList<QString> texts(std::min(kSlice, records.size() - first));
        forChunks(texts.size(), [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i)
                texts[i] = StoreJson::json(records[first + i]);
        });
        for (qsizetype i = 0; i < texts.size(); ++i)
            write(first + i, texts[i]);
    }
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

// Like readTable with EmptyTable, for a table too large to hold all its text at once: `sliceSql`
// takes the last rowid read and a row count, and returns (rowid, document) rows in rowid order,
// the order a plain scan of the table gives. Each slice is decoded and its text dropped before the
// next is read; the slices are read in one transaction, so they see one state of the table.
template <typename T>
QList<T> readTableInSlices(SQLite &db, const char *countSql, const char *sliceSql, qint64 &unreadable)
{
    constexpr qint64 kSlice = 8192;
    const bool ownTransaction = !db.inTransaction();
    QList<T> records;
    try {
        if (ownTransaction)
            db.exec("BEGIN");
        records.reserve(qsizetype(db.rows(countSql).value(0).value(0).intValue().value_or(0)));
        qint64 after = std::numeric_limits<qint64>::min();
        for (;;) {
            QList<std::optional<QString>> texts;
            {
                const QList<SQLRow> rows = db.rows(sliceSql, {after, kSlice});
                if (rows.isEmpty())
                    break;
                after = rows.last().value(0).intValue().value_or(after);
                texts.reserve(rows.size());
                for (const SQLRow &row : rows)
                    texts.append(row.value(1).string());
            }
            for (std::optional<T> &record : decode<T>(texts)) {
                if (!record) {
                    ++unreadable;
                    if (ownTransaction)
                        db.rollbackQuietly();
                    return {};
                }
                records.append(std::move(*record));
            }
            if (texts.size() < kSlice)
                break;
        }
        if (ownTransaction)
            db.exec("COMMIT");
    } catch (const Error &) {
        if (ownTransaction)
            db.rollbackQuietly();
        ++unreadable;
        return {};
    }
    return records;
}

} // namespace Corvick::ParallelCodec
