// The on-device recognizer with the real decoder and the installed English model, fed a recording
// of Debian's pocketsphinx test data through a file input: the order of its events, levels, the
// recording's words, one end; endAudio part-way; nothing after stop; the failures (no microphone
// here, a language without a model, a model that does not load and is tried again); and the same
// engine loaded from its module, as the program uses it.
#include "Corvick/Platform/AudioConverter.hpp"
#include "Corvick/Platform/LocalVoiceRecognizer.hpp"
#include "Corvick/Platform/SpeechModule.hpp"
#include "Corvick/Platform/SpeechService.hpp"
#include "Corvick/Platform/VoiceModels.hpp"
#include "Corvick/UI/Voice/VoiceInput.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QAudioDevice>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>

namespace LocalVoiceRecognizerTestsFile {
namespace {

using namespace Corvick;
using Kind = Corvick::VoiceEvent::Kind;

const QString kRecording =
    QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0880.wav");

// Everything one recognizer reported, and where its stream ended.
struct Recording
{
    QList<VoiceEvent> events;
    int ends = 0;
    qsizetype eventsAtEnd = -1;

    void follow(VoiceRecognizer &recognizer)
    {
        QObject::connect(&recognizer, &VoiceRecognizer::event, [this](const VoiceEvent &e) { events.append(e); });
        QObject::connect(&recognizer, &VoiceRecognizer::ended, [this] {
            ++ends;
            eventsAtEnd = events.size();
        });
    }
    [[nodiscard]] QString finals() const
    {
        QStringList words;
        for (const VoiceEvent &e : events) {
            if (e.kind == Kind::final && !e.text.isEmpty())
                words.append(e.text);
        }
        return words.join(QLatin1Char(' '));
    }
    [[nodiscard]] QList<VoiceEvent> of(Kind kind) const
    {
        QList<VoiceEvent> found;
        for (const VoiceEvent &e : events) {
            if (e.kind == kind)
                found.append(e);
        }
        return found;
    }
};

// The first half of the recording, then nothing until drained; says when the half is out.
class HalfInput final : public SpeechAudioInput
{
public:
    explicit HalfInput(std::atomic<bool> *drained)
        : m_drained(drained)
    {
    }
    QString start() override
    {
        const auto samples = WavFileInput::read(kRecording);
        m_samples.assign(samples->begin(), samples->begin() + qsizetype(samples->size() / 2));
        QTimer::singleShot(0, this, [this] { next(); });
        return {};
    }
    void stop() override { m_running = false; }
    void drain() override
    {
        m_drained->store(true);
        stop();
    }

private:
    void next()
    {
        if (!m_running || m_at >= m_samples.size())
            return;
        const std::size_t count = std::min<std::size_t>(1024, m_samples.size() - m_at);
        emit audio(
            std::vector<qint16>(m_samples.begin() + qsizetype(m_at), m_samples.begin() + qsizetype(m_at + count)));
        m_at += count;
        QTimer::singleShot(0, this, [this] { next(); });
    }

    std::atomic<bool> *m_drained;
    std::vector<qint16> m_samples;
    std::size_t m_at = 0;
    bool m_running = true;
};

// A device that delivers a little audio and then goes away; records that it was stopped.
class LostInput final : public SpeechAudioInput
{
public:
    explicit LostInput(std::atomic<int> *stops)
        : m_stops(stops)
    {
    }
    QString start() override
    {
        QTimer::singleShot(0, this, [this] {
            emit audio(std::vector<qint16>(1024, 0));
            emit lost(QStringLiteral("No microphone is available."));
        });
        return {};
    }
    void stop() override { m_stops->fetch_add(1); }

private:
    std::atomic<int> *m_stops;
};

class LocalRecognizerTest : public ::testing::Test
{
protected:
    // One speech thread for the suite: the model loads once.
    static inline SpeechService *service = nullptr;
    static void SetUpTestSuite() { service = new SpeechService(VoiceModels::defaultFolder()); }
    static void TearDownTestSuite()
    {
        delete service;
        service = nullptr;
    }

    static SpeechService::InputFactory file()
    {
        return [] { return std::make_unique<WavFileInput>(kRecording); };
    }

    // Turns the event loop until the stream ended (a watchdog, not a timing).
    static bool waitForEnd(const Recording &recording)
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (recording.ends > 0)
                loop.quit();
        });
        poll.start(5);
        // Generous: the sanitized decoder on a machine running many tests at once can take minutes.
        QTimer::singleShot(600'000, &loop, &QEventLoop::quit);
        loop.exec();
        return recording.ends > 0;
    }
    // Lets everything the speech thread has queued reach this thread.
    static void settle()
    {
        service->withDecoder(QStringLiteral("en_US"), [](SpeechDecoder *) {});
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
};

TEST_F(LocalRecognizerTest, RecordingIsHeardInOrderWithLevelsAndOneEnd)
{
    const auto samples = WavFileInput::read(kRecording);
    ASSERT_TRUE(samples) << "install pocketsphinx-testdata";
    const double seconds = double(samples->size()) / AudioConverter::outputRate;

    LocalVoiceRecognizer recognizer(*service, file());
    Recording recording;
    recording.follow(recognizer);
    recognizer.start(QStringLiteral("en_US"), {QStringLiteral("ignored")});
    ASSERT_TRUE(waitForEnd(recording));
    settle();

    ASSERT_GE(recording.events.size(), 2);
    EXPECT_EQ(recording.events[0], (VoiceEvent{Kind::status, {}, 0}));
    EXPECT_EQ(recording.events[1].kind, Kind::ready);
    EXPECT_TRUE(recording.of(Kind::failed).isEmpty());
    const QList<VoiceEvent> levels = recording.of(Kind::level);
    ASSERT_FALSE(levels.isEmpty());
    EXPECT_LE(levels.size(), qsizetype(1 + seconds * 15));
    bool loud = false;
    for (const VoiceEvent &level : levels) {
        EXPECT_GE(level.level, 0.f);
        EXPECT_LE(level.level, 1.f);
        loud = loud || level.level > 0.05f;
    }
    EXPECT_TRUE(loud);
    EXPECT_FALSE(recording.of(Kind::partial).isEmpty());
    // What the English model hears in this recording (the test data's own match file).
    const QString heard = recording.finals();
    EXPECT_TRUE(heard.contains(QStringLiteral("he was not an"))) << heard.toStdString();
    EXPECT_TRUE(heard.contains(QStringLiteral("young man"))) << heard.toStdString();
    EXPECT_EQ(recording.ends, 1);
    EXPECT_EQ(recording.eventsAtEnd, recording.events.size());
}

TEST_F(LocalRecognizerTest, EndAudioPartWayDeliversWhatWasHeardThenEnds)
{
    std::atomic<bool> drained{false};
    LocalVoiceRecognizer recognizer(*service, [&drained] { return std::make_unique<HalfInput>(&drained); });
    Recording recording;
    recording.follow(recognizer);
    qsizetype endedAudioAt = -1;
    QObject::connect(&recognizer, &VoiceRecognizer::event, &recognizer, [&](const VoiceEvent &e) {
        if (e.kind == Kind::partial && !e.text.isEmpty() && endedAudioAt < 0) {
            endedAudioAt = recording.events.size();
            recognizer.endAudio();
        }
    });
    recognizer.start(QStringLiteral("en_US"), {});
    ASSERT_TRUE(waitForEnd(recording));
    settle();
    EXPECT_TRUE(drained.load());
    // The words heard before endAudio arrive as a final after it, then the stream ends.
    ASSERT_GT(endedAudioAt, 0);
    const QList<VoiceEvent> after = recording.events.mid(endedAudioAt);
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(after.last().kind, Kind::final);
    EXPECT_FALSE(after.last().text.isEmpty());
    EXPECT_EQ(recording.ends, 1);
    EXPECT_EQ(recording.eventsAtEnd, recording.events.size());
}

TEST_F(LocalRecognizerTest, NothingArrivesAfterStop)
{
    LocalVoiceRecognizer recognizer(*service, file());
    Recording recording;
    recording.follow(recognizer);
    QObject::connect(&recognizer, &VoiceRecognizer::event, &recognizer, [&](const VoiceEvent &e) {
        if (e.kind == Kind::ready)
            recognizer.stop();
    });
    recognizer.start(QStringLiteral("en_US"), {});
    ASSERT_TRUE(waitForEnd(recording));
    settle();
    EXPECT_EQ(recording.events.size(), 2);
    EXPECT_EQ(recording.ends, 1);
}

TEST_F(LocalRecognizerTest, FailuresComeAsOneFailedEvent)
{
    struct Case
    {
        const char *name;
        QString locale;
        SpeechService::InputFactory input;
        QString sentence;
    };
    const QList<Case> cases{
        {"a language without a model", QStringLiteral("de_DE"), file(),
         QStringLiteral("On-device speech is unavailable for this language. Choose another language in Settings.")},
        {"a file that is no recording", QStringLiteral("en_US"),
         [] { return std::make_unique<WavFileInput>(QStringLiteral("/nonexistent.wav")); },
         QStringLiteral("No microphone is available.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalVoiceRecognizer recognizer(*service, c.input);
        Recording recording;
        recording.follow(recognizer);
        recognizer.start(c.locale, {});
        QSignalSpy failed(&recognizer, &VoiceRecognizer::event);
        ASSERT_TRUE(failed.wait(60'000));
        settle();
        ASSERT_EQ(recording.events.size(), 1);
        EXPECT_EQ(recording.events[0], (VoiceEvent{Kind::failed, c.sentence, 0}));
        // The stream stays open until the controller stops it.
        EXPECT_EQ(recording.ends, 0);
        recognizer.stop();
        EXPECT_EQ(recording.ends, 1);
    }
}

TEST_F(LocalRecognizerTest, NoAudioDeviceHereIsTheNoMicrophonePath)
{
    if (!QMediaDevices::audioInputs().isEmpty())
        GTEST_SKIP() << "this machine has an audio input";
    EXPECT_EQ(CorvickTest::runTask(Voice::VoiceInput::requestPermission()), VoicePermission::noMicrophone);
    LocalVoiceRecognizer recognizer(*service, [] { return std::make_unique<MicrophoneInput>(); });
    Recording recording;
    recording.follow(recognizer);
    QSignalSpy spy(&recognizer, &VoiceRecognizer::event);
    recognizer.start(QStringLiteral("en_US"), {});
    ASSERT_TRUE(spy.wait(60'000));
    settle();
    ASSERT_EQ(recording.events.size(), 1);
    EXPECT_EQ(recording.events[0], (VoiceEvent{Kind::failed, QStringLiteral("No microphone is available."), 0}));
}

TEST_F(LocalRecognizerTest, TheControllersOwnRecognizerRunsInTheLoadedEngine)
{
    // What the controller makes when no test stands in for it: the engine's module, loaded from
    // beside the binaries as the program loads it, once.
    SpeechEngine *engine = SpeechModule::engine();
    ASSERT_NE(engine, nullptr) << SpeechModule::path().toStdString();
    EXPECT_EQ(SpeechModule::engine(), engine);
    EXPECT_EQ(engine->hasAudioInput(), !QMediaDevices::audioInputs().isEmpty());
    if (engine->hasAudioInput())
        GTEST_SKIP() << "this machine has an audio input";
    const std::unique_ptr<VoiceRecognizer> recognizer = SpeechModule::recognizer();
    ASSERT_TRUE(recognizer);
    Recording recording;
    recording.follow(*recognizer);
    QSignalSpy spy(recognizer.get(), &VoiceRecognizer::event);
    recognizer->start(QStringLiteral("en_US"), {});
    ASSERT_TRUE(spy.wait(60'000));
    EXPECT_EQ(recording.events[0], (VoiceEvent{Kind::failed, QStringLiteral("No microphone is available."), 0}));
    EXPECT_EQ(recording.ends, 0);
    recognizer->stop();
    EXPECT_EQ(recording.ends, 1);
    // Nothing of the stopped dictation follows.
    const qsizetype events = recording.events.size();
    recognizer->stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(recording.ends, 1);
    EXPECT_EQ(recording.events.size(), events);
}

TEST_F(LocalRecognizerTest, DeviceLostMidwayFailsOnceAndReleasesTheDevice)
{
    std::atomic<int> stops{0};
    LocalVoiceRecognizer recognizer(*service, [&stops] { return std::make_unique<LostInput>(&stops); });
    Recording recording;
    recording.follow(recognizer);
    QSignalSpy events(&recognizer, &VoiceRecognizer::event);
    recognizer.start(QStringLiteral("en_US"), {});
    EXPECT_TRUE(events.wait(60'000));
    while (recording.of(Kind::failed).isEmpty() && events.wait(60'000)) {
    }
    settle();
    ASSERT_EQ(recording.of(Kind::failed).size(), 1);
    EXPECT_EQ(recording.events.last(), (VoiceEvent{Kind::failed, QStringLiteral("No microphone is available."), 0}));
    EXPECT_GE(stops.load(), 1);
    recognizer.stop();
    EXPECT_EQ(recording.ends, 1);
}

TEST(SpeechThread, QuittingMidDictationStopsCaptureAndJoinsTheThread)
{
    SpeechService own(VoiceModels::defaultFolder());
    LocalVoiceRecognizer recognizer(own, [] { return std::make_unique<WavFileInput>(kRecording); });
    QSignalSpy events(&recognizer, &VoiceRecognizer::event);
    recognizer.start(QStringLiteral("en_US"), {});
    ASSERT_TRUE(events.wait(60'000));
    EXPECT_TRUE(own.shutdown(std::chrono::seconds(30)));
}

TEST(SpeechModelLoad, AModelThatDoesNotLoadFailsAndIsTriedAgain)
{
    // A copy of the installed model (links to its files) with one file damaged: the language
    // model ps_init refuses, and acoustic model files on which the library gives up (it would end
    // the program). Each fails once with the sentence; the same service then loads the repaired
    // model.
    const QDir real(VoiceModels::defaultFolder() + QStringLiteral("/en-us"));
    const QStringList acousticFiles = QDir(real.filePath(QStringLiteral("en-us"))).entryList(QDir::Files);
    ASSERT_TRUE(acousticFiles.contains(QStringLiteral("means")));
    const QStringList damaged{QStringLiteral("en-us.lm.bin"), QStringLiteral("en-us/means"),
                              QStringLiteral("en-us/mdef"), QStringLiteral("en-us/transition_matrices")};
    for (const QString &name : damaged) {
        SCOPED_TRACE(name.toStdString());
        QTemporaryDir dir;
        const QDir root(dir.path() + QStringLiteral("/en-us"));
        ASSERT_TRUE(root.mkpath(QStringLiteral("en-us")));
        for (const QString &file : acousticFiles)
            ASSERT_TRUE(QFile::link(real.filePath(QStringLiteral("en-us/") + file),
                                    root.filePath(QStringLiteral("en-us/") + file)));
        for (const QString &file : {QStringLiteral("en-us.lm.bin"), QStringLiteral("cmudict-en-us.dict")})
            ASSERT_TRUE(QFile::link(real.filePath(file), root.filePath(file)));
        ASSERT_TRUE(QFile::remove(root.filePath(name)));
        {
            QFile file(root.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("not a speech model\n").repeated(8));
        }
        SpeechService own(dir.path());
        auto attempt = [&] {
            LocalVoiceRecognizer recognizer(own, [] { return std::make_unique<WavFileInput>(kRecording); });
            QSignalSpy events(&recognizer, &VoiceRecognizer::event);
            recognizer.start(QStringLiteral("en_US"), {});
            EXPECT_TRUE(events.wait(60'000));
            const auto first = events.isEmpty() ? VoiceEvent{} : events.first().first().value<VoiceEvent>();
            recognizer.stop();
            return first;
        };
        EXPECT_EQ(attempt(), (VoiceEvent{Kind::failed,
                                         QStringLiteral("Speech recognition is unavailable for this language."), 0}));

        ASSERT_TRUE(QFile::remove(root.filePath(name)));
        ASSERT_TRUE(QFile::link(real.filePath(name), root.filePath(name)));
        EXPECT_EQ(attempt(), (VoiceEvent{Kind::status, {}, 0}));
    }
}

} // namespace
} // namespace LocalVoiceRecognizerTestsFile
