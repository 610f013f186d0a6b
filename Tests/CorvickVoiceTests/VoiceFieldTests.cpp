// The voice field's rules without a window (insertion, the button, the live words and message
// rows, focus registration, the approval guard), the voice settings over a temporary settings
// file and model folder, and the installed models' matching.
#include "VoiceTestSupport.hpp"

#include "Corvick/Platform/VoiceModels.hpp"
#include "Corvick/UI/Voice/VoiceFieldModel.hpp"
#include "Corvick/UI/Voice/VoiceSettingsModel.hpp"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>

namespace VoiceFieldTestsFile {
namespace {

using namespace Corvick;
using Corvick::Voice::VoiceApprovalGuard;
using Corvick::Voice::VoiceFieldModel;
using Corvick::Voice::VoiceSettingsModel;
using Kind = Corvick::VoiceEvent::Kind;

// Fields built here share the fixture's one voice, so two of them in a test compete for the same
// dictation. No event loop has to turn: recognizer events are sent by hand and the clock moves
// when a test advances it.
class VoiceFieldTest : public CorvickTest::VoiceFixture
{
protected:
    // The caller owns the model, and resetting that pointer is how a test takes a field off the
    // screen.
    std::unique_ptr<VoiceFieldModel> field(const QString &id, const QString &text)
    {
        auto model = std::make_unique<VoiceFieldModel>();
        model->setVoice(&voice);
        model->setFieldId(id);
        model->setText(text);
        return model;
    }
    // Call it after a dictation has begun; it plays the recognizer's report that it is listening,
    // which the tests send before any words.
    void ready() { recognizer()->send(Kind::ready); }
};

// Each final is inserted at the running offset, which then moves past it, so the second final
// lands after the first and not at the original cursor.
TEST_F(VoiceFieldTest, InsertsAtTheCursorOnlyWhenTheInputHadFocus)
{
    struct Case
    {
        const char *name;
        bool focused;
        int cursor;
        QString expected;
        // Where the insertion point stands after both finals, counted in characters from the start
        // of the text.
        int offset;
    };
    // "Hi Dana." is 8 long. Appending adds a space, "call me", a space and "back": 8 + 1 + 7 + 1 +
    // 4 = 21. From cursor 3 the same words reach 15, and the space that parts them from "Dana."
    // makes 16. A cursor of 99 is brought back to 8 and so ends like the append. The unfocused
    // case has cursor 0 on purpose: if focus were ignored, the words would go to the front.
    const QList<Case> cases{
        {"no focus appends at the end", false, 0, QStringLiteral("Hi Dana. call me back"), 21},
        {"focus inserts at the cursor", true, 3, QStringLiteral("Hi call me back Dana."), 16},
        {"a cursor past the text is clamped", true, 99, QStringLiteral("Hi Dana. call me back"), 21},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto model = field(QStringLiteral("chat"), QStringLiteral("Hi Dana."));
        model->setFocused(c.focused);
        model->setCursorPosition(c.cursor);
        // The spies must exist before begin(), since the focus request is expected as soon as it
        // returns.
        QSignalSpy edited(model.get(), &VoiceFieldModel::edited);
        QSignalSpy cursor(model.get(), &VoiceFieldModel::cursorRequested);
        QSignalSpy focus(model.get(), &VoiceFieldModel::focusRequested);
        model->begin();
        EXPECT_EQ(focus.count(), 1);
        ready();
        recognizer()->send(Kind::final, QStringLiteral("call me"));
        // The spaces around "back" are part of the test: the result must hold single spaces
        // between words, whatever blanks the recognizer delivers.
        recognizer()->send(Kind::final, QStringLiteral(" back "));
        EXPECT_EQ(model->text(), c.expected);
        // One text change and one cursor request for each final, so a view can follow every
        // insertion.
        ASSERT_EQ(edited.count(), 2);
        EXPECT_EQ(edited.last().first().toString(), c.expected);
        EXPECT_EQ(model->offset(), c.offset);
        ASSERT_EQ(cursor.count(), 2);
        EXPECT_EQ(cursor.last().first().toInt(), c.offset);
        // The voice outlives the loop's field, so the dictation is ended here at once, without the
        // grace period, and the next case starts from idle.
        voice.finish(std::nullopt, true);
    }
}

// Pressing b while a dictates does not start b directly: a first gets its grace period, its words
// are committed, and then b's dictation begins.
TEST_F(VoiceFieldTest, ButtonFinishesItsOwnFieldOrCommitsTheOtherFieldFirst)
{
    auto a = field(QStringLiteral("a"), QString());
    auto b = field(QStringLiteral("b"), QString());
    EXPECT_EQ(a->micSymbol(), QStringLiteral("mic"));
    EXPECT_EQ(a->micLabel(), QStringLiteral("Start voice input"));
    a->toggle();
    ready();
    EXPECT_TRUE(a->active());
    EXPECT_FALSE(b->active());
    EXPECT_EQ(a->micSymbol(), QStringLiteral("stop.fill"));
    EXPECT_EQ(a->micLabel(), QStringLiteral("Stop voice input"));
    recognizer()->send(Kind::partial, QStringLiteral("for a"));
    EXPECT_EQ(a->partialText(), QStringLiteral("for a"));
    EXPECT_EQ(b->partialText(), QString());

    b->toggle();
    // While a finishes, every button is disabled.
    EXPECT_FALSE(a->micEnabled());
    EXPECT_FALSE(b->micEnabled());
    // A second press during a's grace period must neither cancel b's waiting start nor lead to a
    // third recognizer, which the count of two below checks.
    b->toggle();
    // No final ever came for "for a", so when the grace period runs out the partial itself becomes
    // a's text.
    time.advance(Voice::VoiceInput::graceMs);
    EXPECT_EQ(a->text(), QStringLiteral("for a"));
    EXPECT_TRUE(b->active());
    EXPECT_EQ(made.size(), 2);

    ready();
    b->toggle();
    EXPECT_TRUE(voice.finishing());
    // Disabled during b's grace period, when both buttons are off anyway. Once that is over, b's
    // button returns and a's stays off, which shows that its own input state is what holds it.
    a->setInputEnabled(false);
    time.advance(Voice::VoiceInput::graceMs);
    EXPECT_FALSE(a->micEnabled());
    EXPECT_TRUE(b->micEnabled());
}

// The message is kept with the field that asked and is hidden, not dropped, when focus leaves: it
// comes back with the focus. The next start, even from another field, clears it.
TEST_F(VoiceFieldTest, RefusalMessageStaysUnderTheAskingFieldWhileFocusedUntilTheNextStart)
{
    answer = VoicePermission::deniedMic;
    auto a = field(QStringLiteral("a"), QString());
    auto b = field(QStringLiteral("b"), QString());
    a->setFocused(true);
    a->begin();
    EXPECT_EQ(a->messageText(), QStringLiteral("Corvick can't use the microphone."));
    EXPECT_EQ(b->messageText(), QString());
    a->setFocused(false);
    EXPECT_EQ(a->messageText(), QString());
    a->setFocused(true);
    EXPECT_EQ(a->messageText(), QStringLiteral("Corvick can't use the microphone."));

    answer = VoicePermission::granted;
    b->begin();
    EXPECT_EQ(a->messageText(), QString());
    // Nothing gave b the focus here, so the progress message, unlike the refusal, shows without
    // it.
    EXPECT_EQ(b->messageText(), QStringLiteral("Preparing speech…"));
}

// The field enters the voice's list of focused fields under its id, and leaving that list also
// finishes a dictation it owns, through the same grace period as the button.
TEST_F(VoiceFieldTest, FocusRegistersForTheChordAndLosingItCommits)
{
    auto a = field(QStringLiteral("job-7"), QStringLiteral("Note:"));
    a->setFocused(true);
    a->setCursorPosition(5);
    EXPECT_EQ(voice.focusedFields(), QStringList{QStringLiteral("job-7")});
    a->begin();
    ready();
    recognizer()->send(Kind::partial, QStringLiteral("ask again"));
    a->setFocused(false);
    EXPECT_TRUE(voice.focusedFields().isEmpty());
    // The partial is committed at the cursor, 5, the end of "Note:", with a space put before it.
    time.advance(Voice::VoiceInput::graceMs);
    EXPECT_EQ(a->text(), QStringLiteral("Note: ask again"));

    // A field leaving the screen while focused unregisters too.
    a->setFocused(true);
    a.reset();
    EXPECT_TRUE(voice.focusedFields().isEmpty());
}

// The dictation belongs to the voice, not to the field, so it outlives the model. A final that
// arrives in the grace period must not reach the destroyed field.
TEST_F(VoiceFieldTest, AFieldDestroyedWhileDictatingTakesNoLateWords)
{
    auto a = field(QStringLiteral("chat"), QString());
    a->setFocused(true);
    a->begin();
    ready();
    recognizer()->send(Kind::partial, QStringLiteral("half"));
    a.reset();
    // Leaving the screen finished the dictation; its words have nowhere to go.
    EXPECT_TRUE(voice.finishing());
    recognizer()->send(Kind::final, QStringLiteral("late words"));
    time.advance(Voice::VoiceInput::graceMs);
    EXPECT_FALSE(voice.active());
}

// Enter on the keypad carries a modifier of its own, so a check for no modifiers at all would
// refuse it. During composition Return belongs to the input method, which uses it to accept its
// text.
TEST_F(VoiceFieldTest, SubmitKeyIsReturnOrEnterWithoutShiftOutsideComposition)
{
    struct Case
    {
        int key;
        int modifiers;
        bool composing;
        bool submits;
    };
    for (const Case &c :
         {Case{Qt::Key_Return, Qt::NoModifier, false, true}, Case{Qt::Key_Enter, Qt::KeypadModifier, false, true},
          Case{Qt::Key_Return, Qt::ShiftModifier, false, false}, Case{Qt::Key_Return, Qt::NoModifier, true, false},
          Case{Qt::Key_A, 0, false, false}})
        EXPECT_EQ(VoiceFieldModel::isSubmitKey(c.key, c.modifiers, c.composing), c.submits) << c.key;
}

// Shift+Tab can arrive as Backtab, with or without Shift, or as Tab with Shift; all of these give
// -1. A step of 0 means the key does not move the focus, as with Ctrl+Tab or Alt+Tab.
TEST_F(VoiceFieldTest, TabMovesTheFocusOnAndShiftTabBack)
{
    struct Case
    {
        int key;
        int modifiers;
        int step;
    };
    for (const Case &c : {Case{Qt::Key_Tab, Qt::NoModifier, 1}, Case{Qt::Key_Backtab, Qt::ShiftModifier, -1},
                          Case{Qt::Key_Backtab, Qt::NoModifier, -1}, Case{Qt::Key_Tab, Qt::ShiftModifier, -1},
                          Case{Qt::Key_Tab, Qt::ControlModifier, 0}, Case{Qt::Key_Tab, Qt::AltModifier, 0},
                          Case{Qt::Key_Return, Qt::NoModifier, 0}, Case{Qt::Key_Space, Qt::NoModifier, 0}})
        EXPECT_EQ(VoiceFieldModel::focusStep(c.key, c.modifiers), c.step) << c.key << " " << c.modifiers;
}

// Dictation into "chat" leaves approval possible; the guard reacts to its own field id.
TEST_F(VoiceFieldTest, ApprovalGuardDisablesExactlyWhileItsDraftDictates)
{
    VoiceApprovalGuard guard;
    guard.setVoice(&voice);
    guard.setField(QStringLiteral("draft-S1"));
    QSignalSpy changed(&guard, &VoiceApprovalGuard::changed);
    EXPECT_FALSE(guard.disabled());
    voice.start(QStringLiteral("chat"), commitTo(QStringLiteral("chat")));
    EXPECT_FALSE(guard.disabled());
    voice.finish(std::nullopt, true);
    voice.start(QStringLiteral("draft-S1"), commitTo(QStringLiteral("draft-S1")));
    EXPECT_TRUE(guard.disabled());
    voice.finish(std::nullopt, true);
    EXPECT_FALSE(guard.disabled());
    // A lower bound: the draft's start and end must each be announced, and further signals do no
    // harm.
    EXPECT_GE(changed.count(), 2);
}

// A model folder laid out as pocketsphinx installs one.
void writeModel(const QDir &root, const QString &name, bool complete = true)
{
    const QString dir = root.filePath(name);
    // The name appears twice in the path: for en-us the acoustic files lie in en-us/en-us, beside
    // the language model and dictionary in en-us.
    QDir().mkpath(dir + QLatin1Char('/') + name);
    const QStringList files{name + QStringLiteral("/mdef"), name + QStringLiteral(".lm.bin"),
                            QStringLiteral("cmudict-") + name + QStringLiteral(".dict")};
    // An incomplete model keeps the first two files and lacks the dictionary.
    for (const QString &file : complete ? files : files.mid(0, 2)) {
        QFile out(dir + QLatin1Char('/') + file);
        // Opening for writing creates an empty file, which is enough for a search that goes by the
        // files present. A failed assertion here leaves this helper, not the test that called it.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    }
}

TEST(VoiceModels, LocaleNamesMatchLanguageAndTerritoryThenLanguage)
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    writeModel(root, QStringLiteral("en-us"));
    writeModel(root, QStringLiteral("fr-fr"));
    writeModel(root, QStringLiteral("de-de"), false);
    const QList<VoiceModels::Model> models = VoiceModels::available(dir.path());
    // de-de has no dictionary, so it is not offered, and de_DE below finds nothing although its
    // folder exists.
    ASSERT_EQ(models.size(), 2);
    EXPECT_EQ(models[0].locale, QStringLiteral("en_US"));
    EXPECT_EQ(models[0].acoustic, root.filePath(QStringLiteral("en-us/en-us")));
    EXPECT_EQ(models[0].language, root.filePath(QStringLiteral("en-us/en-us.lm.bin")));
    EXPECT_EQ(models[0].dictionary, root.filePath(QStringLiteral("en-us/cmudict-en-us.dict")));

    // en-GB has no model of its own and falls back to its language, with the dash read like an
    // underscore. The encoding after the dot in fr_CA.UTF-8 is ignored. C and POSIX name no
    // language and get English, while es names one without a model and gets none.
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("en_US"), QStringLiteral("en_US")},
        {QStringLiteral("en-GB"), QStringLiteral("en_US")},
        {QStringLiteral("fr_CA.UTF-8"), QStringLiteral("fr_FR")},
        {QStringLiteral("C"), QStringLiteral("en_US")},
        {QStringLiteral("POSIX"), QStringLiteral("en_US")},
        {QStringLiteral("de_DE"), QString()},
        {QStringLiteral("es"), QString()},
    };
    for (const auto &[identifier, expected] : cases) {
        const auto model = VoiceModels::forLocale(identifier, models);
        EXPECT_EQ(model ? model->locale : QString(), expected) << identifier.toStdString();
    }
    EXPECT_EQ(VoiceModels::displayName(QStringLiteral("en_US")), QStringLiteral("English (United States)"));
    EXPECT_EQ(VoiceModels::displayName(QStringLiteral("fr")), QStringLiteral("French"));
    // An identifier that names no known language is shown as it is.
    EXPECT_EQ(VoiceModels::displayName(QStringLiteral("zz_QQ")), QStringLiteral("zz_QQ"));
}

// Needs the model installed on the machine and fails without it, rather than skipping.
TEST(VoiceModels, TheInstalledEnglishModelIsFound)
{
    const auto models = VoiceModels::available(VoiceModels::defaultFolder());
    ASSERT_TRUE(VoiceModels::forLocale(QStringLiteral("en_US"), models));
}

class VoiceSettingsTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Declared after dir, whose path it needs, and so destroyed before the folder is removed.
    QSettings settings{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    std::unique_ptr<VoiceSettingsModel> model;

    // The model folders are written before the folder is handed over, so the options can list
    // them. The settings model gets a pointer to the settings, which the fixture keeps.
    void open()
    {
        model = std::make_unique<VoiceSettingsModel>();
        writeModel(QDir(dir.path()), QStringLiteral("en-us"));
        writeModel(QDir(dir.path()), QStringLiteral("fr-fr"));
        model->setModelFolder(dir.path());
        model->setSettings(&settings);
    }
};

// No stored language reads as an empty identifier, which stands for the system option at index 0.
// That option's expected text is built from this machine's locale, so the test passes under any
// system language.
TEST_F(VoiceSettingsTest, WithNothingStoredTheSystemOptionIsChosen)
{
    open();
    EXPECT_EQ(model->language(), QString());
    EXPECT_TRUE(model->pause());
    EXPECT_EQ(model->selectedIndex(), 0);
    EXPECT_EQ(
        model->options(),
        (QStringList{QStringLiteral("System (") + VoiceModels::displayName(QLocale::system().name()) + QLatin1Char(')'),
                     QStringLiteral("English (United States)"), QStringLiteral("French (France)")}));
    EXPECT_EQ(model->holdLine(), QStringLiteral("Ctrl+Space · Hold to talk"));
    EXPECT_EQ(model->clickLine(), QStringLiteral("Click the mic · Start or stop"));
    EXPECT_EQ(model->processingLine(), QStringLiteral("Speech is turned into text on this computer."));
}

TEST_F(VoiceSettingsTest, ChoicesAreWrittenAtOnceAndStoredValuesReadBack)
{
    open();
    // The options are System, English and French, so index 2 stores fr_FR.
    model->choose(2);
    EXPECT_EQ(settings.value(QStringLiteral("voiceLocale")).toString(), QStringLiteral("fr_FR"));
    EXPECT_EQ(model->selectedIndex(), 2);
    model->setPause(false);
    EXPECT_EQ(settings.value(QStringLiteral("voiceStopAfterPause")).toBool(), false);
    model->choose(0);
    // The system option is stored as no identifier, so it follows the machine's language instead
    // of fixing today's.
    EXPECT_EQ(settings.value(QStringLiteral("voiceLocale")).toString(), QString());

    // A stored identifier with no model matches no option; the text file's words read as flags.
    settings.setValue(QStringLiteral("voiceLocale"), QStringLiteral("de_DE"));
    settings.setValue(QStringLiteral("voiceStopAfterPause"), QStringLiteral("false"));
    settings.sync();
    QSettings reread(settings.fileName(), QSettings::IniFormat);
    model->setSettings(&reread);
    EXPECT_EQ(model->language(), QStringLiteral("de_DE"));
    // An unmatched language selects nothing; it is neither replaced by the system option nor
    // erased.
    EXPECT_EQ(model->selectedIndex(), -1);
    EXPECT_FALSE(model->pause());
    reread.setValue(QStringLiteral("voiceStopAfterPause"), QStringLiteral("off"));
    model->refresh();
    // Written past the model, so refresh() has it look again. "off" is not taken as false: pause
    // reads as on.
    EXPECT_TRUE(model->pause());
}

} // namespace
} // namespace VoiceFieldTestsFile
