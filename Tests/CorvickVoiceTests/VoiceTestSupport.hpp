// The dictation tests' scripted recognizer, a permission that answers when told, and a fixture
// with a controller on a manual time source and a temporary settings file.
#pragma once

#include "Corvick/Platform/VoiceRecognizer.hpp"
#include "Corvick/UI/Voice/VoiceInput.hpp"
#include "TestSupport/ManualTimeSource.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <qcoro/qcorosignal.h>

#include <map>
#include <memory>

namespace CorvickTest {

// Records what the controller asks of it; the test makes it speak.
class FakeRecognizer : public Corvick::VoiceRecognizer
{
    Q_OBJECT

public:
    // The log belongs to the fixture, which writes its commits to the same list, so tests can
    // check the order of calls and commits together.
    explicit FakeRecognizer(QStringList *log)
        : m_log(log)
    {
    }

    // Writes one line such as "start en_GB Dana|Elm St" and reports nothing back; a test has to
    // send `ready` itself.
    void start(const QString &locale, const QStringList &vocabulary) override
    {
        m_log->append(QStringLiteral("start ") + locale + QLatin1Char(' ') + vocabulary.join(QLatin1Char('|')));
    }
    void endAudio() override
    {
        m_log->append(QStringLiteral("endAudio"));
        if (endsAtEndAudio)
            emit ended();
    }
    void stop() override
    {
        m_log->append(QStringLiteral("stop"));
        stopped = true;
    }

    // The controller handles the event before `send` returns, so expectations can follow directly.
    void send(Corvick::VoiceEvent::Kind kind, const QString &text = {}, float level = 0)
    {
        emit event(Corvick::VoiceEvent{kind, text, level});
    }
    void end() { emit ended(); }

    // Set it before the finish: `endAudio` then emits `ended` from within the controller's own
    // call.
    bool endsAtEndAudio = false;
    bool stopped = false;

private:
    QStringList *m_log;
};

// A permission answer held back until `release`.
class PermissionGate : public QObject
{
    Q_OBJECT

public:
    // This answer counts while `holdPermission` is set; otherwise the fixture's `answer` does.
    Corvick::VoicePermission answer = Corvick::VoicePermission::granted;
    void release()
    {
        emit released();
        // Runs whatever the resumed coroutine left in the event queue, so tests can check right
        // after `release`.
        QCoreApplication::processEvents();
    }

signals:
    void released();
};

inline QCoro::Task<Corvick::VoicePermission> answerNow(Corvick::VoicePermission answer)
{
    co_return answer;
}

inline QCoro::Task<Corvick::VoicePermission> answerLater(QPointer<PermissionGate> gate)
{
    co_await qCoro(gate.data(), &PermissionGate::released);
    // The gate may be gone after the wait, so the guarded pointer is tested again and a missing
    // gate counts as a refusal.
    co_return gate ? gate->answer : Corvick::VoicePermission::deniedMic;
}

// `voice` is declared last and so destroyed first, while the time source, settings, gate and log
// it uses still exist.
class VoiceFixture : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings =
        std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    ManualTimeSource time;
    PermissionGate gate;
    Corvick::VoicePermission answer = Corvick::VoicePermission::granted;
    bool holdPermission = false;
    QStringList log;
    // Guarded pointers turn null when the controller deletes a recognizer, but the entries stay,
    // so the size counts how many were made.
    QList<QPointer<FakeRecognizer>> made;
    std::map<QString, QStringList> commits;
    Corvick::Voice::VoiceInput voice{nullptr};

    void SetUp() override
    {
        voice.setTimeSource(&time);
        voice.setSettings(settings.get());
        voice.setVocabulary([] { return QStringList{QStringLiteral("Dana"), QStringLiteral("Elm St")}; });
        voice.setFactory([this] {
            auto recognizer = std::make_unique<FakeRecognizer>(&log);
            made.append(recognizer.get());
            return recognizer;
        });
        // Runs at each request, so a test can change `answer` or `holdPermission` between two
        // starts.
        voice.setPermission([this] {
            if (holdPermission)
                return answerLater(QPointer<PermissionGate>(&gate));
            return answerNow(answer);
        });
    }

    Corvick::Voice::VoiceInput::Commit commitTo(const QString &field)
    {
        return [this, field](const QString &text) {
            commits[field].append(text);
            log.append(QStringLiteral("commit ") + field + QStringLiteral(": ") + text);
        };
    }

    [[nodiscard]] FakeRecognizer *recognizer() const { return made.isEmpty() ? nullptr : made.last().data(); }

    // Starts dictation in `field` and lets the recognizer report that it listens.
    void listen(const QString &field)
    {
        voice.start(field, commitTo(field));
        ASSERT_TRUE(recognizer());
        recognizer()->send(Corvick::VoiceEvent::Kind::status);
        recognizer()->send(Corvick::VoiceEvent::Kind::ready);
    }
};

} // namespace CorvickTest
