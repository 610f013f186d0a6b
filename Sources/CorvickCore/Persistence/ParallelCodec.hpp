// The store's JSON work spread over a thread pool: opening a large folder parses hundreds of
// thousands of documents and its first save encodes tens of thousands, and each document is
// independent. Only pure coding runs on the workers; they touch no store state.
#pragma once

#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Support/StoreJson.hpp"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace Corvick::ParallelCodec {

// Runs `work(begin, end)` over [0, count) in chunks on a pool of the coding's own (as many threads
// as the machine has cores) and waits. When chunks throw, the exception of the earliest chunk is
// rethrown.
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

// A row's stored text, read as the database holds it (UTF-8 up to the first NUL) rather than
// made a string on the reading thread and turned back into UTF-8 by the decoding one; absent
// where the value is not text.
using StoredText = std::optional<QByteArray>;

// The first column of each row of `sql`, as stored.
[[nodiscard]] QList<StoredText> firstTexts(SQLite &db, const char *sql);

// The text a document is parsed from: the stored bytes, or where they are not well-formed UTF-8,
// the bytes repaired as reading them into a string repairs them (each bad sequence replaced).
[[nodiscard]] QByteArray wellFormed(const QByteArray &stored);

// Asked of each row's parsed document (on the workers, so it must only read it): whether the
// caller wants that row marked. For what the stored text holds beyond the decoded record, such as
// which keys it has, without parsing the table a second time.
using Mark = std::function<bool(const QJsonObject &document)>;

// Each text decoded as T into `into[0, texts.size())`, which already holds that many records,
// in order; `decoded[i]` tells whether text i was there and decoded (a record that did not keeps
// what it held), `marked[i]` whether `mark` (if given) said yes of its document. The workers write
// the records where they stay, so a large table is not decoded into one buffer and then moved
// into another: that move, over records of a few hundred bytes each, cost as much as the decoding.
template <typename T>
void decodeInto(const QList<StoredText> &texts, T *into, std::vector<char> &decoded, const Mark &mark = {},
                std::vector<char> *marked = nullptr)
{
    decoded.assign(size_t(texts.size()), 0);
    if (marked)
        marked->assign(size_t(texts.size()), 0);
    forChunks(texts.size(), [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            if (!texts[i])
                continue;
            try {
                const QByteArray text = wellFormed(*texts[i]);
                if constexpr (requires { T::fromJson(QJsonObject()); }) {
                    if (mark) {
                        // What StoreJson::decode does, with the document kept for `mark`.
                        const QJsonObject document = Json::parseObject(text);
                        if (marked && mark(document))
                            (*marked)[size_t(i)] = 1;
                        into[i] = T::fromJson(document);
                        decoded[size_t(i)] = 1;
                        continue;
                    }
                }
                into[i] = StoreJson::decode<T>(text);
                decoded[size_t(i)] = 1;
            } catch (const std::exception &) {
            }
        }
    });
}

// What one unreadable row does to the rest of its table.
enum class BadRow { Skip, EmptyTable };

// Runs `sql` and decodes the first column of each row as T. A failing query counts once in
// `unreadable` and gives nothing; each unreadable row counts once and is skipped, or with
// EmptyTable empties the whole result. With `mark`, `marked` holds a flag per record returned.
template <typename T>
QList<T> readTable(SQLite &db, const char *sql, qint64 &unreadable, BadRow policy, const Mark &mark = {},
                   std::vector<char> *marked = nullptr)
{
    QList<StoredText> texts;
    try {
        texts = firstTexts(db, sql);
    } catch (const Error &) {
        ++unreadable;
        return {};
    }
    QList<T> records(texts.size());
    std::vector<char> decoded;
    decodeInto(texts, records.data(), decoded, mark, marked);
    const qsizetype bad = std::count(decoded.cbegin(), decoded.cend(), 0);
    if (bad == 0)
        return records;
    unreadable += policy == BadRow::EmptyTable ? 1 : bad;
    if (policy == BadRow::EmptyTable) {
        if (marked)
            marked->clear();
        return {};
    }
    QList<T> kept;
    kept.reserve(records.size() - bad);
    std::vector<char> keptMarks;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (!decoded[size_t(i)])
            continue;
        kept.append(std::move(records[i]));
        if (marked)
            keptMarks.push_back((*marked)[size_t(i)]);
    }
    if (marked)
        *marked = std::move(keptMarks);
    return kept;
}

// Like readTable with EmptyTable, for a table too large to hold all its records twice: `sliceSql`
// takes the last rowid read and a row count, and returns (rowid, document) rows in rowid order,
// the order a plain scan of the table gives. `sized` is told the table's row count first; then
// each slice is decoded and handed to `take`, which may move its records out, before the next is
// read, so that neither the table's text nor a second copy of its records is ever held whole. The
// slices are read in one transaction, so they see one state of the table. False, with the failure
// counted once in `unreadable`, when a row or the query fails; `take` may have had earlier slices.
template <typename T, typename Sized, typename Take>
bool readTableInSlices(SQLite &db, const char *countSql, const char *sliceSql, qint64 &unreadable, Sized sized,
                       Take take)
{
    constexpr qint64 kSlice = 8192;
    const bool ownTransaction = !db.inTransaction();
    try {
        if (ownTransaction)
            db.exec("BEGIN");
        sized(qsizetype(db.rows(countSql).value(0).value(0).intValue().value_or(0)));
        // One slice's records, decoded into again for each slice.
        QList<T> records;
        qint64 after = std::numeric_limits<qint64>::min();
        for (;;) {
            QList<StoredText> texts;
            texts.reserve(kSlice);
            db.eachRow(sliceSql, {after, kSlice}, [&](const SQLRowView &row) {
                after = row.intValue(0).value_or(after);
                texts.append(row.utf8(1));
            });
            if (texts.isEmpty())
                break;
            records.resize(texts.size());
            std::vector<char> decoded;
            decodeInto(texts, records.data(), decoded);
            if (std::find(decoded.cbegin(), decoded.cend(), 0) != decoded.cend()) {
                ++unreadable;
                if (ownTransaction)
                    db.rollbackQuietly();
                return false;
            }
            take(records);
            if (texts.size() < kSlice)
                break;
        }
        if (ownTransaction)
            db.exec("COMMIT");
    } catch (const Error &) {
        if (ownTransaction)
            db.rollbackQuietly();
        ++unreadable;
        return false;
    }
    return true;
}

} // namespace Corvick::ParallelCodec
