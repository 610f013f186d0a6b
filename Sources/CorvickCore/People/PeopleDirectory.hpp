// The People directory: one row per known person and one per address seen in conversations that
// belongs to nobody known, with the columns the People screen, the chat's "@" list and the
// palette read.
#pragma once

#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/People/PeopleIndex.hpp"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <iterator>
#include <optional>

namespace Corvick {

class Store;

// The open jobs of one directory row, read like a list of jobs. The rows of one build share the
// input's job list (implicitly, as Qt lists are shared) and each keeps only the positions of its
// own jobs, so that a job reached by many rows is never copied.
class OpenJobList
{
public:
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Loop;
        using difference_type = qsizetype;
        using pointer = const Loop *;
        using reference = const Loop &;

        const_iterator() = default;
        const_iterator(const Loop *jobs, const qsizetype *position)
            : m_jobs(jobs)
            , m_position(position)
        {
        }
        reference operator*() const { return m_jobs[*m_position]; }
        pointer operator->() const { return &m_jobs[*m_position]; }
        const_iterator &operator++()
        {
            ++m_position;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_position;
            return before;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b)
        {
            return a.m_position == b.m_position;
        }

    private:
        const Loop *m_jobs = nullptr;
        const qsizetype *m_position = nullptr;
    };

    OpenJobList() = default;
    // `positions` index `jobs`, in the order the row lists them.
    OpenJobList(QList<Loop> jobs, QList<qsizetype> positions)
        : m_jobs(std::move(jobs))
        , m_positions(std::move(positions))
    {
    }

    [[nodiscard]] qsizetype size() const { return m_positions.size(); }
    [[nodiscard]] bool isEmpty() const { return m_positions.isEmpty(); }
    [[nodiscard]] const Loop &at(qsizetype i) const { return m_jobs.at(m_positions.at(i)); }
    [[nodiscard]] const Loop &first() const { return at(0); }
    [[nodiscard]] const_iterator begin() const { return {m_jobs.constData(), m_positions.constData()}; }
    [[nodiscard]] const_iterator end() const
    {
        return {m_jobs.constData(), m_positions.constData() + m_positions.size()};
    }
    // The jobs as copies, for a reader that keeps them apart from the directory.
    [[nodiscard]] QList<Loop> toList() const;

private:
    QList<Loop> m_jobs;
    QList<qsizetype> m_positions;
};

struct PersonRow
{
    Person person;
    bool isKnown = true;
    QStringList roles;
    QStringList businessIDs;
    QStringList businessNames;
    QStringList channels;
    QStringList conversationIDs;
    std::optional<QDateTime> lastContact;
    OpenJobList openJobs;

    [[nodiscard]] const QString &id() const { return person.id; }
    [[nodiscard]] const QString &name() const { return person.name; }
    /// @brief The roles followed by the business names, joined with " · ".
    [[nodiscard]] QString roleLine() const;
    [[nodiscard]] QString channelLine() const;
    [[nodiscard]] qsizetype openJobCount() const { return openJobs.size(); }
    /// @brief The last contact, or the distant past when there was none.
    [[nodiscard]] QDateTime lastContactSort() const;
    [[nodiscard]] std::optional<QString> topJobTitle() const;
};

namespace PeopleDirectory {

struct Input
{
    ProjectIndex projects;
    // Every person of the project index, each id once.
    QList<Person> people;
    QList<Endpoint> endpoints;
    QList<Conversation> conversations;
    QList<Loop> loops;
    QHash<QString, LedgerMessage> latestInbound; // by conversation id
    QHash<QString, LedgerMessage> latest;        // by conversation id
    QMap<QString, QString> contactNames;         // by endpoint id (the endpoint key); approved names first
    QSet<QString> mine;
    // Names of the owner's phone lines by account; shown as the channel of those conversations.
    QMap<QString, QString> quoLineNames;
    // The index of these people, endpoints and conversations, and the open jobs it links among
    // these jobs, when the store holds them; a build without them makes its own.
    std::shared_ptr<const PeopleIndex> index;
    std::shared_ptr<const PeopleOpenJobs> openJobs;
};

// Reads the store, with the people index and the open jobs it holds (made first when it holds none
// for these names and jobs); the latest messages are the ones the message index keeps per
// conversation. The contact names are the address book's (`addressBook`, by endpoint id), an
// address the owner approved a person's name for in What I learned going by that name instead.
[[nodiscard]] Input input(const Store &store, const QMap<QString, QString> &addressBook, const QSet<QString> &mine);

// Rows with open jobs first, then the most recent contact first, then by name (en_US collation,
// numbers by value, letter case ignored).
[[nodiscard]] QList<PersonRow> build(const Input &input);

// The id and name of each row of `build(input(store, addressBook, mine))`, in its order, without
// the rows' other columns.
struct Name
{
    QString id;
    QString name;
};
[[nodiscard]] QList<Name> names(const Store &store, const QMap<QString, QString> &addressBook,
                                const QSet<QString> &mine);
// The same names by row id, unordered: read in one pass over the rows the store holds.
[[nodiscard]] QMap<QString, QString> namesByID(const Store &store, const QMap<QString, QString> &addressBook,
                                               const QSet<QString> &mine);

// The first row with this id, or whose person has an endpoint with this id (a leading "seen:"
// dropped) or with the same address in normalised form.
[[nodiscard]] std::optional<PersonRow> row(const QString &id, const QList<PersonRow> &rows);

// An endpoint's value as people read it: phone numbers formatted, anything else as stored.
[[nodiscard]] QString formatted(const Endpoint &endpoint);

// An address with "@" trimmed and lower-cased, else its phone key, else lower-cased. Empty when
// nothing is left.
[[nodiscard]] QString normalizedAddress(const QString &address);

// The channel's name as the directory shows it.
[[nodiscard]] QString channelName(const Conversation &conversation, const QMap<QString, QString> &quoLineNames);

} // namespace PeopleDirectory
} // namespace Corvick
