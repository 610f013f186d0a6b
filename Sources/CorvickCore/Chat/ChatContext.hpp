// The context a chat message carries: references to Today, jobs, people, businesses and
// routines, and how the panel's chips combine them.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"

#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <optional>

namespace Corvick {

class Store;

struct ChatContextRef
{
    QString kind; // "today", "job", "person", "business" or "routine"
    QString id;
    QString label;

    // Attaching, splitting and exclusion go by this key; `==` compares the label as well.
    [[nodiscard]] QString key() const { return kind + QLatin1Char(':') + id; }
    friend bool operator==(const ChatContextRef &, const ChatContextRef &) = default;
};

inline size_t qHash(const ChatContextRef &ref, size_t seed = 0)
{
    return qHashMulti(seed, ref.kind, ref.id, ref.label);
}

namespace ChatContext {

struct Split
{
    QList<ChatContextRef> active;
    QList<ChatContextRef> suggested;
};

// Today, the job, the person and the business, each only when present.
[[nodiscard]] QList<ChatContextRef> selected(bool today, const std::optional<Loop> &job,
                                             const std::optional<Person> &person,
                                             const std::optional<Project> &business);
// The list unchanged when it holds the same kind and id already; otherwise the reference first.
[[nodiscard]] QList<ChatContextRef> attaching(const ChatContextRef &ref, const QList<ChatContextRef> &list);
// Active: the "today" references of `selected`, then `attached`, each key once, none excluded.
// Suggested: the other (not "today") references of `selected` whose key is not active.
[[nodiscard]] Split split(const QList<ChatContextRef> &selected, const QList<ChatContextRef> &attached,
                          const QSet<QString> &excluded);
// Every job, then every person of the People directory, every business, every routine.
[[nodiscard]] QList<ChatContextRef> choices(const Store &store, const QMap<QString, QString> &contactNames,
                                            const QSet<QString> &mine);

} // namespace ChatContext
} // namespace Corvick
