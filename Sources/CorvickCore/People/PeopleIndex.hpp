// Who the People directory's rows are and how a job reaches them, worked out from the project
// index, the endpoints and the conversations. The store holds the index while the people and
// project names it read stay unchanged, and the directory brings it up to date when endpoints or
// conversations change (and the open jobs it links, job by job as single jobs change), so that a
// directory build, and the chat's "@" list, only link the contacts and order the rows.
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
    [[nodiscard]] static std::shared_ptr<PeopleIndex>
    of(const QList<Person> &people, const ProjectIndex &projects, const QList<Endpoint> &endpoints,
       const QList<Conversation> &conversations, const QMap<QString, QString> &contactNames, const QSet<QString> &mine);
    // Whether the index was made from these people (every person of `projects`, each id once) and
    // the names these projects have: a change of the project index that leaves them as they were
    // leaves the index as it is.
    [[nodiscard]] bool madeFrom(const QList<Person> &people, const ProjectIndex &projects) const
    {
        return people == m_people && projectNames(projects) == m_projectNames;
    }
    // The same without merging the people again: whether `projects` holds, project by project,
    // the very people lists the index last read (shared with it, so unchanged), and the names it
    // read. False says nothing: `madeFrom` then tells.
    [[nodiscard]] bool readsSamePeople(const ProjectIndex &projects) const;
    // Keeps the people lists of `projects`, once `madeFrom` found them as the index has them.
    void keepPeopleLists(const ProjectIndex &projects);
    // Whether the index was made with these contact names and addresses of the owner.
    [[nodiscard]] bool madeFor(const QMap<QString, QString> &contactNames, const QSet<QString> &mine) const
    {
        return contactNames == m_contactNames && mine == m_mine;
    }

    // How the endpoints and conversations differ from those the index last read: not at all in
    // what it reads (a conversation's activity is read afresh by the directory), only by records
    // added at the end, or otherwise.
    enum class Change { none, appended, other };
    [[nodiscard]] Change changeTo(const QList<Endpoint> &endpoints, const QList<Conversation> &conversations) const;
    // Takes in the endpoints and conversations appended since the index last read them, as `of`
    // would have. False, with the index left as it was, when it cannot: an endpoint it read
    // without a conversation takes part in a new one, and would be a row among the earlier ones;
    // then make it anew. Taking them in only adds links, and only through the keys put in
    // `gained` (see `keysOf`): a job naming none of them reaches the rows it reached before.
    [[nodiscard]] bool append(const QList<Endpoint> &endpoints, const QList<Conversation> &conversations,
                              QSet<QString> *gained = nullptr);

    [[nodiscard]] const QList<Row> &rows() const { return m_rows; }

    using Rows = QVarLengthArray<qsizetype, 2>;
    // The open jobs of each row as positions in `loops`, in store order, each job once: a job
    // reaches a known person by their id or contact name, a party by its person or endpoint, and
    // a seen address by its handle there or one of its conversations. With `rowsOfJobs`, also the
    // rows each job reaches, by position.
    using OpenJobs = std::vector<QList<qsizetype>>;
    [[nodiscard]] OpenJobs openJobs(const QList<Loop> &loops, std::vector<Rows> *rowsOfJobs = nullptr) const;
    // The rows one job reaches, each once; none when it is not open. `handles` keeps the
    // normalised form of each handle as written, for the next job.
    [[nodiscard]] Rows rowsOf(const Loop &loop, QHash<QString, QString> &handles) const;
    // Calls `each` with every key through which an open job can reach rows that an `append`
    // adds: its active parties' endpoint ids, its conversation ids and its handle's normalised
    // form (the kinds need no telling apart: a job naming any gained key is linked again). None
    // when it is not open.
    template <typename Each> static void forEachKey(const Loop &loop, QHash<QString, QString> &handles, Each &&each)
    {
        if (loop.status != Loop::Status::open)
            return;
        if (loop.parties)
            for (const LoopParty &party : *loop.parties)
                if (!party.removed && party.endpointID)
                    each(*party.endpointID);
        for (const QString &conversationID : loop.conversationIDs)
            each(conversationID);
        if (!loop.handle.isEmpty())
            if (const QString &normal = normalizedHandle(loop.handle, handles); !normal.isEmpty())
                each(normal);
    }
    // A job's handle in the form the index keys addresses by, normalised once for all jobs that
    // share `handles`.
    [[nodiscard]] static const QString &normalizedHandle(const QString &handle, QHash<QString, QString> &handles);

private:
    // Each project's name by its id (the first project with the id).
    [[nodiscard]] static QHash<QString, QString> projectNames(const ProjectIndex &projects);
    // Reads the conversations from `from` on: their ids and who takes part in each.
    void readConversations(const QList<Conversation> &conversations, qsizetype from);
    // Reads the endpoints from `from` on: those tied to a known person join that person's reach
    // (the last row with the id), the others that take part in a conversation become seen rows.
    // The rows whose reach grew, and the new rows, are added to `touched` when given.
    void readEndpoints(const QList<Endpoint> &endpoints, qsizetype from, QSet<qsizetype> *touched);
    // Adds an endpoint to a row's reach, unless it is there already.
    bool reach(qsizetype row, const QString &endpointID);
    // Notes a key that reaches a row it did not, while an `append` collects them.
    void gain(const QString &key)
    {
        if (m_gained)
            m_gained->insert(key);
    }
    // Works out a row's conversations again from its reach.
    void linkConversations(qsizetype row);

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
    QList<Person> m_people;
    QHash<QString, QString> m_projectNames;
    // Each project's people list as read (sharing the project's own).
    QList<QList<Person>> m_peopleLists;

    // What the index was made from, kept to bring it up to date.
    // The endpoint ids each row reaches, in the order its endpoints came.
    std::vector<QStringList> m_reach;
    // The positions of the conversations each endpoint id takes part in, in store order.
    QHash<QString, QList<qsizetype>> m_taking;
    // Each conversation position's first position with the same id, and the first by id.
    std::vector<qsizetype> m_firstWithID;
    QHash<QString, qsizetype> m_firstByID;
    // Endpoint ids of known people's own endpoints; endpoint ids with a seen row; endpoint ids
    // that would have a seen row if they took part in a conversation.
    QSet<QString> m_knownEndpoints;
    QSet<QString> m_seenEndpoints;
    QSet<QString> m_idleEndpoints;
    QSet<QString> m_mineAddresses;
    QSet<QString> m_knownAddresses;
    // The endpoints read, and each conversation's id and participants.
    QList<Endpoint> m_endpointsRead;
    QStringList m_conversationIDs;
    QList<QStringList> m_participants;
    // Which row last counted each conversation (its first position), by stamp.
    std::vector<quint32> m_countedBy;
    quint32 m_stamp = 0;
    // Where the keys gained are collected during an `append`; none otherwise.
    QSet<QString> *m_gained = nullptr;
};

// The open jobs of the rows of one people index, as the store holds them beside it.
struct PeopleOpenJobs
{
    std::shared_ptr<const PeopleIndex> index;
    PeopleIndex::OpenJobs jobs;
    // The rows each job reaches, by its position.
    std::vector<PeopleIndex::Rows> rowsOfJobs;
    // The positions of the open jobs naming each key (`PeopleIndex::keysOf`), in store order. A
    // job linked again adds the keys it names now; those it no longer names stay, and at worst
    // link it again for nothing.
    QHash<QString, QList<qsizetype>> jobsByKey;

    // Links every job of `loops` to the rows of `index`.
    [[nodiscard]] static PeopleOpenJobs of(std::shared_ptr<const PeopleIndex> index, const QList<Loop> &loops);
    // Links the job at `position` again after it alone changed, or was appended, leaving the
    // other jobs' links as they are.
    void relink(const QList<Loop> &loops, qsizetype position);
    // Takes `grown`, the index with endpoints and conversations appended (`PeopleIndex::append`),
    // in place of `index`: the jobs naming a key in `gained` are linked again, the others keep
    // their links, which the additions leave as they were.
    void follow(std::shared_ptr<const PeopleIndex> grown, const QSet<QString> &gained, const QList<Loop> &loops);
};

} // namespace Corvick
