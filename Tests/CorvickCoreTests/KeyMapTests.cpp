// The key map: single keys, "g" chords and their 1.5-second window, repeats, editing and the
// Command shortcuts.
#include "CorvickCore/Presenters/KeyMap.hpp"

#include "PresentersTestSupport.hpp"

#include <gtest/gtest.h>

namespace KeyMapTestsFile {
namespace {

using namespace PresentersTest;

using Action = KeyMap::Action;
using Kind = KeyMap::Action::Kind;

// One key press and the action it should give. The cases fill this by position, so the order of
// the members matters: the three trailing flags are command, editing, repeating, and a row ending
// in "false, false, true" is a held key.
struct Press
{
    QString key;
    qint64 ms = 0; // after the first press
    std::optional<Action> expected;
    bool command = false;
    bool editing = false;
    bool repeating = false;
};

TEST(KeyMap, Sequences)
{
    const auto act = [](Kind kind) { return std::optional<Action>(Action::of(kind)); };
    // Stands for a press that gives no action, whether it was ignored, only started a chord or
    // came too late.
    const std::optional<Action> nothing;
    struct Case
    {
        const char *what;
        QList<Press> presses;
        // Compared with whether chordAt holds a time after the last press. That is not the same as
        // a live chord: a lapsed "g" may still be stored, as in the row that ends at 1500 ms.
        bool chordPendingAfter;
    };
    // The window excludes its end: a second key 1400 ms after "g" completes the chord, one at 1500
    // ms does not. A completed chord is used up, so in "g, g, g" the third press starts afresh and
    // leaves a chord pending. Editing clears a pending chord, while Command keys and repeats leave
    // it in place. Among repeated keys, moves and Escape act again but "a" does not, so holding it
    // cannot approve twice.
    const Case cases[] = {
        {"g then g within the window: guide", {{"g", 0, nothing}, {"g", 1400, act(Kind::guide)}}, false},
        {"g then t at exactly 1.5 s: the chord has lapsed", {{"g", 0, nothing}, {"t", 1500, nothing}}, true},
        {"g then t: Today", {{"g", 0, nothing}, {"t", 100, Action::navigate("Today")}}, false},
        {"g then p: People", {{"g", 0, nothing}, {"p", 100, Action::navigate("People")}}, false},
        {"g then r: Routines, not reject", {{"g", 0, nothing}, {"r", 100, Action::navigate("Routines")}}, false},
        {"r alone: reject", {{"r", 0, act(Kind::reject)}}, false},
        {"g then j: the chord drops and j moves", {{"g", 0, nothing}, {"j", 100, Action::move(1)}}, false},
        {"g, g, g: guide, then a new chord",
         {{"g", 0, nothing}, {"g", 100, act(Kind::guide)}, {"g", 200, nothing}},
         true},
        {"a lapsed g is replaced by the next one",
         {{"g", 0, nothing}, {"g", 2000, nothing}, {"t", 2100, Action::navigate("Today")}},
         false},
        {"holding j repeats the move",
         {{"j", 0, Action::move(1)},
          {"j", 30, Action::move(1), false, false, true},
          {"k", 60, Action::move(-1), false, false, true}},
         false},
        {"holding a approves once", {{"a", 0, act(Kind::approve)}, {"a", 30, nothing, false, false, true}}, false},
        {"single keys",
         {{"\r", 0, act(Kind::primary)},
          {"e", 0, act(Kind::edit)},
          {"s", 0, act(Kind::snooze)},
          {"d", 0, act(Kind::done)},
          {"x", 0, nothing},
          {"A", 0, nothing}},
         false},
        {"Command shortcuts, even while editing",
         {{"k", 0, act(Kind::palette), true, true},
          {"l", 0, act(Kind::chat), true},
          {"[", 0, act(Kind::back), true},
          {"j", 0, nothing, true},
          {"k", 0, nothing, true, false, true}},
         false},
        {"Escape goes back unless editing, also when repeating",
         {{"\x1b", 0, act(Kind::back)},
          {"\x1b", 0, act(Kind::back), false, false, true},
          {"\x1b", 0, nothing, false, true}},
         false},
        {"a g while editing starts no chord", {{"g", 0, nothing, false, true}, {"t", 100, nothing}}, false},
        {"typing in a field cancels a pending chord",
         {{"g", 0, nothing}, {"x", 100, nothing, false, true}, {"t", 200, nothing}},
         false},
        {"Command keys leave a pending chord alone",
         {{"g", 0, nothing}, {"l", 100, act(Kind::chat), true}, {"t", 200, Action::navigate("Today")}},
         false},
        {"a repeat leaves a pending chord alone",
         {{"g", 0, nothing}, {"a", 100, nothing, false, false, true}, {"g", 200, act(Kind::guide)}},
         false},
    };
    for (const Case &c : cases) {
        // A new map for each case keeps a chord left by one row out of the next; within a row the
        // same map carries the chord from press to press.
        KeyMap keys;
        for (const Press &press : c.presses) {
            // The time is an argument, so the window is tested to the millisecond without waiting.
            // Each offset counts from kNow, not from the previous press.
            const std::optional<Action> action =
                keys.press(press.key, press.command, press.editing, press.repeating, kNow.addMSecs(press.ms));
            EXPECT_EQ(action, press.expected) << c.what << ": " << press.key.toStdString() << " at " << press.ms;
        }
        // The actions alone would not show a chord wrongly left behind or cleared, so the stored
        // state is checked as well.
        EXPECT_EQ(keys.chordAt.has_value(), c.chordPendingAfter) << c.what;
    }
}

} // namespace
} // namespace KeyMapTestsFile
