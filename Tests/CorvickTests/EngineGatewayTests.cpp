// The engine's release tick over the program's gateway side: a draft the policy lets send by
// itself is put on undo hold by the engine's own gateway without waiting for a cycle; drafts that
// need the owner are not.
#include "Corvick/Engine/Engine.hpp"
#include "Corvick/Engine/EngineWiring.hpp"
#include "CorvickCore/Gateway/Gateway.hpp"

#include "CorvickCoreTests/HeldSendTestSupport.hpp"

namespace EngineGatewayTestsFile {
namespace {

using namespace Corvick;
using namespace HeldSendTest;

class EngineGateway : public HeldSendFixture
{
public:
    std::unique_ptr<Engine> engine()
    {
        EngineParts parts;
        parts.gateway = std::make_shared<ApplicationGateway>();
        return std::make_unique<Engine>(*store, nullptr, false, std::move(parts));
    }
};

TEST_F(EngineGateway, ReleaseTickHoldsOnlyDraftsThePolicyWouldSend)
{
    auto manual = engine();
    manual->releaseTick();
    EXPECT_TRUE(store->heldSends().isEmpty()) << "a manual draft waits for the owner";
    manual.reset();

    governByAutoRoutine();
    auto automatic = engine();
    store->setPaused(true);
    automatic->releaseTick();
    EXPECT_TRUE(store->heldSends().isEmpty()) << "a paused store holds nothing";
    store->setPaused(false);
    automatic->releaseTick();
    ASSERT_EQ(store->heldSends().size(), 1);
    EXPECT_EQ(held().stepID, s1);
    EXPECT_EQ(held().kind(), HeldSend::Kind::undoHold);
    EXPECT_EQ(held().releaseAt, at(40));
    automatic->releaseTick();
    EXPECT_EQ(store->heldSends().size(), 1) << "held once in its life";
}

// The tick answers all its offers at once while no send is trusted to go on its own; the ladder is
// read afresh at every tick, so a promotion between two ticks holds the draft at the next one.
TEST_F(EngineGateway, ATrustPromotionBetweenTicksHoldsTheDraftAtTheNext)
{
    governByAutoRoutine();
    using namespace PolicyKit;
    const TrustKey key(QStringLiteral("r1"), ActionClass::Send, RecipientClass(QStringLiteral("unknown")));
    store->trustLadder().promote(key, QStringLiteral("v1"), TrustLevel::Batch, std::nullopt);
    auto ticking = engine();
    ticking->releaseTick();
    EXPECT_TRUE(store->heldSends().isEmpty());
    store->trustLadder().promote(key, QStringLiteral("v1"), TrustLevel::Auto, Duration::seconds(30));
    ticking->releaseTick();
    ASSERT_EQ(store->heldSends().size(), 1);
    EXPECT_EQ(held().stepID, s1);
}

} // namespace
} // namespace EngineGatewayTestsFile
