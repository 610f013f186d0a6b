// The large data folder the store's benchmarks share: jobs about a leaking tap, each with pending
// text drafts, on phone-line conversations, with many ledger messages.
#pragma once

#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Clock.hpp"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace StoreDataset {

struct Size
{
    int jobs = 10'000;
    int stepsPerJob = 4;
    int conversations = 2'000;
    int messages = 200'000;
};

// The records before they are saved, for a benchmark to add its own.
struct Records
{
    QList<Corvick::Endpoint> endpoints;
    QList<Corvick::Conversation> conversations;
    QList<Corvick::Loop> loops;
    QList<Corvick::Step> steps;
};

// A fixed instant `seconds` after the dataset's origin; message m is at at(m), job j created at at(j).
[[nodiscard]] QDateTime at(qint64 seconds);

// Writes the data folder at `home` in one save. Job j ("L<j>") is on conversation j mod the
// conversation count ("quo:line:<c>", its one participant "+1555" and c in seven digits); its steps
// are "S<j>-<s>". `adjust` may change the records before they are saved. Exits on failure.
void generate(const QString &home, const Size &size = {}, const std::function<void(Records &)> &adjust = {});

// Generates the folder at `home` as `generate` does, saying so first, and opens its store with
// `clock`. Exits when the store opens read-only: a figure measured on it would mean nothing.
[[nodiscard]] std::unique_ptr<Corvick::Store> open(const QString &home, const Size &size = {},
                                                   const std::function<void(Records &)> &adjust = {},
                                                   Corvick::Clock &clock = Corvick::Clock::system());

// A list that shares no data with `list` and has room to grow, as the store's lists have in a
// running program: a shared list would make the first edit copy every record, and a full one makes
// the first append move every record (a cost of the list paid once by whichever change appends
// first).
template <typename T> QList<T> unshared(const QList<T> &list, qsizetype room = 1'000)
{
    QList<T> copy;
    copy.reserve(list.size() + room);
    for (const T &item : list)
        copy.append(item);
    return copy;
}

} // namespace StoreDataset
