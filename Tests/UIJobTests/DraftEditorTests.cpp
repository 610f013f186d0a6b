// Today's pane and the job page each have a draft editor for the step they show, sharing the
// program's one keeper of unsaved edits: whichever the owner opens shows the latest edit.
#include "Corvick/UI/Job/DraftEditor.hpp"
#include "Corvick/UI/Job/UnsavedEdits.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace DraftEditorTestsFile {
namespace {

using Corvick::Step;
using Corvick::Job::DraftEditor;
using Corvick::Job::UnsavedEdits;

Step draft(const QString &id, const QString &body)
{
    Step made;
    made.id = id;
    made.to = QStringLiteral("+15551230000");
    made.body = body;
    made.status = QStringLiteral("pending");
    return made;
}

enum class Act {
    open,     // the view is made and loads the step; the other view, if any, lives on
    close,    // the view goes
    type,     // edit, type the words at the end, Escape
    typeOpen, // edit, type the words at the end, left in edit mode
    revert,   // the text typed back to the stored body
    away,     // another job's draft, then this one again (j, k)
    save,     // Done editing: the step stores the text, and every view loads it
    reject,   // the draft is rejected
};

struct Move
{
    Act act;
    int view; // 0: Today's pane, 1: the job page
    QString words = {};
};

struct Views
{
    UnsavedEdits keeper;
    std::array<std::unique_ptr<DraftEditor>, 2> editors;
    Step shown = draft(QStringLiteral("S1"), QStringLiteral("On my way"));
    Step other = draft(QStringLiteral("S2"), QStringLiteral("See you at 3"));

    void reloadAll()
    {
        for (const auto &editor : editors)
            if (editor)
                editor->load(shown);
    }
    void play(const Move &move)
    {
        std::unique_ptr<DraftEditor> &editor = editors.at(move.view);
        switch (move.act) {
        case Act::open:
            editor = std::make_unique<DraftEditor>();
            editor->setKeeper(&keeper);
            editor->load(shown);
            return;
        case Act::close:
            editor.reset();
            return;
        case Act::type:
        case Act::typeOpen:
            editor->edit();
            editor->setText(editor->text() + move.words);
            if (move.act == Act::type)
                editor->setEditing(false);
            return;
        case Act::revert:
            editor->setText(shown.body);
            return;
        case Act::away:
            editor->load(other);
            editor->load(shown);
            return;
        case Act::save:
            shown.body = editor->text();
            editor->setEditing(false);
            reloadAll();
            return;
        case Act::reject:
            editor->discard();
            return;
        }
    }
};

TEST(DraftEditorHandOver, TheLatestUnsavedEditShowsInWhicheverViewOpens)
{
    const QString stored = QStringLiteral("On my way");
    const QString typed = QStringLiteral("On my way XYZ");
    struct Case
    {
        const char *name;
        std::vector<Move> moves;
        int view;
        QString text;
        bool editing;
    };
    const Case cases[] = {
        {"the page opens on the pane's edit that came back",
         {{Act::open, 0}, {Act::type, 0, QStringLiteral(" XYZ")}, {Act::away, 0}, {Act::open, 1}},
         1,
         typed,
         true},
        {"the page opens on an edit the pane left open",
         {{Act::open, 0}, {Act::typeOpen, 0, QStringLiteral(" XYZ")}, {Act::open, 1}},
         1,
         typed,
         true},
        {"back on Today the pane shows the edit, and its newer words reach the page",
         {{Act::open, 0},
          {Act::type, 0, QStringLiteral(" XYZ")},
          {Act::away, 0},
          {Act::open, 1},
          {Act::close, 0},
          {Act::open, 0},
          {Act::type, 0, QStringLiteral("XYZ")},
          {Act::close, 1},
          {Act::open, 1}},
         1,
         QStringLiteral("On my way XYZXYZ"),
         true},
        {"the pane going after the page edited does not put back its older edit",
         {{Act::open, 0},
          {Act::type, 0, QStringLiteral(" XYZ")},
          {Act::open, 1},
          {Act::type, 1, QStringLiteral("!")},
          {Act::close, 0},
          {Act::close, 1},
          {Act::open, 0}},
         0,
         QStringLiteral("On my way XYZ!"),
         true},
        {"a pane that lived on takes the page's newer edit when it comes back to the job",
         {{Act::open, 0},
          {Act::type, 0, QStringLiteral(" XYZ")},
          {Act::open, 1},
          {Act::type, 1, QStringLiteral("!")},
          {Act::away, 0}},
         0,
         QStringLiteral("On my way XYZ!"),
         true},
        {"an edit typed back to the draft in the page is gone from the pane",
         {{Act::open, 0}, {Act::type, 0, QStringLiteral(" XYZ")}, {Act::open, 1}, {Act::revert, 1}, {Act::away, 0}},
         0,
         stored,
         false},
        {"saved in the page, the pane that lived on shows the stored text",
         {{Act::open, 0},
          {Act::type, 0, QStringLiteral(" XYZ")},
          {Act::open, 1},
          {Act::type, 1, QStringLiteral("!")},
          {Act::save, 1}},
         0,
         QStringLiteral("On my way XYZ!"),
         false},
        {"saved in the pane, the page opens on the stored text",
         {{Act::open, 0}, {Act::type, 0, QStringLiteral(" XYZ")}, {Act::save, 0}, {Act::close, 0}, {Act::open, 1}},
         1,
         typed,
         false},
        {"rejected in the pane, nothing comes back in the page",
         {{Act::open, 0}, {Act::type, 0, QStringLiteral(" XYZ")}, {Act::reject, 0}, {Act::open, 1}},
         1,
         stored,
         false},
    };
    for (const Case &c : cases) {
        Views views;
        for (const Move &move : c.moves)
            views.play(move);
        const DraftEditor &editor = *views.editors.at(c.view);
        EXPECT_EQ(editor.text(), c.text) << c.name;
        EXPECT_EQ(editor.editing(), c.editing) << c.name;
        // The note says an edit came back exactly when one did.
        EXPECT_EQ(editor.restored(), c.editing) << c.name;
    }
}

} // namespace
} // namespace DraftEditorTestsFile
