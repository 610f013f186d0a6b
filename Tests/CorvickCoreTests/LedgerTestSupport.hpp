// Builders shared by the ledger's store tests: a store in a temporary folder on a still clock,
// collected threads and steps.
#pragma once

#include "CorvickCore/Store/Store.hpp"

#include "TestSupport/TestSupport.hpp"

#include <memory>

namespace LedgerTest {

inline const QDateTime kT0(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// An entry `seconds` after kT0.
inline Corvick::Entry entry(qint64 seconds, Corvick::Entry::Who who, QString text,
                            std::optional<QString> name = std::nullopt)
{
    Corvick::Entry e;
    e.at = kT0.addSecs(seconds);
    e.who = who;
    e.text = std::move(text);
    e.name = std::move(name);
    return e;
}

inline Corvick::ThreadCtx thread(QString id, QString handle, QList<Corvick::Entry> entries, QStringList participants)
{
    Corvick::ThreadCtx t;
    t.id = std::move(id);
    t.source = Corvick::Source::imessage;
    t.handle = std::move(handle);
    t.contact = QStringLiteral("Contact");
    t.entries = std::move(entries);
    t.participants = std::move(participants);
    return t;
}

inline Corvick::Step step(QString id, std::optional<QString> loopID, QString status,
                          Corvick::StepKind kind = Corvick::StepKind::draft)
{
    Corvick::Step s;
    s.id = std::move(id);
    s.loopID = std::move(loopID);
    s.status = std::move(status);
    s.kind = kind;
    return s;
}

// A writable store in a fresh folder, its clock a day after kT0.
class StoreFixture : public CorvickTest::TempDirTest
{
protected:
    Corvick::ManualClock clock{kT0.addDays(1)};
    std::unique_ptr<Corvick::Store> store;

    void SetUp() override
    {
        store = std::make_unique<Corvick::Store>(path(), clock);
        ASSERT_FALSE(store->readOnly());
    }
};

} // namespace LedgerTest
