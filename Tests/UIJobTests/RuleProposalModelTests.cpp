// A rule proposal's options, keep and dismiss over the real store, and the refusal shown in place.
#include "JobControllerFixture.hpp"

#include "Corvick/UI/Job/RuleProposalModel.hpp"

namespace RuleProposalModelTestsFile {
namespace {

using namespace JobTest;
using Corvick::Job::RuleProposalModel;

class RuleProposalTest : public JobControllerFixture
{
protected:
    std::unique_ptr<RuleProposalModel> propose(const std::optional<QString> &loopID,
                                               const std::optional<QList<MemoryScope>> &choices)
    {
        ProposedRule rule;
        rule.id = "R1";
        rule.loopID = loopID;
        rule.projectID = "P1";
        rule.text = "Ask the owner first";
        rule.action = "Text the owner before booking";
        rule.scopeChoices = choices;
        store->setProposedRules({rule});
        auto model = std::make_unique<RuleProposalModel>();
        model->setActions(&jobActions());
        model->setRuleID("R1");
        return model;
    }
    [[nodiscard]] QString status() const { return store->proposedRules().at(0).status; }
};

TEST_F(RuleProposalTest, OptionsAndKeepEnabled)
{
    const QList<MemoryScope> both = {MemoryScope::project("P1"), MemoryScope::everywhere()};
    const struct
    {
        std::optional<QString> loopID;
        std::optional<QList<MemoryScope>> choices;
        QStringList options;
        bool keepAtZero;
    } cases[] = {
        {QString("J1"), std::nullopt, {"This job only"}, true},
        {std::nullopt, std::nullopt, {"Choose a scope"}, false},
        {std::nullopt, both, {"Choose a scope", "This project", "Everywhere"}, false},
        {QString("J1"), QList<MemoryScope>{MemoryScope::place("PL1")}, {"This job only", "This place"}, true},
    };
    for (const auto &c : cases) {
        auto model = propose(c.loopID, c.choices);
        EXPECT_TRUE(model->present());
        EXPECT_EQ(model->text(), "Ask the owner first");
        EXPECT_EQ(model->options(), c.options);
        EXPECT_EQ(model->keepEnabled(), c.keepAtZero);
        model->setScopeIndex(int(c.options.size())); // out of range: ignored
        EXPECT_EQ(model->scopeIndex(), 0);
    }
}

TEST_F(RuleProposalTest, ThisJobOnlyIsKeptWithoutLearning)
{
    auto model = propose(QString("J1"), std::nullopt);
    model->keep();
    EXPECT_EQ(status(), "kept") << "kept for its job, not dismissed";
    EXPECT_FALSE(model->present());
    EXPECT_TRUE(store->memory().isEmpty());
}

TEST_F(RuleProposalTest, AnUnscopedProposalWithoutAJobOnlyDismisses)
{
    auto model = propose(std::nullopt, std::nullopt);
    model->keep();
    EXPECT_EQ(status(), "proposed");
    model->dismiss();
    EXPECT_EQ(status(), "dismissed");
}

TEST_F(RuleProposalTest, ARefusedKeepStaysInPlaceUntilAKeepSucceeds)
{
    auto model = propose(std::nullopt, QList<MemoryScope>{MemoryScope::project("P1"), MemoryScope::everywhere()});
    model->setScopeIndex(2);
    model->keep(); // the proposal's project is not in the index
    EXPECT_EQ(model->error(), "Rule unavailable");
    EXPECT_TRUE(model->present());
    EXPECT_EQ(status(), "proposed");
    model->setScopeIndex(1);
    EXPECT_EQ(model->error(), "Rule unavailable"); // a new choice does not clear it

    writeProjects(R"({"projects":[{"id":"P1","name":"Maple","places":[],"people":[],"playbook":[]}]})");
    model->setScopeIndex(2);
    model->keep();
    EXPECT_EQ(status(), "approved");
    EXPECT_FALSE(model->present());
    ASSERT_EQ(store->memory().size(), 1);
    EXPECT_EQ(store->memory().at(0).scope, MemoryScope::everywhere());
}

} // namespace
} // namespace RuleProposalModelTestsFile
