// The sync payload: identifiers and slot provenance only.
#include "CorvickCore/Domain/CloudSync.hpp"

#include "CorvickCore/Support/Foundation.hpp"

#include <gtest/gtest.h>

namespace CloudSyncTestsFile {
namespace {

using namespace Corvick;

TEST(CloudSync, BuildsProvenanceWithoutContent)
{
    EXPECT_EQ(Json::compact(CloudSyncPayload::build({}, {}, {}).toJson()),
              QByteArray(R"({"frames":{},"loops":[],"steps":[]})"));

    Loop first;
    first.id = QStringLiteral("J1");
    Loop second;
    second.id = QStringLiteral("J2");
    Step step;
    step.id = QStringLiteral("S1");
    ContextFrame notes;
    notes.playbook = Slot<QList<PlaybookRule>>{{}, SlotSource::vault, 0.9, QStringLiteral("secret detail")};
    notes.who = Slot<QList<Participant>>{
        {Participant{std::nullopt, QStringLiteral("Ann"), QStringLiteral("5550100123"), std::nullopt, std::nullopt}},
        SlotSource::conversation,
        0.8,
        QString()};
    const CloudSyncPayload::Payload payload = CloudSyncPayload::build(
        {first, second}, {step}, {{QStringLiteral("J1"), notes}, {QStringLiteral("J9"), ContextFrame()}});
    EXPECT_EQ(payload.loops, (QStringList{QStringLiteral("J1"), QStringLiteral("J2")}));
    EXPECT_FALSE(payload.frames.contains(QStringLiteral("J2")));
    const QMap<QString, QString> words = payload.frames.value(QStringLiteral("J1"));
    EXPECT_EQ(words.size(), 7);
    EXPECT_EQ(words.value(QStringLiteral("playbook")), QStringLiteral("From your notes (kept on this Mac)"));
    EXPECT_EQ(words.value(QStringLiteral("who")), QStringLiteral("conversation"));
    EXPECT_EQ(words.value(QStringLiteral("decisionOwner")), QStringLiteral("missing"));
    const QMap<QString, QString> empty = payload.frames.value(QStringLiteral("J9"));
    EXPECT_EQ(empty.size(), 7);
    EXPECT_EQ(empty.values(), QStringList(7, QStringLiteral("missing")));

    const QByteArray text = Json::compact(payload.toJson());
    EXPECT_FALSE(text.contains("Ann") || text.contains("5550100123") || text.contains("secret") ||
                 text.contains("vault"));
    EXPECT_EQ(Json::compact(CloudSyncPayload::Payload::fromJson(Json::parseObject(text)).toJson()), text);
    EXPECT_THROW((void)CloudSyncPayload::Payload::fromJson(Json::parseObject(R"({"loops":[],"steps":[]})")),
                 Json::JsonError);
}

} // namespace
} // namespace CloudSyncTestsFile
