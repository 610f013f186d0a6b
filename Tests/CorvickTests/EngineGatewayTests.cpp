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

} // namespace
} // namespace EngineGatewayTestsFile
