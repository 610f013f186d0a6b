// The voice field and the voice settings section loaded offscreen: the button starts and stops
// dictation, the live words, meter and messages show, dictated words land in the input, and the
// settings section shows its lines and stores the toggle.
#include "VoiceTestSupport.hpp"

#include "Corvick/UI/Voice/VoiceSettingsModel.hpp"
#include "TestSupport/Screen/ScreenHarness.hpp"

#include <QFile>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

// The QML module is linked in statically. Without this reference the linker may drop its plugin,
// and `import Corvick.Voice` in the host would fail. It stands outside the namespaces because the
// symbol it refers to is global.
Q_IMPORT_QML_PLUGIN(Corvick_VoicePlugin)

namespace VoiceScreensSmokeTestsFile {
namespace {

using namespace Corvick;
using CorvickTest::ScreenHarness;
using Kind = Corvick::VoiceEvent::Kind;

// The screens bind to `voice` and `settings` from the base fixture. Base members are built before
// `screen` and destroyed after it, so those bindings do not outlive what they point to.
class VoiceScreensSmoke : public CorvickTest::VoiceFixture
{
protected:
    // Before the harness: the screens it holds bind to it until they go.
    Voice::VoiceSettingsModel settingsModel;
    ScreenHarness screen;

    // A host that keeps the field's text as a screen does: it stores what `edited` hands it.
    QUrl host()
    {
        // The file lives in the fixture's temporary directory and goes away with it.
        const QString path = dir.filePath(QStringLiteral("Host.qml"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // `edited` is the way back from the field to `draft`: the handler stores the new text, and
        // the binding on `text` shows it again. Without the handler, dictated words would not
        // reach the host. The file is closed when `file` goes out of scope, so its content is
        // written before the screen loads it.
        file.write("import QtQuick\nimport QtQuick.Controls.Basic\nimport Corvick.Voice\n"
                   "Item {\n"
                   "  id: host\n"
                   "  property alias voice: field.voice\n"
                   "  property string draft: \"Hi Luis,\"\n"
                   "  width: 420; height: 160\n"
                   "  VoiceField { id: field; objectName: \"chat\"; x: 12; y: 12; width: 396\n"
                   "    fieldId: \"chat\"; text: host.draft; placeholderText: \"Ask anything\"\n"
                   "    onEdited: (text) => host.draft = text }\n"
                   "  Button { objectName: \"after\"; x: 12; y: 120; text: \"Send\" }\n"
                   "}\n");
        return QUrl::fromLocalFile(path);
    }
};

TEST_F(VoiceScreensSmoke, FieldDictatesIntoItsInputWithLiveWordsAndMeter)
{
    // The host's alias passes the fixture's controller on to the field, so the test can drive the
    // screen through the scripted recognizer.
    QQuickItem *root = screen.load(host(), {{QStringLiteral("voice"), QVariant::fromValue(&voice)}}, {420, 160});
    ASSERT_TRUE(root);
    QQuickItem *mic = screen.find(QStringLiteral("chatMic"));
    ASSERT_TRUE(mic);
    EXPECT_FALSE(screen.find(QStringLiteral("chatMeter"))->isVisible());

    screen.click(mic);
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(voice.activeField(), QStringLiteral("chat"));
    // Clicking the button leaves the focus in the input, so the user can go on typing during and
    // after dictation.
    EXPECT_TRUE(screen.find(QStringLiteral("chatInput"))->hasActiveFocus());
    recognizer()->send(Kind::ready);
    recognizer()->send(Kind::level, {}, 0.6f);
    recognizer()->send(Kind::partial, QStringLiteral("is the faucet fixed"));
    // Polled, since the item may become visible a little later than the event that causes it.
    EXPECT_TRUE(screen.waitUntil([&] { return screen.find(QStringLiteral("chatPartial"))->isVisible(); }));
    EXPECT_EQ(screen.find(QStringLiteral("chatPartial"))->property("text").toString(),
              QStringLiteral("is the faucet fixed"));
    EXPECT_TRUE(screen.find(QStringLiteral("chatMeter"))->isVisible());
    screen.grab(QStringLiteral("voice-field"));

    recognizer()->send(Kind::final, QStringLiteral("is the faucet fixed"));
    // The commit puts one space between the existing text and the words: "Hi Luis," and "is the
    // faucet fixed" become "Hi Luis, is the faucet fixed".
    EXPECT_EQ(root->property("draft").toString(), QStringLiteral("Hi Luis, is the faucet fixed"));
    EXPECT_EQ(screen.find(QStringLiteral("chatInput"))->property("text").toString(),
              QStringLiteral("Hi Luis, is the faucet fixed"));

    // The button now stops; the stream's end completes the dictation.
    screen.click(mic);
    EXPECT_TRUE(voice.finishing());
    // The final has already cleared the partial, so this end adds nothing to the draft.
    recognizer()->end();
    EXPECT_FALSE(voice.active());
    EXPECT_TRUE(screen.waitUntil([&] { return !screen.find(QStringLiteral("chatPartial"))->isVisible(); }));

    // The cursor followed the words, and typing goes to the host as well.
    EXPECT_TRUE(screen.find(QStringLiteral("chatInput"))->hasActiveFocus());
    // The question mark lands after "fixed" only if the cursor moved to the end of the inserted
    // words.
    screen.type(QStringLiteral("?"));
    EXPECT_EQ(root->property("draft").toString(), QStringLiteral("Hi Luis, is the faucet fixed?"));
}

TEST_F(VoiceScreensSmoke, TabLeavesTheFieldWithoutTypingATab)
{
    QQuickItem *root = screen.load(host(), {{QStringLiteral("voice"), QVariant::fromValue(&voice)}}, {420, 160});
    ASSERT_TRUE(root);
    QQuickItem *input = screen.find(QStringLiteral("chatInput"));
    screen.click(input);
    ASSERT_TRUE(input->hasActiveFocus());
    // Focus goes straight from the input to the Send button, so the field's own button is no stop
    // on the way.
    QTest::keyClick(screen.window(), Qt::Key_Tab);
    EXPECT_TRUE(screen.find(QStringLiteral("after"))->hasActiveFocus());
    EXPECT_EQ(root->property("draft").toString(), QStringLiteral("Hi Luis,"));
    // Qt reports Shift+Tab as Key_Backtab with Shift held, so the key is sent in that form.
    QTest::keyClick(screen.window(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(input->hasActiveFocus());
    EXPECT_EQ(root->property("draft").toString(), QStringLiteral("Hi Luis,"));
}

TEST_F(VoiceScreensSmoke, FieldShowsTheRefusalUnderItself)
{
    // Set before the click, because the permission callback reads `answer` when the dictation
    // starts.
    answer = VoicePermission::deniedSpeech;
    QQuickItem *root = screen.load(host(), {{QStringLiteral("voice"), QVariant::fromValue(&voice)}}, {420, 160});
    ASSERT_TRUE(root);
    screen.click(screen.find(QStringLiteral("chatMic")));
    EXPECT_TRUE(screen.waitUntil([&] { return screen.find(QStringLiteral("chatMessage"))->isVisible(); }));
    EXPECT_EQ(screen.find(QStringLiteral("chatMessage"))->property("text").toString(),
              QStringLiteral("Corvick can't use speech recognition."));
    screen.grab(QStringLiteral("voice-denied"));
}

TEST_F(VoiceScreensSmoke, SettingsSectionShowsItsLinesAndStoresTheToggle)
{
    Voice::VoiceSettingsModel &model = settingsModel;
    // The model gets its settings before the screen loads, so the section shows stored values from
    // the beginning.
    model.setSettings(settings.get());
    QQuickItem *root = screen.load(
        QUrl(QStringLiteral("qrc:/qt/qml/Corvick/Voice/VoiceSettings.qml")),
        {{QStringLiteral("model"), QVariant::fromValue(&model)}, {QStringLiteral("width"), 480}}, {480, 260});
    ASSERT_TRUE(root);
    EXPECT_EQ(screen.find(QStringLiteral("voiceHoldLine"))->property("text").toString(),
              QStringLiteral("Ctrl+Space · Hold to talk"));
    EXPECT_EQ(screen.find(QStringLiteral("voiceProcessingLine"))->property("text").toString(),
              QStringLiteral("Speech is turned into text on this computer."));
    EXPECT_EQ(screen.find(QStringLiteral("voiceLanguage"))->property("currentIndex").toInt(), 0);
    // The rest of the entry depends on the machine's locale, so the test compares just the
    // beginning.
    EXPECT_TRUE(
        screen.find(QStringLiteral("voiceLanguage"))->property("displayText").toString().startsWith("System ("));
    screen.grab(QStringLiteral("voice-settings"));
    // Stopping after a pause is on while nothing is stored, so one click turns it off. The key
    // checked below is the one the controller reads for its pause limit.
    screen.click(screen.find(QStringLiteral("voicePause")));
    EXPECT_FALSE(model.pause());
    EXPECT_EQ(settings->value(QStringLiteral("voiceStopAfterPause")).toBool(), false);
}

} // namespace
} // namespace VoiceScreensSmokeTestsFile
