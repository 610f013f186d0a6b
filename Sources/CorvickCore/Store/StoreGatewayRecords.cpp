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
    if (m_readOnly || !m_db)
        throw CorvickError(QStringLiteral("Send claim unavailable."));
    m_db->exec("UPDATE send_claims SET state=?, updated_at=? WHERE key=?", {state, m_clock.now(), key});
    qCDebug(gatewayLog).noquote() << "claim" << key << "now" << state;
}

void Store::audit(const QString &stepID, const QString &decision, const QStringList &reasons,
                  const std::optional<SendRequest> &request, const std::optional<QString> &requestHash)
{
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

void Store::persistGatewayState(SQLite &db)
{
    writeSetting(db, QStringLiteral("routine_fires"), StoreJson::json(m_routineFires));
    writeSetting(db, QStringLiteral("setup"), StoreJson::json(SetupState{m_setupCompletedAt, m_setupStep}));
    writeSetting(db, QStringLiteral("routines"), policyText(routinesValue(m_routines)));
    // Held sends only ever grow; a save that changed none leaves the row as it is.
    if (!unchanged(&m_heldSends))
        writeSetting(db, QStringLiteral("held_sends"), heldSendsText());
    if (m_todayLastSeen)
        writeSetting(db, QStringLiteral("today_last_seen"), StoreJson::json(*m_todayLastSeen));
    writeSetting(db, QStringLiteral("trust_ladder"),
                 QString::fromUtf8(m_trustLadder.toJsonText(PolicyKit::Json::Slash::Escaped)));
    writeSetting(db, QStringLiteral("promotion_offers"), StoreJson::json(m_promotionOffers));
}

QString Store::heldSendsText()
{
    // The list's text is its entries' texts, comma-separated in brackets (the canonical form has
    // no white space); an entry's text depends on nothing but its record, so a text kept from an
    // unchanged record stands, whether or not that save committed.
    // The marks are taken once every text is made: a failing encoding leaves them for the next save.
    const bool all = m_heldSendsToEncode.all || m_heldSendTexts.size() > m_heldSends.size();
    m_heldSendTexts.resize(m_heldSends.size());
    QByteArray *texts = m_heldSendTexts.data();
    const HeldSend *sends = m_heldSends.constData();
    if (all) {
        ParallelCodec::forChunks(m_heldSends.size(), [texts, sends](qsizetype from, qsizetype to) {
            for (qsizetype i = from; i < to; ++i)
                texts[i] = StoreJson::bytes(sends[i]);
        });
    } else {
        // Appended sends were marked as they came, so every new place is among the marks.
        for (const qsizetype i : m_heldSendsToEncode.positions)
            texts[i] = StoreJson::bytes(sends[i]);
    }
    m_heldSendsToEncode.take();
    qsizetype size = 2;
    for (const QByteArray &text : std::as_const(m_heldSendTexts))
        size += text.size() + 1;
    QByteArray text;
    text.reserve(size);
    text.append('[');
    for (qsizetype i = 0; i < m_heldSendTexts.size(); ++i) {
        if (i > 0)
            text.append(',');
        text.append(m_heldSendTexts.at(i));
    }
    text.append(']');
    return QString::fromUtf8(text);
}

void Store::loadGatewayState(SQLite &db)
{
    // Each record: its query and how its text is taken. A missing row or a non-text value leaves
    // the field as it is; a failing query or value blocks and stops before the next record.
    const std::pair<const char *, std::function<void(const QString &)>> records[] = {
        {"SELECT value FROM kv WHERE key='routine_fires'",
         [&](const QString &text) { m_routineFires = StoreJson::decode<TextMap>(text); }},
        {"SELECT value FROM kv WHERE key='routines'", [&](const QString &text) { setRoutines(decodeRoutines(text)); }},
        {"SELECT value FROM kv WHERE key='held_sends'",
         [&](const QString &text) { setHeldSends(StoreJson::decode<QList<HeldSend>>(text)); }},
        {"SELECT value FROM kv WHERE key='today_last_seen'",
         [&](const QString &text) { m_todayLastSeen = StoreJson::decode<QDateTime>(text); }},
        {"SELECT value FROM kv WHERE key='trust_ladder'",
         [&](const QString &text) { m_trustLadder = PolicyKit::TrustLadder::fromJsonText(text.toUtf8()); }},
        {"SELECT value FROM kv WHERE key='promotion_offers'",
         [&](const QString &text) { m_promotionOffers = StoreJson::decode<QSet<QString>>(text); }},
    };
    for (const auto &[sql, assign] : records) {
        try {
            const QList<SQLRow> rows = db.rows(sql);
            if (rows.isEmpty() || rows.first().isEmpty())
                continue;
            if (const auto text = rows.first().first().string())
                assign(*text);
        } catch (const std::exception &) {
            block(kStateUnreadable);
            return;
        }
    }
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
            editSteps([&](QList<Step> &steps) {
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
        editSteps([&](QList<Step> &steps) {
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
