// A small store for the chat tests: one open job on one conversation, one business, and a host
// that records what the chat asked of it.
#pragma once

#include "CorvickCore/ScreenPorts/ChatHost.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QStringList>
#include <functional>
#include <memory>

namespace ChatTest {

using namespace Corvick;

inline const QDateTime kNow(QDate(2026, 3, 2), QTime(15, 0), Qt::UTC);

struct RecordingHost : ChatHost
{
    QStringList calls;
    void chatStartAgent(const QString &loopID, const QString &runner) override
    {
        calls.append(QStringLiteral("agent ") + loopID + QLatin1Char(' ') + runner);
    }
    void chatGuide(const QString &loopID, const QString &text) override
    {
        calls.append(QStringLiteral("guide ") + loopID + QLatin1Char(' ') + text);
    }
    void chatClearNotification(const QString &loopID) override { calls.append(QStringLiteral("clear ") + loopID); }
};

class ChatStoreTest : public CorvickTest::TempDirTest
{
protected:
    std::unique_ptr<Store> store;

    void SetUp() override
    {
        store = std::make_unique<Store>(path());
        ASSERT_FALSE(store->readOnly());
        Project project;
        project.id = QStringLiteral("oak");
        project.name = QStringLiteral("Oak Street");
        store->editableProjects().projects = {project};
        const Endpoint dana(std::nullopt, Endpoint::Kind::phone, QStringLiteral("+15550100123"));
        store->setEndpoints({dana});
        Conversation conversation;
        conversation.id = QStringLiteral("c1");
        conversation.participantIDs = {dana.id};
        conversation.account = QStringLiteral("imessage");
        store->setConversations({conversation});
        Loop loop;
        loop.id = QStringLiteral("J1");
        loop.title = QStringLiteral("Leak under sink");
        loop.contact = QStringLiteral("Dana");
        loop.handle = QStringLiteral("+15550100123");
        loop.projectID = QStringLiteral("oak");
        loop.conversationIDs = {QStringLiteral("c1")};
        loop.createdAt = kNow.addDays(-1);
        loop.lastInboundAt = kNow.addDays(-1);
        loop.updatedAt = kNow.addDays(-1);
        store->setLoops({loop});
        ASSERT_TRUE(store->save()) << store->lastError().value_or(QString()).toStdString();
    }

    Loop job() const { return store->loops().at(*store->index(QStringLiteral("J1"))); }

    // Every later save of a chat fails, as on a full disk.
    void refuseSaves()
    {
        store->database()->exec(
            "CREATE TRIGGER refuse BEFORE INSERT ON chats BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    }

    // The sentence a call fails with, or an empty text when it succeeds.
    static QString failure(const std::function<void()> &call)
    {
        try {
            call();
        } catch (const Corvick::Error &error) {
            return error.message();
        }
        return QString();
    }
};

} // namespace ChatTest
