// Who the People directory's rows are and how a job reaches them, worked out from the project
// index, the endpoints and the conversations. The store holds the index while those stay unchanged
// (and the open jobs it links while the jobs do too), so that a directory build, and the chat's "@"
// list, only link the contacts and order the rows.
#pragma once

#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVarLengthArray>

#include <memory>
#include <vector>

namespace Corvick {

class PeopleIndex
{
public:
    struct Row
    {
        Person person;
        bool isKnown = true;
        QStringList roles;
        QStringList businessIDs;
        QStringList businessNames;
        // Positions of its conversations (each id once, the first conversation with it), in the
        // order its endpoints reach them.
        QList<qsizetype> conversations;
    };

    // One row for each of `people` (every person of `projects`, each id once), then one for each
    // store endpoint in a conversation that belongs to no known person, is not one of `mine` and
    // has an address. A seen row is named by `contactNames` (by endpoint id), else `formatted`.
    [[nodiscard]] static std::shared_ptr<const PeopleIndex>
    of(const QList<Person> &people, const ProjectIndex &projects, const QList<Endpoint> &endpoints,
       const QList<Conversation> &conversations, const QMap<QString, QString> &contactNames, const QSet<QString> &mine);
    // Whether the index was made with these contact names and addresses of the owner.
    [[nodiscard]] bool madeFor(const QMap<QString, QString> &contactNames, const QSet<QString> &mine) const
    {
        return contactNames == m_contactNames && mine == m_mine;
    }

    [[nodiscard]] const QList<Row> &rows() const { return m_rows; }

    // The open jobs of each row as positions in `loops`, in store order, each job once: a job
    // reaches a known person by their id or contact name, a party by its person or endpoint, and
    // a seen address by its handle there or one of its conversations.
    using OpenJobs = std::vector<QList<qsizetype>>;
    [[nodiscard]] OpenJobs openJobs(const QList<Loop> &loops) const;

private:
    using Rows = QVarLengthArray<qsizetype, 2>;
    QList<Row> m_rows;
    QHash<QString, Rows> m_byPerson;
    QHash<QString, Rows> m_byContact;
    // The rows reaching each endpoint id.
    QHash<QString, Rows> m_byEndpoint;
    // Seen rows by their normalised address, and by the conversations they take part in.
    QHash<QString, Rows> m_byHandle;
    QHash<QString, Rows> m_seenByConversation;
    QMap<QString, QString> m_contactNames;
    QSet<QString> m_mine;
};

// The open jobs of the rows of one people index, as the store holds them beside it.
struct PeopleOpenJobs
{
    std::shared_ptr<const PeopleIndex> index;
    PeopleIndex::OpenJobs jobs;
};

} // namespace Corvick
