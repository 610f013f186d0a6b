// The gateway's rows: send claims, the audit trail, the key-value records saved with the store,
// and the start-up recovery of claims and holds a crash left in flight.
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Persistence/ParallelCodec.hpp"
#include "CorvickCore/Persistence/UnchangedRows.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLog.hpp"

#include "PolicyKit/Idempotency.hpp"
#include "PolicyKit/Json.hpp"
#include "PolicyKit/Vocabulary.hpp"

namespace Corvick {

namespace {

const QString kStateUnreadable = QStringLiteral("Trust or send claims could not be read. Nothing will be saved.");
const QString kClaimsUnrecoverable = QStringLiteral("Send claims could not be recovered. Nothing will be saved.");
const QString kClosedWhileOpeningDraft =
    QStringLiteral("Corvick closed while opening this draft. Try opening it again.");

// The policy library's records carry integers beyond 64 bits, so they go through its own codec
// (same canonical form, slashes escaped as the store writes them).
QString policyText(const QJsonValue &value)
{
    return QString::fromUtf8(PolicyKit::Json::write(value, PolicyKit::Json::Slash::Escaped));
}

QList<PolicyKit::Routine> decodeRoutines(const QString &text)
{
    const QJsonValue value = PolicyKit::Json::parse(text.toUtf8());
    if (!value.isArray())
        throw PolicyKit::Json::DecodingError(QStringLiteral("routines: expected an array"));
    QList<PolicyKit::Routine> routines;
    for (const QJsonValue &element : value.toArray())
        routines.append(PolicyKit::Routine::fromJson(element));
    return routines;
}

QJsonArray routinesValue(const QList<PolicyKit::Routine> &routines)
{
    QJsonArray array;
    for (const PolicyKit::Routine &routine : routines)
        array.append(routine.toJson());
    return array;
}

QSet<QString> textsOf(const QList<SQLRow> &rows)
{
    QSet<QString> texts;
    for (const SQLRow &row : rows) {
        if (const auto text = row.value(0).string())
            texts.insert(*text);
    }
    return texts;
}

} // namespace

void Store::insertClaim(SQLite &db, const SendClaim &claim)
{
    db.exec("INSERT INTO send_claims (key,payload_hash,state,updated_at,action) VALUES (?,?,'claimed',?,?) "
            "ON CONFLICT(key) DO UPDATE SET state='claimed', payload_hash=excluded.payload_hash, "
            "action=excluded.action, updated_at=excluded.updated_at WHERE send_claims.state='failed'",
            {claim.key, claim.hash, m_clock.now(), claim.action});
    if (db.changes() != 1) {
        qCDebug(gatewayLog).noquote() << "claim refused, already held:" << claim.key;
        throw PolicyKit::PolicyError(PolicyKit::PolicyError::Code::IdempotentReplay);
    }
    qCDebug(gatewayLog).noquote() << "claimed" << claim.key << "for" << claim.action;
}

void Store::finishClaim(const QString &key, const QString &state)
{
    settleSave();
    if (m_readOnly || !m_db)
        throw CorvickError(QStringLiteral("Send claim unavailable."));
    m_db->exec("UPDATE send_claims SET state=?, updated_at=? WHERE key=?", {state, m_clock.now(), key});
    qCDebug(gatewayLog).noquote() << "claim" << key << "now" << state;
}

void Store::audit(const QString &stepID, const QString &decision, const QStringList &reasons,
                  const std::optional<SendRequest> &request, const std::optional<QString> &requestHash)
{
    settleSave();
    if (m_readOnly || !m_db)
        throw CorvickError(QStringLiteral("Audit unavailable. Nothing was sent."));
    QJsonObject data{{QStringLiteral("reasons"), Coding::stringArray(reasons)}};
    if (request) {
        data.insert(QStringLiteral("hash"), requestHash ? *requestHash : request->hash());
        data.insert(QStringLiteral("request"), request->toJson());
    }
    m_db->exec("INSERT INTO audit (at,step_id,decision,data) VALUES (?,?,?,?)",
               {m_clock.now(), stepID, decision, QString::fromUtf8(Json::store(data))});
    // The request itself (recipient and text) stays in the row.
    qCDebug(gatewayLog).noquote() << "audit:" << stepID << decision << reasons.join(QStringLiteral("; "));
}

QList<std::pair<QString, QString>> Store::settingRows() const
{
    QList<std::pair<QString, QString>> rows{
        {QStringLiteral("routine_fires"), StoreJson::json(m_routineFires)},
        {QStringLiteral("trust_ladder"), QString::fromUtf8(m_trustLadder.toJsonText(PolicyKit::Json::Slash::Escaped))},
        {QStringLiteral("promotion_offers"), StoreJson::json(m_promotionOffers)},
        {QStringLiteral("cursors"), StoreJson::json(m_state)},
    };
    // A row of observable fields that did not change since the last committed save wrote it holds
    // them still: it is neither encoded nor written (see `skipCommitted`).
    const auto heldAsCommitted = [this](const QString &key, std::initializer_list<const void *> fields) {
        return m_committed.settings.contains(key) &&
               std::all_of(fields.begin(), fields.end(), [this](const void *field) { return unchanged(field); });
    };
    if (!heldAsCommitted(QStringLiteral("setup"), {&m_setupCompletedAt, &m_setupStep}))
        rows.append({QStringLiteral("setup"), StoreJson::json(SetupState{m_setupCompletedAt, m_setupStep})});
    if (!heldAsCommitted(QStringLiteral("routines"), {&m_routines}))
        rows.append({QStringLiteral("routines"), policyText(routinesValue(m_routines))});
    if (m_todayLastSeen)
        rows.append({QStringLiteral("today_last_seen"), StoreJson::json(*m_todayLastSeen)});
    if (m_scanState)
        rows.append({QStringLiteral("scan"), StoreJson::json(*m_scanState)});
    return rows;
}

void Store::persistGatewayState(SQLite &db, const SavePlan &plan) const
{
    for (const auto &[key, text] : plan.settings)
        writeSetting(db, key, text);
    // A save that changed no held send leaves their rows as they are.
    if (!unchanged(&m_heldSends))
        writeHeldSends(db);
}

void Store::writeHeldSends(SQLite &db) const
{
    if (m_rewriteAll || m_heldSendTracking.writeAll()) {
        db.exec("DELETE FROM held_sends");
        ParallelCodec::encodeInSlices(m_heldSends, [&db](qsizetype i, const QString &text) {
            db.exec("INSERT INTO held_sends (position, data) VALUES (?, ?)", {qint64(i), text});
        });
        return;
    }
    // Appended sends were marked as they came, so every new place is among the marks.
    for (const qsizetype i : m_heldSendTracking.rowsToWrite()) {
        const QString text = StoreJson::json(m_heldSends.at(i));
        db.exec("UPDATE held_sends SET data=? WHERE position=?", {text, qint64(i)});
        if (db.changes() == 0)
            db.exec("INSERT INTO held_sends (position, data) VALUES (?, ?)", {qint64(i), text});
    }
}

void Store::loadGatewayState(SQLite &db)
{
    // Each record: its query and how its text is taken. A missing row or a non-text value leaves
    // the field as it is; a failing query or value blocks and stops before the next record.
    using Record = std::pair<const char *, std::function<void(const QString &)>>;
    const Record before[] = {
        {"SELECT value FROM kv WHERE key='routine_fires'",
         [&](const QString &text) { m_routineFires = StoreJson::decode<TextMap>(text); }},
        {"SELECT value FROM kv WHERE key='routines'", [&](const QString &text) { setRoutines(decodeRoutines(text)); }},
    };
    const Record after[] = {
        // The record an earlier version kept the held sends in is still here only when the
        // migration could not read it as a list to move into their rows.
        {"SELECT value FROM kv WHERE key='held_sends'",
         [](const QString &) { throw CorvickError(QStringLiteral("Held sends could not be moved.")); }},
        {"SELECT value FROM kv WHERE key='today_last_seen'",
         [&](const QString &text) { m_todayLastSeen = StoreJson::decode<QDateTime>(text); }},
        {"SELECT value FROM kv WHERE key='trust_ladder'",
         [&](const QString &text) { m_trustLadder = PolicyKit::TrustLadder::fromJsonText(text.toUtf8()); }},
        {"SELECT value FROM kv WHERE key='promotion_offers'",
         [&](const QString &text) { m_promotionOffers = StoreJson::decode<QSet<QString>>(text); }},
    };
    const auto read = [&](const auto &records) {
        for (const auto &[sql, assign] : records) {
            try {
                const QList<SQLRow> rows = db.rows(sql);
                if (rows.isEmpty() || rows.first().isEmpty())
                    continue;
                if (const auto text = rows.first().first().string())
                    assign(*text);
            } catch (const std::exception &) {
                block(kStateUnreadable);
                return false;
            }
        }
        return true;
    };
    if (!read(before))
        return;
    // The held sends' rows, in list order; one that cannot be read stops here like a record.
    qint64 unreadable = 0;
    QList<HeldSend> held = ParallelCodec::readTable<HeldSend>(db, "SELECT data FROM held_sends ORDER BY position",
                                                              unreadable, ParallelCodec::BadRow::EmptyTable);
    if (unreadable > 0) {
        block(kStateUnreadable);
        return;
    }
    setHeldSends(std::move(held));
    (void)read(after);
}

void Store::recoverOrphanedClaims(SQLite &db)
{
    if (m_readOnly)
        return;
    try {
        db.exec("UPDATE send_claims SET state='unknown' WHERE state='claimed'");
        // Positions of the steps (those of a job) whose key is among `keys`; a step whose
        // identifiers cannot form a key stops the recovery.
        const auto stepsWithKeyIn = [&](const QSet<QString> &keys) {
            QList<qsizetype> found;
            if (keys.isEmpty())
                return found;
            for (qsizetype i = 0; i < m_steps.size(); ++i) {
                const Step &step = m_steps.at(i);
                if (step.loopID &&
                    keys.contains(PolicyKit::IdempotencyKey(*step.loopID, step.id, step.revision).rawValue()))
                    found.append(i);
            }
            return found;
        };
        const QList<qsizetype> drafts =
            stepsWithKeyIn(textsOf(db.rows("SELECT key FROM send_claims WHERE state='unknown' AND action='draft'")));
        if (!drafts.isEmpty()) {
            editAllSteps([&](QList<Step> &steps) {
                for (const qsizetype i : drafts) {
                    StepLifecycle::settle(steps[i], StepStatus::failed);
                    steps[i].error = kClosedWhileOpeningDraft;
                }
            });
        }
        db.exec("UPDATE send_claims SET state='failed' WHERE state='unknown' AND action='draft'");
        const QList<qsizetype> sends =
            stepsWithKeyIn(textsOf(db.rows("SELECT key FROM send_claims WHERE state='unknown'")));
        QList<qsizetype> interrupted;
        for (const qsizetype i : sends) {
            if (!hasOpenUnknownAttempt(m_sendAttempts, m_steps.at(i)))
                interrupted.append(i);
        }
        if (interrupted.isEmpty())
            return;
        QList<SendAttempt> attempts = m_sendAttempts;
        editAllSteps([&](QList<Step> &steps) {
            for (const qsizetype i : interrupted) {
                Step &step = steps[i];
                SendAttempt attempt = SendAttempt::make(step.id, step.revision, std::nullopt, SendOutcome::unknown,
                                                        closedWhileSendingSentence());
                attempt.at = m_clock.now();
                attempt.request = SendRequest{step, QStringLiteral("send"), std::nullopt, std::nullopt};
                attempts.append(attempt);
                StepLifecycle::settle(step, StepStatus::failed);
                step.error = closedWhileSendingSentence();
            }
        });
        setSendAttempts(attempts);
    } catch (const std::exception &) {
        block(kClaimsUnrecoverable);
    }
}

void Store::recoverHeldSends()
{
    // The sends a quit caught holding or releasing, each with what it turns into. Found first
    // without touching the list, which at nearly every start has nothing to change.
    QList<std::pair<qsizetype, HeldSend>> settled;
    for (qsizetype i = 0; i < m_heldSends.size(); ++i) {
        const HeldSend &send = m_heldSends.at(i);
        if (send.state != HeldSend::State::holding && send.state != HeldSend::State::releasing)
            continue;
        const std::optional<qsizetype> position = stepsPosition(send.stepID);
        const Step *sent = position ? &m_steps.at(*position) : nullptr;
        bool matches = false;
        if (sent && sent->revision == send.revision && StepLifecycle::status(*sent) == StepStatus::sent) {
            try {
                matches =
                    SendRequest{*sent, QStringLiteral("send"), std::nullopt, std::nullopt}.hash() == send.payloadHash;
            } catch (const std::exception &) {
            }
        }
        HeldSend after = send;
        if (matches) {
            after.state = HeldSend::State::sent;
            after.sentAt = sent->decidedAt;
        } else if (send.state == HeldSend::State::releasing) {
            after.state = HeldSend::State::failed;
            after.error = closedWhileSendingSentence();
        } else {
            continue;
        }
        settled.append({i, std::move(after)});
    }
    if (settled.isEmpty())
        return;
    editHeldSends([&](QList<HeldSend> &held) {
        for (auto &[i, after] : settled)
            held[i] = std::move(after);
    });
}

} // namespace Corvick
