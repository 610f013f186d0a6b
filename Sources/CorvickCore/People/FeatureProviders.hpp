// What the learned, facts, routines, trust and connector screens read and do: over the live store,
// or over canned rows when the data folder holds demo data.
#pragma once

#include "CorvickCore/Domain/FeatureItem.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace Corvick {

class Store;

class FeatureProviding
{
public:
    virtual ~FeatureProviding() = default;

    // Learned: the observations under review, and the owner's decision on one.
    [[nodiscard]] virtual QList<FeatureItem> observations() const = 0;
    virtual void review(const QString &id, const QString &action, const std::optional<QString> &text,
                        const QString &scope) = 0;
    // Facts: the accepted ones, leaving out merges and splits.
    [[nodiscard]] virtual QList<FeatureItem> facts() const = 0;
    // Connectors.
    [[nodiscard]] virtual QList<FeatureItem> connectors() const = 0;
    // Routines and their undo holds.
    [[nodiscard]] virtual QList<FeatureItem> routines() const = 0;
    virtual void turnOn(const QString &id) = 0;
    virtual void pause(const QString &id) = 0;
    virtual void remove(const QString &id) = 0;
    [[nodiscard]] virtual QList<HeldSend> heldSends() const = 0;
    [[nodiscard]] virtual QList<HeldSend> autoSent() const = 0;
    virtual void undo(const QString &heldSendID) = 0;
    // Trust: the pending offer to send a routine's replies automatically.
    [[nodiscard]] virtual std::optional<FeatureItem> promotion() const = 0;
    virtual void answerPromotion(bool accept) = 0;

protected:
    FeatureProviding() = default;
    FeatureProviding(const FeatureProviding &) = default;
    FeatureProviding &operator=(const FeatureProviding &) = default;
};

class LiveFeatureStore final : public FeatureProviding
{
public:
    explicit LiveFeatureStore(Store &store);

    [[nodiscard]] QList<FeatureItem> observations() const override;
    void review(const QString &id, const QString &action, const std::optional<QString> &text,
                const QString &scope) override;
    [[nodiscard]] QList<FeatureItem> facts() const override;
    [[nodiscard]] QList<FeatureItem> connectors() const override { return {}; }
    [[nodiscard]] QList<FeatureItem> routines() const override;
    void turnOn(const QString &id) override;
    void pause(const QString &id) override;
    void remove(const QString &id) override;
    [[nodiscard]] QList<HeldSend> heldSends() const override;
    [[nodiscard]] QList<HeldSend> autoSent() const override;
    void undo(const QString &heldSendID) override;
    [[nodiscard]] std::optional<FeatureItem> promotion() const override;
    void answerPromotion(bool accept) override;

    // "Scan paused · N sources read · M batches reviewed" while a saved scan has not finished.
    [[nodiscard]] std::optional<QString> scanProgress() const;

private:
    Store &m_store;
};

// The canned rows of the demo data folder; reviews and answers change only these rows.
class PreviewStore final : public FeatureProviding
{
public:
    PreviewStore();

    [[nodiscard]] QList<FeatureItem> observations() const override { return m_observations; }
    void review(const QString &id, const QString &action, const std::optional<QString> &text,
                const QString &scope) override;
    [[nodiscard]] QList<FeatureItem> facts() const override { return m_facts; }
    [[nodiscard]] QList<FeatureItem> connectors() const override { return m_connectors; }
    [[nodiscard]] QList<FeatureItem> routines() const override { return m_routines; }
    void turnOn(const QString &id) override;
    void pause(const QString &id) override;
    void remove(const QString &id) override;
    [[nodiscard]] QList<HeldSend> heldSends() const override { return {}; }
    [[nodiscard]] QList<HeldSend> autoSent() const override { return {}; }
    void undo(const QString &) override {}
    [[nodiscard]] std::optional<FeatureItem> promotion() const override { return m_promotion; }
    void answerPromotion(bool) override { m_promotion.reset(); }

private:
    QList<FeatureItem> m_observations;
    QList<FeatureItem> m_facts;
    QList<FeatureItem> m_connectors;
    QList<FeatureItem> m_routines;
    std::optional<FeatureItem> m_promotion;
};

} // namespace Corvick
