// The store: the one owner of every record for the life of the process and the only writer of
// corvick.db. It lives on the main thread; screens watch its signals.
#pragma once

#include "CorvickCore/Domain/Chat.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/ConnectorState.hpp"
#include "CorvickCore/Domain/Context.hpp"
#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Cursors.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Observation.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/Run.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Domain/SetupState.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Ledger/LoopLedger.hpp"
#include "CorvickCore/Ledger/LoopMatcher.hpp"
#include "CorvickCore/Ledger/MessageIndex.hpp"
#include "CorvickCore/Persistence/RecordRows.hpp"
#include "CorvickCore/Store/HeldSendTracking.hpp"
#include "CorvickCore/Store/OffMainSave.hpp"
#include "CorvickCore/Store/PeopleHeld.hpp"
#include "CorvickCore/Store/RecordKeys.hpp"
#include "CorvickCore/Store/SavePlan.hpp"
#include "CorvickCore/Store/StoreFields.hpp"
#include "CorvickCore/Support/Clock.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Support/StoreJson.hpp"
#include "PolicyKit/Routine.hpp"
#include "PolicyKit/TrustLadder.hpp"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QScopeGuard>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace Corvick {

class WalCheckpointer;
using TextMap = QMap<QString, QString>;
using FrameMap = QMap<QString, ContextFrame>;
using ConnectorStateMap = QMap<QString, ConnectorState>;

class Store : public QObject
{
    Q_OBJECT

public:
    // Opens the data folder: `home` when given, else CORVICK_HOME, else ~/.corvick. Never fails:
    // whatever goes wrong leaves the store read-only with a reason.
    explicit Store(std::optional<QString> home = std::nullopt, Clock &clock = Clock::system(),
                   QObject *parent = nullptr);
    ~Store() override;

    /// @brief The data folder, fixed at creation: where the folder named led, every link followed.
    [[nodiscard]] const QString &home() const { return m_home; }
    [[nodiscard]] bool readOnly() const { return m_readOnly; }
    [[nodiscard]] const std::optional<QString> &readOnlyReason() const { return m_readOnlyReason; }
    /// @brief Whether the folder was refused as not the user's own (see DataFolder::check): then
    /// nothing in it is read or written, config() gives the defaults and log() writes nothing.
    [[nodiscard]] bool folderRefused() const { return m_folderRefused; }
    /// @brief Whether corvick.db was there to open and could not be (unreadable, damaged, not a file):
    /// then nothing of it is loaded and a check has nothing to work on.
    [[nodiscard]] bool databaseFailed() const { return m_databaseFailed; }
    // Whether the latest save was rolled back: what it held is not in corvick.db until a later
    // save succeeds.
    [[nodiscard]] bool lastSaveFailed() const { return m_lastSaveFailed; }
    [[nodiscard]] const std::optional<QString> &lastError() const { return m_lastError; }
    void setLastError(std::optional<QString> value);

    // Turns the store read-only for good; the first reason stays and becomes the last error.
    void block(const QString &reason);
    // Appends "[time] text" to corvick.log (created 0600); never fails.
    void log(const QString &text) const;
    // Whether demo-seed.json marks demo data; worked out once, on first read.
    [[nodiscard]] bool isDemoData();
    // config.json, read afresh at every access; the defaults when it is missing or unreadable.
    // An unreadable file is reported once per distinct reason in the last error and the log, so
    // the owner can see why their settings are not in effect.
    [[nodiscard]] Config config();
    // Why config.json is not in effect, as the sentence config() last reported (naming the file
    // and the reason), or, for a file in effect, which of its keys don't count as written (a
    // repeated one, a misspelt setting, one holding a NUL); nothing while it reads cleanly. The
    // cycle repeats it on every check.
    [[nodiscard]] std::optional<QString> configProblem() const;

    // The open database, absent when the folder is locked elsewhere or opening failed. A save under
    // way ends first.
    [[nodiscard]] SQLite *database()
    {
        settleSave();
        return m_db.get();
    }
    [[nodiscard]] const Clock &clock() const { return m_clock; }
    [[nodiscard]] QString filePath(const QString &name) const { return m_home + QLatin1Char('/') + name; }

    // Position of the first record with exactly this identifier (jobs and steps through the
    // lists' identifier indexes, runs walking from the start).
    [[nodiscard]] std::optional<qsizetype> index(const QString &loopID) const { return loopsPosition(loopID); }
    [[nodiscard]] std::optional<qsizetype> approvalIndex(const QString &stepID) const { return stepsPosition(stepID); }
    [[nodiscard]] std::optional<qsizetype> runIndex(const QString &runID) const;

    // Writes every record in one immediate transaction (StoreSave.cpp). True when committed;
    // false when read-only, without a database, or failed (the last error then says why).
    // `auditRow` is an audit row written in the same transaction (the gateway's "allow" row with
    // the record of a send, and its "outcome" row). A save never drops attempt rows by itself.
    struct ClaimUpdate
    {
        QString key;
        QString state;
    };
    struct AuditRow
    {
        QString stepID;
        QString decision;
        QStringList reasons;
        std::optional<SendRequest> request;
        // The request's payload hash when the caller already has it.
        std::optional<QString> requestHash = std::nullopt;
    };
    bool save(std::optional<ClaimUpdate> claimUpdate = std::nullopt,
              const std::optional<AuditRow> &auditRow = std::nullopt);
    // Saves as `save()` does, with the transaction on a thread of its own while the caller awaits
    // it, so the main thread goes on with its events meanwhile. The observable fields and record
    // lists stand still until it ends: whatever would change one, save, or use the database waits
    // for it first (on the main thread), so saves land in the order they were asked for and a read
    // after one sees it. The plain fields and the ledger's messages change freely: the save writes
    // them as they stood when it started. Its bookkeeping (the marks of what changed, a failure's
    // last error and log line) is done on the main thread, by the awaiting caller or by whatever
    // waited for it first. Destroying the store waits for it too. A save of fewer than
    // `rowsInPlace` rows is written at once, in place, as `save()` writes it.
    static constexpr qsizetype kRowsInPlace = 2000;
    QCoro::Task<bool> saveOffMain(qsizetype rowsInPlace = kRowsInPlace);
    // A new send claim: its key, the payload's hash and the action ("send" or "draft").
    struct SendClaim
    {
        QString key;
        QString hash;
        QString action;
    };
    // The record of a send: takes the claim (a new row, or one that failed taken over) and writes
    // every record with `auditRow` in one transaction, so the claim, the record and its audit row
    // reach the disk together or not at all. Throws PolicyKit::PolicyError IdempotentReplay, with
    // nothing written, when the key is held by a claim that has not failed; otherwise true or
    // false as `save`.
    bool saveClaiming(const SendClaim &claim, const std::optional<AuditRow> &auditRow = std::nullopt);
    // A scan batch's checkpoint: only the scan state and the observations named are written, in
    // one immediate transaction committed as durably as a save and rolled back whole when it fails
    // (StoreEntityTables.cpp); everything else waits for the next save. False as `save` is.
    bool saveScanBatch(const QSet<QString> &observationIDs);

    // Send claims and the audit trail (GatewayRecords.cpp).
    // Sets a claim's state; inside the caller's transaction when there is one.
    void finishClaim(const QString &key, const QString &state);
    // Why a scheduled send must be reviewed again because one of its job's conversations moved
    // after it was scheduled ("<party> replied after you scheduled this" or the generic sentence);
    // nothing when none moved.
    [[nodiscard]] std::optional<QString> scheduledActivityReason(const HeldSend &send, const Loop &loop) const;
    // Appends one audit row: {"hash", "reasons", "request"} (hash and request only with a request).
    // `requestHash` is the request's payload hash when the caller already has it.
    void audit(const QString &stepID, const QString &decision, const QStringList &reasons,
               const std::optional<SendRequest> &request, const std::optional<QString> &requestHash = std::nullopt);

    // The project index and the health of each source (StoreProjectIndex.cpp).
    // Reloads projects.json into `projects` and folds the addresses of its people into
    // `endpoints`; the outcome is recorded under the source "projects". Never fails.
    void loadProjects();
    // Records one collection outcome of a source: any error text (an empty one too) is a failure,
    // none is a success. Changes memory only; the next save stores it.
    void recordFreshness(const QString &sourceID, const std::optional<QString> &error);
    // The freshness records of the sources config.json has switched on, for what the owner sees:
    // a source switched off keeps its stored record, but its old failure or age raises nothing.
    // With demo data, every record.
    [[nodiscard]] QList<SourceFreshness> freshnessInUse();

    // The conversation ledger's operations on the store (StoreObserve, StoreEvidence; attaching,
    // the ledger's reads and the parties are pieces of their own: StoreAttach, StoreLedger,
    // StoreParties).
    // Screen-called edits save; the others change memory only.
    // Files a collected thread: ledger messages, endpoints, its conversation's activity.
    Conversation observe(const ThreadCtx &thread);
    // Conversations by identifier and participant, rebuilt on first use after the list changed.
    [[nodiscard]] const LoopLedger::ConversationIndex &conversationIndex() const;
    // What the People directory keeps here between its reads (PeopleHeld.hpp).
    [[nodiscard]] PeopleHeld &peopleHeld() const { return m_peopleHeld; }
    // Whether the message is the echo of a send the system made (of one job's steps, when given).
    [[nodiscard]] bool isAcceptedSend(const LedgerMessage &message,
                                      const std::optional<QString> &loopID = std::nullopt) const;
    void invalidatePartyDrafts();

    // The endpoint of an address read, found by its kind and comparison form or made.
    QString endpointFor(const QString &participant);

private:
    [[nodiscard]] std::optional<QDateTime> latestOwnReply(const ThreadCtx &thread) const;
    mutable std::optional<LoopLedger::ConversationIndex> m_conversationIndex;
    mutable PeopleHeld m_peopleHeld;
    // Endpoint identifiers by kind and comparison form, and every identifier in use; built on first
    // use after the endpoint list changed and kept up to date by `endpointFor`'s own additions.
    struct EndpointLookup
    {
        QHash<QString, QString> byForm;
        QSet<QString> ids;
    };
    std::optional<EndpointLookup> m_endpointLookup;
    // The open drafts stamped with each conversation, as the last full check of party drafts left
    // them. Dropped when the steps change, or a conversation changes other than through `observe`;
    // while it stands, a conversation's new activity can overtake only the drafts listed under it.
    std::optional<QMultiHash<QString, qsizetype>> m_draftsByConversation;
    bool m_observing = false;
    void invalidatePartyDrafts(const QString &changedConversation);

public:
    CORVICK_PLAIN(MessageIndex, messageIndex);
    CORVICK_PLAIN(qint64, fullMessageReadCount) = 0;
    CORVICK_PLAIN(qint64, lastMessageWriteCount) = 0;
    CORVICK_OBSERVABLE(std::optional<QDateTime>, setupCompletedAt, SetupCompletedAt);
    CORVICK_OBSERVABLE(std::optional<SetupStep>, setupStep, SetupStep);
    CORVICK_RECORDS(Loop, loops, Loops);
    CORVICK_RECORDS(Step, steps, Steps);

public:
    // Offers a copy of each step of the job, in list order, to `edit`, which returns whether it
    // changed the copy; each changed step is then edited in place, one at a time, so the
    // identifier index stands and the next save writes only those rows.
    template <typename Edit> void editStepsOf(const QString &loopID, Edit &&edit)
    {
        for (const qsizetype position : stepsInGroup(loopID)) {
            Step changed = m_steps.at(position);
            if (edit(changed))
                editStep(position, [&](Step &step) { step = std::move(changed); });
        }
    }
    CORVICK_OBSERVABLE(QList<Conversation>, conversations, Conversations);
    CORVICK_OBSERVABLE(QList<Endpoint>, endpoints, Endpoints);
    CORVICK_RECORDS(SendAttempt, sendAttempts, SendAttempts);
    CORVICK_OBSERVABLE(QList<SourceFreshness>, freshness, Freshness);
    CORVICK_OBSERVABLE(QList<Chat>, chats, Chats);
    CORVICK_OBSERVABLE(QList<Observation>, observations, Observations);
    CORVICK_PLAIN(std::optional<ScanState>, scanState);
    CORVICK_PLAIN(ConnectorStateMap, connectorStates);
    CORVICK_PLAIN(QList<MemoryFact>, memory);
    CORVICK_PLAIN(QList<ContextQuestion>, questions);
    CORVICK_OBSERVABLE(QList<ProposedRule>, proposedRules, ProposedRules);
    CORVICK_PLAIN(FrameMap, frames);

public:
    [[nodiscard]] const ProjectIndex &projects() const { return m_projects; }
    // Replaces the project index, or hands it out for editing: the people index made from it is
    // checked against it on its next read (edit through the reference at once; an index read
    // after the call does not see later edits).
    void setProjects(ProjectIndex value)
    {
        projectsEdited();
        m_projects = std::move(value);
    }
    [[nodiscard]] ProjectIndex &editableProjects()
    {
        projectsEdited();
        return m_projects;
    }

private:
    void projectsEdited()
    {
        settleSave();
        m_peopleHeld.projectsChanged = true;
        m_projectsFile.clear();
        noteChanged(&m_projects);
    }
    ProjectIndex m_projects;
    // The projects.json text `m_projects` was last loaded from; empty once it was set otherwise.
    QByteArray m_projectsFile;
    // The index's rows as the database held them at load, by identifier, kept only while opening:
    // an index read from projects.json that they already hold is not written again.
    struct IndexRows
    {
        QHash<QString, Project> projects;
        QHash<QString, Person> people;
        QHash<QString, Place> places;
    };
    std::optional<IndexRows> m_loadedIndexRows;
    // Whether the rows a save writes for the project index are the ones read at load.
    [[nodiscard]] bool loadedIndexRowsHold(const ProjectIndex &index) const;

public:
    CORVICK_OBSERVABLE(QList<Run>, runs, Runs);
    CORVICK_OBSERVABLE(std::optional<QDateTime>, lastCheck, LastCheck);
    CORVICK_OBSERVABLE(bool, checking, Checking) = false;
    CORVICK_OBSERVABLE(bool, paused, Paused) = false;
    CORVICK_PLAIN(Cursors, state);
    CORVICK_OBSERVABLE(QList<PolicyKit::Routine>, routines, Routines);
    CORVICK_PLAIN(TextMap, routineFires);
    CORVICK_OBSERVABLE(QList<HeldSend>, heldSends, HeldSends);

public:
    // Changes the held send at `position` in place, or appends one: the next save writes again,
    // and checks again as a schedule, only the held sends changed this way (StoreHeldSends.cpp).
    void editHeldSend(qsizetype position, const std::function<void(HeldSend &)> &edit);
    void appendHeldSend(HeldSend send);
    // The position of the first held send with this identifier.
    [[nodiscard]] std::optional<qsizetype> heldSendPosition(const QString &id) const;

private:
    HeldSendTracking m_heldSendTracking;

public:
    CORVICK_PLAIN(bool, releasingHeldSends) = false;
    CORVICK_PLAIN(std::optional<QDateTime>, todayLastSeen);
    CORVICK_PLAIN(PolicyKit::TrustLadder, trustLadder){10};
    CORVICK_PLAIN(QSet<QString>, promotionOffers);

Q_SIGNALS:
    // Sent before any observable field takes its new value.
    void aboutToChange();
    void lastErrorChanged();
    void setupCompletedAtChanged();
    void setupStepChanged();
    void loopsChanged();
    void stepsChanged();
    void conversationsChanged();
    void endpointsChanged();
    void sendAttemptsChanged();
    void freshnessChanged();
    void chatsChanged();
    void observationsChanged();
    void proposedRulesChanged();
    void runsChanged();
    void lastCheckChanged();
    void checkingChanged();
    void pausedChanged();
    void routinesChanged();
    void heldSendsChanged();

private:
    // Waits for the save under way, if any, and does its bookkeeping. Whatever changes an
    // observable field or a record list, saves, or uses the database calls it first: the save's
    // thread reads them meanwhile.
    void settleSave()
    {
        if (m_offMainSave.underWay())
            settleSaveUnderWay();
    }
    void settleSaveUnderWay();
    // Sent before an observable field changes.
    void beforeChange()
    {
        settleSave();
        Q_EMIT aboutToChange();
    }
    // Which observable fields changed since the database last held them (loaded or committed).
    // A save rewrites a table whose records did not change only when it must; the rows it would
    // write are the rows already there.
    void noteChanged(const void *field)
    {
        m_changed.insert(field);
        if (field == &m_heldSends)
            m_heldSendTracking.markAll();
        else
            m_heldSendTracking.fieldChanged();
    }
    template <typename T> void noteAssigned(const T *) {}
    // What the database now holds is what memory holds (after loading or a committed save).
    void markSaved();
    // What the last committed saves left, so a save skips what it would only find there.
    CommittedRows m_committed;
    // The record at `position` alone changed, or was appended, keeping its identifier and place;
    // told before the list's changed signal.
    void noteEdited(const QList<Loop> *, qsizetype position)
    {
        m_loopEdited = position;
        m_heldSendTracking.jobEdited(m_loops.at(position).id);
    }
    void noteEdited(const QList<Step> *, qsizetype position) { m_heldSendTracking.stepEdited(m_steps.at(position).id); }
    void noteEdited(const QList<SendAttempt> *, qsizetype) {}
    // More than one job edited at once: the open jobs the People directory holds are linked anew.
    void noteEditedMany(const QList<Loop> *) { m_loopEdited.reset(); }
    void noteEditedMany(const QList<Step> *) {}
    void noteEditedMany(const QList<SendAttempt> *) {}
    std::optional<qsizetype> m_loopEdited;
    [[nodiscard]] bool unchanged(const void *field) const { return !m_rewriteAll && !m_changed.contains(field); }
    // Whether an attempt of unknown outcome, not yet reconciled, exists for the step's revision.
    static bool hasOpenUnknownAttempt(const QList<SendAttempt> &attempts, const Step &step);
    void open(const std::optional<QString> &home);
    void load();
    void loadSetup();
    // The one-time import of the earlier design's flags.json and state.json (StoreLegacyImport.cpp).
    void importLegacyJSON();
    void repairInterruptedSends();
    void loadGatewayState(SQLite &db);
    void persistGatewayState(SQLite &db, const SavePlan &plan) const;
    // Writes the rows of the held sends changed one at a time since the last committed save, or
    // every row after a change of the whole list.
    void writeHeldSends(SQLite &db) const;
    void recoverOrphanedClaims(SQLite &db);
    void recoverHeldSends();
    void persistEntities(SQLite &db, SavePlan &plan) const;
    void loadEntities(SQLite &db, qint64 &unreadable);
    void checkScheduledSends();
    // Sets the last error and logs the failure of a save ("Couldn't save corvick.db: …").
    void noteSaveFailure(const std::exception &error);
    // Writes a new claim row, or takes over a failed one; throws IdempotentReplay otherwise.
    void insertClaim(SQLite &db, const SendClaim &claim);
    bool saveWith(const std::optional<ClaimUpdate> &claimUpdate, const std::optional<AuditRow> &auditRow,
                  const SendClaim *newClaim);
    // A save in three parts: what it will write, worked out on the main thread (none when the
    // store saves nothing); the transaction, on any thread, reading the records through const paths
    // alone and throwing when it fails, after rolling back (`first` writes the caller's own rows
    // first: a claim, an audit row); and the bookkeeping on the main thread, given how it ended.
    [[nodiscard]] std::shared_ptr<SavePlan> planSave(bool callerRows);
    void writeSave(SQLite &db, SavePlan &plan, const std::function<void(SQLite &)> &first) const;
    bool finishSave(SavePlan &plan, std::exception_ptr failure);
    // The transaction and the bookkeeping on the main thread. `claiming`: a refused new claim is
    // the caller's answer, thrown on.
    bool saveInPlace(SavePlan &plan, bool claiming, const std::function<void(SQLite &)> &first);
    void writeAll(SQLite &db, SavePlan &plan) const;
    // The key-value rows a save writes, from the plain fields and the records beside them.
    [[nodiscard]] QList<std::pair<QString, QString>> settingRows() const;
    // The rows of the jobs and steps that changed since the last save, one by one, at these positions.
    void writeChangedLoops(SQLite &db, const QList<qsizetype> &positions, QStringList &notes) const;
    // Every job's row updated where it stands, and the conversations of those whose rows differ.
    void updateLoopsInPlace(SQLite &db, QStringList &notes) const;
    void writeChangedSteps(SQLite &db, const QList<qsizetype> &positions, const QDateTime &now) const;

    Clock &m_clock;
    QString m_home;
    std::unique_ptr<SQLite> m_db;
    // Checkpoints the log `m_db` commits to, off the main thread.
    std::unique_ptr<WalCheckpointer> m_checkpointer;
    bool m_readOnly = false;
    bool m_folderRefused = false;
    std::optional<QString> m_readOnlyReason;
    std::optional<QString> m_lastError;
    std::optional<bool> m_isDemoData;
    std::optional<QString> m_lastConfigError;
    std::optional<QString> m_lastConfigWarning;
    bool m_databaseFailed = false;
    bool m_lastSaveFailed = false;
    int m_lockFD = -1;
    QSet<const void *> m_changed;
    // Until the first committed save after opening: set when the migration changed the file, whose
    // rows may then lack what a save writes beside the documents.
    bool m_rewriteAll = true;
    // The thread `saveOffMain` writes on, and the save it runs.
    OffMainSave m_offMainSave;
};

} // namespace Corvick
