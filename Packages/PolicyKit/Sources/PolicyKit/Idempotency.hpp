// The identity of one attempt to send one revision of one step of one job, and the contract for
// remembering which have been claimed.
#pragma once

#include <QJsonObject>
#include <QString>

#include <compare>
#include <set>

namespace PolicyKit {

// Every key in existence has non-blank identifiers and a revision of at least 0.
class IdempotencyKey
{
public:
    // Throws PolicyError idempotencyLoopRequired, idempotencyStepRequired or
    // idempotencyRevisionInvalid, checked in that order. Identifiers are kept untrimmed.
    IdempotencyKey(QString loopID, QString stepID, qint64 revision);

    [[nodiscard]] const QString &loopID() const { return m_loopID; }
    [[nodiscard]] const QString &stepID() const { return m_stepID; }
    [[nodiscard]] qint64 revision() const { return m_revision; }

    // "<bytes>:<loopID>:<bytes>:<stepID>:r<revision>", lengths in UTF-8 bytes so that identifiers
    // holding colons stay unambiguous: 2:L1:3:S-7:r2.
    [[nodiscard]] QString rawValue() const;

    [[nodiscard]] QJsonObject toJson() const;
    // Applies the constructor's checks and throws its errors (or Json::DecodingError).
    [[nodiscard]] static IdempotencyKey fromJson(const QJsonValue &value);

    friend bool operator==(const IdempotencyKey &, const IdempotencyKey &) = default;
    friend std::weak_ordering operator<=>(const IdempotencyKey &a, const IdempotencyKey &b);

private:
    QString m_loopID;
    QString m_stepID;
    qint64 m_revision;
};
[[nodiscard]] size_t qHash(const IdempotencyKey &value, size_t seed = 0);

class IdempotencyLedger
{
public:
    virtual ~IdempotencyLedger() = default;
    // Throws PolicyError idempotentReplay when the key was claimed before; the ledger is then
    // unchanged.
    virtual void claim(const IdempotencyKey &key) = 0;
    [[nodiscard]] virtual bool contains(const IdempotencyKey &key) const = 0;
};

class InMemoryIdempotencyLedger final : public IdempotencyLedger
{
public:
    void claim(const IdempotencyKey &key) override;
    [[nodiscard]] bool contains(const IdempotencyKey &key) const override;
    [[nodiscard]] const std::set<IdempotencyKey> &claimed() const { return m_claimed; }

private:
    std::set<IdempotencyKey> m_claimed;
};

} // namespace PolicyKit
