// The dictation controller on a manual time source with a scripted recognizer: start queueing,
// finish follow-ups, Escape, push-to-talk, tick limits, the grace second and stale events,
// permissions, the unasked stream end, failures, the application going inactive, the focus list.
#include "VoiceTestSupport.hpp"

#include "Corvick/UI/Voice/VoiceKeys.hpp"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QSignalSpy>
#include <QWindow>

namespace VoiceInputTestsFile {
namespace {

using namespace Corvick;
using Corvick::Voice::VoiceInput;
using Kind = Corvick::VoiceEvent::Kind;
using CorvickTest::FakeRecognizer;

// A window that records the keys that reach it past the controller's filter.
class KeyWindow : public QWindow
{
public:
    // Space is the one key the `key` helper gives a text, so its press reads "press  " with two
    // blanks, while Escape and Ctrl leave "press " or "release ".
    QStringList reached;

protected:
    void keyPressEvent(QKeyEvent *event) override { reached.append(QStringLiteral("press ") + event->text()); }
    void keyReleaseEvent(QKeyEvent *event) override { reached.append(QStringLiteral("release ") + event->text()); }
};

// The window is not handed to the controller, so a key sent to it meets the controller through the
// event filter, and what the filter takes is missing from `window.reached`. `starts` lists fields
// started by the chord; `listen` and direct `voice.start` calls bypass it.
class VoiceInputTest : public CorvickTest::VoiceFixture
{
protected:
    KeyWindow window;
    QStringList starts;

    // Registers a focused field whose chord start begins dictation in it.
    void focus(const QString &field)
    {
        voice.registerField(field, [this, field] {
            starts.append(field);
            voice.start(field, commitTo(field));
        });
    }
    // sendEvent delivers before it returns, so a test can check the controller on the next line
    // without running an event loop.
    void key(QEvent::Type type, int code, Qt::KeyboardModifiers modifiers, bool autoRepeat = false)
    {
        const QString text = code == Qt::Key_Space ? QStringLiteral(" ") : QString();
        QKeyEvent event(type, code, modifiers, text, autoRepeat);
        QCoreApplication::sendEvent(&window, &event);
    }
    void chordDown() { key(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier); }
};

// Follows one dictation through its events: status clears the preparing message, partial shows
// live words, final commits and clears them. The permission answers without suspending, so the
// recognizer exists when `start` returns.
TEST_F(VoiceInputTest, StartPreparesThenListensAndCommitsFinals)
{
    settings->setValue(QStringLiteral("voiceLocale"), QStringLiteral("en_GB"));
    QSignalSpy active(&voice, &VoiceInput::activeFieldChanged);
    voice.start(QStringLiteral("chat"), commitTo(QStringLiteral("chat")));
    EXPECT_EQ(voice.activeField(), QStringLiteral("chat"));
    EXPECT_EQ(voice.messageField(), QStringLiteral("chat"));
    EXPECT_EQ(voice.message(), QStringLiteral("Preparing speech…"));
    EXPECT_EQ(active.count(), 1);
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(log, QStringList{QStringLiteral("start en_GB Dana|Elm St")});

    recognizer()->send(Kind::status);
    EXPECT_EQ(voice.message(), QString());
    recognizer()->send(Kind::ready);
    recognizer()->send(Kind::partial, QStringLiteral("hello"));
    EXPECT_EQ(voice.partial(), QStringLiteral("hello"));
    recognizer()->send(Kind::level, {}, 0.4f);
    EXPECT_FLOAT_EQ(voice.level()->value(), 0.4f);
    recognizer()->send(Kind::final, QStringLiteral("hello there"));
    // An empty final is handed on as an empty string, not skipped, so a commit callback has to
    // cope with one.
    recognizer()->send(Kind::final, QString());
    EXPECT_EQ(commits[QStringLiteral("chat")], (QStringList{QStringLiteral("hello there"), QString()}));
    EXPECT_EQ(voice.partial(), QString());
    EXPECT_TRUE(voice.active());
}

// A start requested during a dictation waits in a single slot until the current field is done, and
// a later request overwrites it.
TEST_F(VoiceInputTest, StartWhileDictatingFinishesTheFirstFieldThenStartsOnlyTheLastRequest)
{
    listen(QStringLiteral("a"));
    recognizer()->send(Kind::partial, QStringLiteral("first words"));
    voice.finish(QStringLiteral("a"), false, [this] { log.append(QStringLiteral("follow-up a")); });
    voice.start(QStringLiteral("b"), commitTo(QStringLiteral("b")));
    voice.start(QStringLiteral("c"), commitTo(QStringLiteral("c")));
    EXPECT_TRUE(voice.finishing());
    EXPECT_EQ(voice.activeField(), QStringLiteral("a"));
    ASSERT_EQ(made.size(), 1);

    // The first recognizer delivers its end: a's words, a's follow-up, then c (b was replaced).
    recognizer()->end();
    // mid(1) skips a's own start line. The words must be committed before the follow-up runs,
    // because a follow-up may submit the text, and the new recognizer starts after the old one has
    // stopped. With no voiceLocale stored, the locale is the system's.
    EXPECT_EQ(log.mid(1),
              (QStringList{QStringLiteral("endAudio"), QStringLiteral("commit a: first words"), QStringLiteral("stop"),
                           QStringLiteral("follow-up a"),
                           QStringLiteral("start ") + QLocale::system().name() + QStringLiteral(" Dana|Elm St")}));
    EXPECT_EQ(voice.activeField(), QStringLiteral("c"));
    EXPECT_FALSE(commits.count(QStringLiteral("b")));
    EXPECT_EQ(voice.message(), QStringLiteral("Preparing speech…"));
}

// A follow-up runs at once when its field is not dictating, whether the controller is idle or busy
// with another field; otherwise it waits for completion.
TEST_F(VoiceInputTest, FinishRunsFollowUpsOnceTheFieldIsFree)
{
    QStringList ran;
    voice.finish(QStringLiteral("chat"), false, [&] { ran.append(QStringLiteral("idle")); });
    EXPECT_EQ(ran, QStringList{QStringLiteral("idle")});

    listen(QStringLiteral("chat"));
    voice.finish(QStringLiteral("draft-1"), false, [&] { ran.append(QStringLiteral("other field")); });
    EXPECT_EQ(ran.last(), QStringLiteral("other field"));
    EXPECT_FALSE(voice.finishing());

    recognizer()->send(Kind::partial, QStringLiteral("send it"));
    voice.finish(QStringLiteral("chat"), false, [&] { ran.append(QStringLiteral("submit")); });
    // The field is already finishing, so this second follow-up is discarded: two quick submits
    // lead to one.
    voice.finish(QStringLiteral("chat"), false, [&] { ran.append(QStringLiteral("dropped")); });
    EXPECT_TRUE(voice.finishing());
    EXPECT_EQ(ran.size(), 2);
    time.advance(VoiceInput::graceMs);
    EXPECT_EQ(ran, (QStringList{QStringLiteral("idle"), QStringLiteral("other field"), QStringLiteral("submit")}));
    EXPECT_EQ(commits[QStringLiteral("chat")], QStringList{QStringLiteral("send it")});
}

TEST_F(VoiceInputTest, GraceSecondTakesLateFinalsAndIgnoresEventsAfterCompletion)
{
    listen(QStringLiteral("chat"));
    recognizer()->send(Kind::partial, QStringLiteral("call the"));
    voice.finish();
    QPointer<FakeRecognizer> first = recognizer();
    time.advance(VoiceInput::graceMs - 1);
    // One millisecond before the grace time ends, results still count. The final replaces the
    // partial "call the", so completion has nothing left to commit and the list holds one entry.
    first->send(Kind::final, QStringLiteral("call the plumber"));
    // A ready while finishing restarts nothing.
    first->send(Kind::ready);
    time.advance(1);
    EXPECT_EQ(commits[QStringLiteral("chat")], QStringList{QStringLiteral("call the plumber")});
    EXPECT_FALSE(voice.active());
    EXPECT_TRUE(first->stopped);
    EXPECT_EQ(time.pending(), 0u);

    // Late events and a late end of the finished dictation do nothing.
    first->send(Kind::final, QStringLiteral("late"));
    first->send(Kind::failed, QStringLiteral("late failure"));
    first->end();
    EXPECT_EQ(commits[QStringLiteral("chat")].size(), 1);
    EXPECT_EQ(voice.message(), QString());
}

TEST_F(VoiceInputTest, StreamEndingDuringGraceCompletesAtOnceWithoutAMessage)
{
    listen(QStringLiteral("chat"));
    // `ended` now arrives from inside `endAudio`, while `finish` is still on the stack. The
    // controller must count as finishing before it calls `endAudio`, or this end would pass for an
    // unasked one and show a message.
    recognizer()->endsAtEndAudio = true;
    recognizer()->send(Kind::partial, QStringLiteral("on my way"));
    voice.finish();
    EXPECT_FALSE(voice.active());
    EXPECT_EQ(commits[QStringLiteral("chat")], QStringList{QStringLiteral("on my way")});
    EXPECT_EQ(voice.message(), QString());
    EXPECT_EQ(time.pending(), 0u);
}

TEST_F(VoiceInputTest, StreamEndingUnaskedInsertsThePartialAndSaysSo)
{
    listen(QStringLiteral("chat"));
    recognizer()->send(Kind::partial, QStringLiteral("half a"));
    // No `finish` came first, which sets this end apart: the words are kept as usual, but the user
    // is told that dictation stopped by itself.
    recognizer()->end();
    EXPECT_EQ(commits[QStringLiteral("chat")], QStringList{QStringLiteral("half a")});
    EXPECT_FALSE(voice.active());
    EXPECT_EQ(voice.message(), QStringLiteral("Voice input stopped. Try again."));
    EXPECT_FLOAT_EQ(voice.level()->value(), 0.f);
}

TEST_F(VoiceInputTest, FailureInsertsThePartialAndShowsTheSentenceUnlessFinishing)
{
    struct Case
    {
        bool finishingFirst;
        QString shown;
    };
    for (const Case &c : {Case{false, QStringLiteral("No microphone is available.")}, Case{true, QString()}}) {
        // Both cases run on one controller, so the first case's commit has to go. The second start
        // also shows that a failure leaves the controller free.
        commits.clear();
        listen(QStringLiteral("chat"));
        recognizer()->send(Kind::partial, QStringLiteral("so far"));
        if (c.finishingFirst)
            voice.finish();
        recognizer()->send(Kind::failed, QStringLiteral("No microphone is available."));
        EXPECT_FALSE(voice.active());
        EXPECT_EQ(commits[QStringLiteral("chat")], QStringList{QStringLiteral("so far")});
        EXPECT_EQ(voice.message(), c.shown);
        EXPECT_TRUE(recognizer()->stopped);
    }
}

TEST_F(VoiceInputTest, EscapeDropsTheLiveWordsButKeepsFinalsAndPassesThroughWhenIdle)
{
    focus(QStringLiteral("chat"));
    key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(window.reached, QStringList{QStringLiteral("press ")});

    listen(QStringLiteral("chat"));
    voice.finish(QStringLiteral("chat"), false, [this] { log.append(QStringLiteral("follow-up")); });
    recognizer()->send(Kind::final, QStringLiteral("kept"));
    recognizer()->send(Kind::partial, QStringLiteral("dropped"));
    // Escape during the grace time turns the finish into a cancel: "kept" was committed when its
    // final came and stays, while the partial and the follow-up are lost.
    key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(voice.active());
    EXPECT_EQ(commits[QStringLiteral("chat")], QStringList{QStringLiteral("kept")});
    EXPECT_FALSE(log.contains(QStringLiteral("follow-up")));
    EXPECT_EQ(window.reached.size(), 1);
}

TEST_F(VoiceInputTest, CancellingFinishDropsFollowUpsAndPendingStart)
{
    listen(QStringLiteral("a"));
    recognizer()->send(Kind::partial, QStringLiteral("gone"));
    // b has to wait for a, so the cancel below has both a live partial and a queued start to drop.
    voice.start(QStringLiteral("b"), commitTo(QStringLiteral("b")));
    // No field name means whichever field is dictating, and `true` drops the partial instead of
    // committing it.
    voice.finish(std::nullopt, true, [this] { log.append(QStringLiteral("not run")); });
    EXPECT_FALSE(voice.active());
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(made.size(), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("not run")));
}

TEST_F(VoiceInputTest, PushToTalkStartsOnceFinishesOnReleaseAndLetsCtrlThrough)
{
    focus(QStringLiteral("draft-1"));
    // Registered last, so the chord goes to this field and not to draft-1.
    focus(QStringLiteral("chat"));
    chordDown();
    // Held keys repeat: X11 sends auto-repeat releases and presses.
    key(QEvent::KeyRelease, Qt::Key_Space, Qt::ControlModifier, true);
    // Taking a repeated release for a real one would end the dictation while the keys are still
    // down.
    key(QEvent::KeyPress, Qt::Key_Space, Qt::ControlModifier, true);
    chordDown();
    window.reached.clear();
    EXPECT_EQ(starts, QStringList{QStringLiteral("chat")});
    EXPECT_TRUE(voice.held());
    EXPECT_EQ(voice.activeField(), QStringLiteral("chat"));
    recognizer()->send(Kind::ready);

    key(QEvent::KeyRelease, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_FALSE(voice.held());
    EXPECT_TRUE(voice.finishing());
    EXPECT_TRUE(window.reached.isEmpty());
    time.advance(VoiceInput::graceMs);

    // Letting go of Ctrl first also finishes, and the release reaches the window.
    chordDown();
    EXPECT_EQ(starts.size(), 2);
    // This second recognizer has not reported ready, yet the finish still takes the grace time
    // because there is a recognizer to end.
    key(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    EXPECT_TRUE(voice.finishing());
    EXPECT_EQ(window.reached, QStringList{QStringLiteral("release ")});
}

TEST_F(VoiceInputTest, ChordOnTheFieldAlreadyDictatingDoesNotRestartButItsReleaseFinishes)
{
    focus(QStringLiteral("chat"));
    listen(QStringLiteral("chat"));
    chordDown();
    EXPECT_TRUE(starts.isEmpty());
    EXPECT_EQ(made.size(), 1);
    key(QEvent::KeyRelease, Qt::Key_Space, Qt::ControlModifier);
    EXPECT_TRUE(voice.finishing());

    // While that field finishes, the chord queues a new start behind the finish.
    chordDown();
    // The field's callback runs at the press, so `starts` grows now, while the second recognizer
    // is made after the grace time.
    EXPECT_EQ(starts, QStringList{QStringLiteral("chat")});
    time.advance(VoiceInput::graceMs);
    EXPECT_EQ(made.size(), 2);
    EXPECT_EQ(voice.activeField(), QStringLiteral("chat"));
}

TEST_F(VoiceInputTest, ShortcutsDoNotTakeEscapeOrTheChordWhileDictating)
{
    // A shortcut override the controller accepts arrives as a key press instead of a shortcut.
    auto claimed = [this](int code, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::ShortcutOverride, code, modifiers);
        // Events are created accepted; without `ignore` the result would be true even for a key
        // that nothing claimed.
        event.ignore();
        QCoreApplication::sendEvent(&window, &event);
        return event.isAccepted();
    };
    focus(QStringLiteral("chat"));
    EXPECT_FALSE(claimed(Qt::Key_Escape, Qt::NoModifier));
    // The chord is claimed before any dictation because it has to start one; Escape is claimed
    // while there is something to cancel.
    EXPECT_TRUE(claimed(Qt::Key_Space, Qt::ControlModifier));
    listen(QStringLiteral("chat"));
    EXPECT_TRUE(claimed(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(claimed(Qt::Key_Space, Qt::NoModifier));
    // With no field left the chord has nothing to start, so shortcuts may have it, even though the
    // dictation is still finishing.
    voice.unregisterField(QStringLiteral("chat"));
    EXPECT_FALSE(claimed(Qt::Key_Space, Qt::ControlModifier));
}

TEST_F(VoiceInputTest, ChordWithoutAFocusedFieldReachesTheText)
{
    chordDown();
    EXPECT_EQ(window.reached, QStringList{QStringLiteral("press  ")});
    EXPECT_FALSE(voice.active());
}

TEST_F(VoiceInputTest, PauseAndTimeLimitCountFromReady)
{
    struct Case
    {
        const char *name;
        QVariant stored;
        bool speak;
        qint64 endsAfter; // ms after ready
    };
    // The word "false" has to work like the flag because an ini file keeps values as text. "no" is
    // not understood and falls back to the default, which is to stop after a pause. Without speech
    // the pause does not count at all.
    const QList<Case> cases{
        {"pause after speech", QVariant(), true, VoiceInput::pauseMs},
        {"silence waits for the limit", QVariant(), false, VoiceInput::limitMs},
        {"pause off as a flag", QVariant(false), true, VoiceInput::limitMs},
        {"pause off as a word", QStringLiteral("false"), true, VoiceInput::limitMs},
        {"a word that is no flag", QStringLiteral("no"), true, VoiceInput::pauseMs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings->remove(QStringLiteral("voiceStopAfterPause"));
        if (c.stored.isValid())
            settings->setValue(QStringLiteral("voiceStopAfterPause"), c.stored);
        voice.start(QStringLiteral("chat"), commitTo(QStringLiteral("chat")));
        // Preparing takes long: the limits start at ready.
        time.advance(VoiceInput::limitMs);
        recognizer()->send(Kind::ready);
        if (c.speak)
            recognizer()->send(Kind::partial, QStringLiteral("words"));
        // Ticks fall every 250 ms: the end comes at the first tick at or past the limit.
        time.advance(c.endsAfter - 1);
        EXPECT_FALSE(voice.finishing());
        // With a 250 ms tick the two steps reach `endsAfter` + 249 ms. The span from `endsAfter`
        // to there holds exactly one tick, wherever the ticks fall.
        time.advance(VoiceInput::tickMs);
        EXPECT_TRUE(voice.finishing());
        time.advance(VoiceInput::graceMs);
        EXPECT_FALSE(voice.active());
    }
}

TEST_F(VoiceInputTest, NewWordsPushThePauseBack)
{
    listen(QStringLiteral("chat"));
    recognizer()->send(Kind::partial, QStringLiteral("one"));
    time.advance(1500);
    // The same text again, so the pause still counts from the first partial: 1500 + 500 = 2000 ms
    // without new words ends the dictation.
    recognizer()->send(Kind::partial, QStringLiteral("one"));
    time.advance(500);
    EXPECT_TRUE(voice.finishing()) << "an unchanged transcript is no new speech";

    time.advance(VoiceInput::graceMs);
    listen(QStringLiteral("chat"));
    recognizer()->send(Kind::partial, QStringLiteral("one"));
    time.advance(1500);
    // New words at 1500 ms restart the count, and a final counts like a partial. At 3000 ms the
    // pause has lasted 1500 ms and dictation goes on; at 3500 ms it has lasted 2000 ms and
    // finishes.
    recognizer()->send(Kind::final, QStringLiteral("one two"));
    time.advance(1500);
    EXPECT_FALSE(voice.finishing());
    time.advance(500);
    EXPECT_TRUE(voice.finishing());
}

TEST_F(VoiceInputTest, RefusedPermissionLeavesTheControllerIdleWithItsMessage)
{
    struct Case
    {
        VoicePermission answer;
        QString message;
    };
    for (const Case &c : {Case{VoicePermission::deniedMic, QStringLiteral("Corvick can't use the microphone.")},
                          Case{VoicePermission::deniedSpeech, QStringLiteral("Corvick can't use speech recognition.")},
                          Case{VoicePermission::unavailable, QStringLiteral("Voice works in the installed app.")},
                          Case{VoicePermission::noMicrophone, QStringLiteral("No microphone was found.")}}) {
        answer = c.answer;
        // Every pass but the first starts right after a refusal; a controller that stayed busy
        // would queue this start instead.
        voice.start(QStringLiteral("draft-1"), commitTo(QStringLiteral("draft-1")));
        EXPECT_FALSE(voice.active());
        EXPECT_EQ(voice.denied(), c.answer);
        EXPECT_EQ(voice.deniedWord(), toWord(c.answer));
        EXPECT_EQ(voice.message(), c.message);
        EXPECT_EQ(voice.messageField(), QStringLiteral("draft-1"));
        EXPECT_TRUE(made.isEmpty());
    }
    // The next start clears the refusal.
    answer = VoicePermission::granted;
    voice.start(QStringLiteral("chat"), commitTo(QStringLiteral("chat")));
    EXPECT_EQ(voice.denied(), std::nullopt);
    EXPECT_EQ(voice.messageField(), QStringLiteral("chat"));
}

TEST_F(VoiceInputTest, FinishWhilePermissionIsPendingEndsAtOnceAndTheLateAnswerIsStale)
{
    // From here the answer waits for `gate.release`, so `start` returns with the dictation active
    // but no recognizer made.
    holdPermission = true;
    voice.start(QStringLiteral("chat"), commitTo(QStringLiteral("chat")));
    QStringList ran;
    // There is no recognizer to wait for, so the finish skips the grace time and runs the
    // follow-up before it returns.
    voice.finish(std::nullopt, false, [&] { ran.append(QStringLiteral("after")); });
    EXPECT_FALSE(voice.active());
    EXPECT_FALSE(voice.finishing());
    EXPECT_EQ(ran, QStringList{QStringLiteral("after")});
    // The answer is a grant, but the dictation it was asked for is over, so no recognizer may be
    // made for it.
    gate.release();
    EXPECT_TRUE(made.isEmpty());
    EXPECT_FALSE(voice.active());

    // A pending answer for a dictation that is still current goes on to listen.
    voice.start(QStringLiteral("chat"), commitTo(QStringLiteral("chat")));
    EXPECT_TRUE(made.isEmpty());
    gate.release();
    EXPECT_EQ(made.size(), 1);
    EXPECT_TRUE(voice.active());
}

TEST_F(VoiceInputTest, GoingInactiveLetsGoOfTheChordAndFinishes)
{
    focus(QStringLiteral("chat"));
    chordDown();
    recognizer()->send(Kind::ready);
    recognizer()->send(Kind::partial, QStringLiteral("half"));
    // Emitted by hand, as the test does not deactivate the real application. Once inactive, the
    // release of Space may go to another application, so the controller has to let go of the chord
    // itself.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(voice.held());
    EXPECT_TRUE(voice.finishing());
    time.advance(VoiceInput::graceMs);
    EXPECT_EQ(commits[QStringLiteral("chat")], QStringList{QStringLiteral("half")});
}

TEST_F(VoiceInputTest, FocusListKeepsOneEntryPerFieldAndLosingFocusFinishes)
{
    focus(QStringLiteral("a"));
    focus(QStringLiteral("b"));
    // Registering again moves the field to the end, so the list runs from the oldest to the latest
    // focus.
    focus(QStringLiteral("a"));
    EXPECT_EQ(voice.focusedFields(), (QStringList{QStringLiteral("b"), QStringLiteral("a")}));

    listen(QStringLiteral("a"));
    recognizer()->send(Kind::partial, QStringLiteral("heard"));
    voice.unregisterField(QStringLiteral("b"));
    EXPECT_FALSE(voice.finishing());
    // Losing focus finishes and does not cancel, so "heard" is still committed after the grace
    // time.
    voice.unregisterField(QStringLiteral("a"));
    EXPECT_TRUE(voice.finishing());
    EXPECT_TRUE(voice.focusedFields().isEmpty());
    time.advance(VoiceInput::graceMs);
    EXPECT_EQ(commits[QStringLiteral("a")], QStringList{QStringLiteral("heard")});
}

TEST_F(VoiceInputTest, DemoShowsDictationInTheChatFieldWithoutStartingAnything)
{
    listen(QStringLiteral("draft-1"));
    recognizer()->send(Kind::partial, QStringLiteral("kept words"));
    // Unlike a finish, the demo takes over at once: draft-1's partial is committed without waiting
    // for the grace time.
    voice.installDemo();
    EXPECT_EQ(commits[QStringLiteral("draft-1")], QStringList{QStringLiteral("kept words")});
    EXPECT_EQ(voice.activeField(), QStringLiteral("chat"));
    EXPECT_EQ(voice.partial().size(), 46);
    EXPECT_FLOAT_EQ(voice.level()->value(), 0.55f);
    EXPECT_EQ(made.size(), 1);
    // With nothing scheduled, no tick limit can end the demo.
    EXPECT_EQ(time.pending(), 0u);
}

// The help text and the hold line both contain the chord text, so a changed chord has to show in
// all three strings.
TEST(VoiceKeys, TheChordIsSpelledOnceEverywhere)
{
    EXPECT_EQ(Voice::VoiceKeys::chordText(), QStringLiteral("Ctrl+Space"));
    EXPECT_EQ(Voice::VoiceKeys::helpText(), QStringLiteral("Click to talk, or hold Ctrl+Space. Esc cancels."));
    EXPECT_EQ(Voice::VoiceKeys::holdLine(), QStringLiteral("Ctrl+Space · Hold to talk"));
}

} // namespace
} // namespace VoiceInputTestsFile
