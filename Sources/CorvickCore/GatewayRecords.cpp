// The gateway's rows: send claims, the audit trail and the key-value records saved with the store.
#include "CorvickCore/Store.hpp"

namespace Corvick {

namespace {
const QString kStateUnreadable = QStringLiteral("Trust or send claims could not be read. Nothing will be saved.");
} // namespace

void Store::finishClaim(const QString &key, const QString &state)
{
    if (m_readOnly || !m_db)
        throw CorvickError(QStringLiteral("Send claim unavailable."));
    m_db->exec("UPDATE send_claims SET state=?, updated_at=? WHERE key=?", {state, m_clock.now(), key});
}

void Store::persistGatewayState(SQLite &db)
{
    db.exec("INSERT OR REPLACE INTO kv VALUES ('routine_fires', ?)", {StoreJson::json(m_routineFires)});
    if (m_todayLastSeen)
        db.exec("INSERT OR REPLACE INTO kv VALUES ('today_last_seen', ?)", {StoreJson::json(*m_todayLastSeen)});
    db.exec("INSERT OR REPLACE INTO kv VALUES ('promotion_offers', ?)", {StoreJson::json(m_promotionOffers)});
}

void Store::loadGatewayState(SQLite &db)
{
    // Each record: its query and what to do with its text. A missing row or a non-text value
    // leaves the field as it is; a failing query or value stops here and blocks.
    const std::pair<const char *, std::function<void(const QString &)>> records[] = {
        {"SELECT value FROM kv WHERE key='routine_fires'",
         [&](const QString &text) { m_routineFires = StoreJson::decode<TextMap>(text); }},
        {"SELECT value FROM kv WHERE key='today_last_seen'",
         [&](const QString &text) { m_todayLastSeen = StoreJson::decode<QDateTime>(text); }},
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
        } catch (const Error &) {
            block(kStateUnreadable);
            return;
        }
    }
}

} // namespace Corvick
