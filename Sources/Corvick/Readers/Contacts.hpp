// The names the owner gave people in Contacts, looked up by phone number or e-mail address. Each
// user of it (the engine, the history scan, the people refresh) owns one instance.
#pragma once

#include "CorvickCore/Platform/ContactNames.hpp"
#include "CorvickCore/Support/Clock.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

namespace Corvick {

// Safe to share between threads: a lookup holds the instance's lock, also while it reloads. Readers
// therefore hold it only for their lookups, never for their own queries. Nothing ever fails
// outward: an unreadable database is left out.
class Contacts : public ContactNames
{
public:
    // `region`: the owner's country (an ISO 3166 code), whose calling code a number saved without
    // one takes; the system's region unless given.
    explicit Contacts(const Clock &clock = Clock::system(), QString region = ownerRegion());

    // The region of the system's locale ("CH" for de_CH); empty when it names none.
    [[nodiscard]] static QString ownerRegion();

    // The name for a phone number or an e-mail address (one containing "@"), reloading the
    // databases first when the last load is more than an hour old or a book changed since.
    [[nodiscard]] std::optional<QString> name(const QString &handle) override;

    // The phone key: the last ten numeric characters before any extension, none with fewer than ten.
    [[nodiscard]] static std::optional<QString> phoneKey(const QString &text);

    // What a name is looked up by: the number's country calling code and national number, a
    // number without a country taking `region`'s; none with fewer than ten numerals in all.
    [[nodiscard]] static std::optional<QString> internationalKey(const QString &text, const QString &region);

private:
    void reloadIfStale();
    // The main database, then one per account under "Sources", those that exist as files.
    [[nodiscard]] static QStringList databases();
    // What the books are at this moment: each one's path, size and time of change, with its
    // write-ahead log's, so a card saved in Contacts is seen at the next lookup.
    [[nodiscard]] static QStringList signature(const QStringList &paths);
    // First and last name joined by a blank when either is text and the result is not empty, else
    // the organisation; none when neither gives a name.
    [[nodiscard]] static std::optional<QString> display(const SQLRow &row);

    const Clock &m_clock;
    const QString m_region;
    std::mutex m_lock;
    QHash<QString, QString> m_byPhone;
    QHash<QString, QString> m_byEmail;
    QDateTime m_loadedAt;
    QStringList m_loadedSignature;
};

} // namespace Corvick
