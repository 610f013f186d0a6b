// "What I learned": the card's chip words, default scope and controls, the sections in their fixed
// order, the rule proposals listed, and what each review action does to the store.
#include "Corvick/UI/Learned/LearnedViewModel.hpp"

#include "PeopleWorld.hpp"

#include "CorvickCore/People/PeopleDirectory.hpp"

#include <QJsonDocument>

#include <QAbstractItemModelTester>

namespace LearnedViewModelTestsFile {
namespace {

using namespace Corvick;
using namespace Corvick::Learned;
using namespace PeopleWorld;

FeatureItem item(const char *state, const char *group = "People", std::optional<QStringList> scopes = std::nullopt)
{
    FeatureItem i;
    i.id = QStringLiteral("i");
    i.group = QString::fromUtf8(group);
    i.title = QStringLiteral("Title");
    i.state = QString::fromUtf8(state);
    i.scopes = std::move(scopes);
    return i;
}

TEST(ReviewCard, WordsScopesAndControls)
{
    const struct
    {
        const char *state;
        const char *word;
    } words[] = {{"accepted", "Approved"},       {"edited", "Approved"},   {"merge", "Merge suggestion"},
                 {"provisional", "Provisional"}, {"rejected", "Rejected"}, {"two words", "Two Words"}};
    for (const auto &w : words)
        EXPECT_EQ(ReviewCardLook::wordOf(QString::fromUtf8(w.state)), QString::fromUtf8(w.word)) << w.state;

    EXPECT_EQ(ReviewCardLook::defaultScope(item("provisional")), "This place");
    EXPECT_EQ(ReviewCardLook::defaultScope(item("provisional", "People", QStringList{"Project", "Everywhere"})),
              "Project");
    EXPECT_EQ(ReviewCardLook::defaultScope(item("merge", "Merges", QStringList{})), "Project");

    const ReviewCardLook merge = ReviewCardLook::of(item("merge", "Merges", QStringList{}), false);
    EXPECT_FALSE(merge.showPicker);
    EXPECT_FALSE(merge.showEdit);
    EXPECT_TRUE(merge.showDecision);
    EXPECT_EQ(merge.primaryLabel, "Merge");
    EXPECT_FALSE(merge.showUndoMerge);
    const ReviewCardLook merged = ReviewCardLook::of(item("accepted", "Merges", QStringList{}), false);
    EXPECT_TRUE(merged.showUndoMerge);
    EXPECT_FALSE(merged.showDecision);
    EXPECT_TRUE(merged.approved);
    const ReviewCardLook fact = ReviewCardLook::of(item("provisional"), true);
    EXPECT_EQ(fact.primaryLabel, "Confirm");
    EXPECT_FALSE(fact.showPicker);
    const ReviewCardLook rejected = ReviewCardLook::of(item("rejected"), false);
    EXPECT_FALSE(rejected.showEdit);
    EXPECT_FALSE(rejected.showDecision);

    FeatureItem withText = item("provisional");
    withText.detail = QStringLiteral("Detail");
    EXPECT_EQ(ReviewCardLook::editText(withText, false), "Detail");
    EXPECT_EQ(ReviewCardLook::editText(withText, true), "Title");
    EXPECT_EQ(ReviewCardLook::editText(item("provisional"), false), "Title");
    withText.reviewText = QStringLiteral("Review");
    EXPECT_EQ(ReviewCardLook::editText(withText, true), "Review");
}

Observation observation(const char *id, Observation::Kind kind, const char *name)
{
    Observation o;
    o.id = QString::fromUtf8(id);
    o.kind = kind;
    o.name = QString::fromUtf8(name);
    o.text = QStringLiteral("Calls before noon");
    return o;
}

class LearnedPage : public World
{
public:
    const Observation &stored(const char *id) const
    {
        for (const Observation &o : store->observations())
            if (o.id == QString::fromUtf8(id))
                return o;
        throw std::logic_error("no observation");
    }
};

TEST_F(LearnedPage, SectionsRulesAndEmptyState)
{
    LearnedViewModel page(*features, store.get());
    EXPECT_TRUE(page.empty());
    EXPECT_TRUE(page.sections().isEmpty());

    ProposedRule chat;
    chat.id = QStringLiteral("chat:1");
    chat.action = QStringLiteral("Text the owner first");
    ProposedRule fromJob = chat;
    fromJob.id = QStringLiteral("oak:repair:text");
    ProposedRule approved = chat;
    approved.id = QStringLiteral("chat:2");
    approved.status = QStringLiteral("approved");
    store->setProposedRules({chat, fromJob, approved});
    store->setObservations({observation("f", Observation::Kind::voice, "Voice"),
                            observation("m", Observation::Kind::personMerge, "Merge")});
    page.refresh();
    EXPECT_EQ(page.ruleProposals(), QStringList{"chat:1"});
    EXPECT_EQ(page.ruleText(QStringLiteral("chat:1")), "Text the owner first");
    EXPECT_FALSE(page.empty());
    EXPECT_EQ(page.sections(), (QStringList{"Merges", "Facts"}));
    QAbstractItemModelTester tester(page.cards(QStringLiteral("Facts")),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(page.cards(QStringLiteral("Facts"))->rowCount(), 1);
    EXPECT_EQ(page.cards(QStringLiteral("Nope")), nullptr);
}

TEST_F(LearnedPage, ReviewActionsAndTheEditorsState)
{
    store->setObservations({observation("v", Observation::Kind::voice, "Voice"),
                            observation("r", Observation::Kind::relationshipRole, "Role"),
                            observation("m", Observation::Kind::personMerge, "Merge")});
    LearnedViewModel page(*features, store.get());
    ReviewCardsModel *facts = page.cards(QStringLiteral("Facts"));
    QAbstractItemModelTester tester(facts, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(facts->rowCount(), 2);
    ReviewCardState *voice = facts->card(QStringLiteral("v"));
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->scope(), "Project"); // its list is "Project", "Everywhere"

    // A blank correction is refused; the editor stays open with the sentence.
    facts->startEdit(QStringLiteral("v"));
    EXPECT_TRUE(voice->editing());
    EXPECT_EQ(voice->text(), "Calls before noon");
    voice->setText(QStringLiteral("   "));
    facts->save(QStringLiteral("v"));
    EXPECT_EQ(voice->error(), "Enter the corrected fact");
    EXPECT_TRUE(voice->editing());
    EXPECT_EQ(stored("v").status, Observation::Status::provisional);
    // "Cancel" sends nothing and keeps the text; "Edit" starts again from the item.
    facts->cancelEdit(QStringLiteral("v"));
    EXPECT_FALSE(voice->editing());
    EXPECT_EQ(voice->text(), "   ");
    facts->startEdit(QStringLiteral("v"));
    EXPECT_EQ(voice->text(), "Calls before noon");
    voice->setText(QStringLiteral("Speaks softly"));
    facts->save(QStringLiteral("v"));
    EXPECT_EQ(voice->error(), "");
    EXPECT_FALSE(voice->editing());
    EXPECT_EQ(stored("v").status, Observation::Status::edited);
    EXPECT_EQ(stored("v").text, "Speaks softly");

    facts->reject(QStringLiteral("r"));
    EXPECT_EQ(stored("r").status, Observation::Status::rejected);

    // Nothing to undo: the provider's sentence under the card; the next action clears it first.
    ReviewCardsModel *merges = page.cards(QStringLiteral("Merges"));
    merges->undoMerge(QStringLiteral("m"));
    EXPECT_EQ(merges->card(QStringLiteral("m"))->error(), "No merge to undo");
    merges->reject(QStringLiteral("m"));
    EXPECT_EQ(merges->card(QStringLiteral("m"))->error(), "");

    // The redraw comes from the provider: an item that leaves the list takes its state along.
    const int version = features->version();
    EXPECT_GT(version, 0);
    store->setObservations({});
    page.refresh();
    EXPECT_EQ(facts->rowCount(), 0);
    EXPECT_EQ(facts->card(QStringLiteral("v")), nullptr);
}

TEST_F(LearnedPage, MergeThenUndoMergeFromTheCard)
{
    // Ann (by phone) and Bo (by e-mail) are one person.
    Observation merge = observation("m", Observation::Kind::personMerge, "Ann Lee");
    merge.endpoints = {QStringLiteral("+1 555 010 0101"), QStringLiteral("bo@example.com")};
    store->setObservations({merge});
    const QByteArray original = CorvickTest::readFile(path(QStringLiteral("data/projects.json")));
    LearnedViewModel page(*features, store.get());
    ReviewCardsModel *merges = page.cards(QStringLiteral("Merges"));
    ASSERT_TRUE(merges);
    ASSERT_EQ(merges->rowCount(), 1);
    // What the one card shows, as the page reads it.
    const auto shown = [&](ReviewCardsModel::Role role) { return merges->data(merges->index(0, 0), role); };
    EXPECT_EQ(shown(ReviewCardsModel::PrimaryLabelRole).toString(), "Merge");
    EXPECT_FALSE(shown(ReviewCardsModel::ShowUndoMergeRole).toBool());
    const auto people = [&] {
        QStringList ids;
        for (const PersonRow &row : PeopleDirectory::build(PeopleDirectory::input(*store, {}, {})))
            if (row.isKnown)
                ids.append(row.id());
        ids.sort();
        return ids;
    };
    EXPECT_EQ(people(), (QStringList{"ann", "bo", "cy"}));

    // The page redraws on the model's change (a zero timer); redraw at once here.
    merges->accept(QStringLiteral("m"));
    EXPECT_EQ(merges->card(QStringLiteral("m"))->error(), "");
    page.refresh();
    EXPECT_EQ(people(), (QStringList{"ann", "cy"}));
    ASSERT_EQ(merges->rowCount(), 1);
    EXPECT_TRUE(shown(ReviewCardsModel::ShowUndoMergeRole).toBool());
    EXPECT_EQ(shown(ReviewCardsModel::StateWordRole).toString(), "Approved");

    merges->undoMerge(QStringLiteral("m"));
    EXPECT_EQ(merges->card(QStringLiteral("m"))->error(), "");
    page.refresh();
    EXPECT_EQ(people(), (QStringList{"ann", "bo", "cy"}));
    EXPECT_EQ(QJsonDocument::fromJson(CorvickTest::readFile(path(QStringLiteral("data/projects.json")))).object(),
              QJsonDocument::fromJson(original).object());
    EXPECT_EQ(shown(ReviewCardsModel::StateWordRole).toString(), "Merge suggestion");
    EXPECT_FALSE(shown(ReviewCardsModel::ShowUndoMergeRole).toBool());
}

} // namespace
} // namespace LearnedViewModelTestsFile
