// The Messages sender: hands one approved text to Messages by AppleScript, watches the Messages
// database until it shows as sent or failed, and looks a send up again when its outcome stayed
// unknown.
#pragma once

#include "Corvick/Platform/ScriptRunner.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Gateway/GatewayToken.hpp"
#include "CorvickCore/Gateway/OutboundSender.hpp"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace Corvick {

class Sender
{
public:
    // How the outcome is watched after Messages accepted a command: `polls` reads of the database,
    // `interval` apart, the first one after one interval.
    struct Watch
    {
        std::chrono::milliseconds interval{500};
        int polls = 40;
    };

    // `scripts` must outlive every send started through this sender. The first form watches 40
    // times, half a second apart.
    explicit Sender(const ScriptRunner &scripts);
    Sender(const ScriptRunner &scripts, Watch watch);

    // Sends `request.step.body` to `request.step.to`: through its one-to-one chat when Messages
    // has one, else as an iMessage and then as an SMS. Redeems `token` before anything else.
    // Returns once the database shows the text sent. A failure that is certain throws SendFailure
    // "failed"; a send that may have gone throws a plain CorvickError, so it is recorded unknown.
    // Call it on the main thread; the scripts and the watch run off it.
    [[nodiscard]] QCoro::Task<void> iMessage(SendRequest request, std::shared_ptr<GatewayToken> token) const;

    // Whether an earlier send of unknown outcome shows in the database now: the newest own row of
    // the chat with the same text from two seconds before the attempt on. Blocking.
    [[nodiscard]] static Reconciliation reconcile(const SendAttempt &attempt, const SendRequest &request);

    // The AppleScript sources for one text, in the order they are tried.
    [[nodiscard]] static QStringList commands(const QString &body, const QString &to,
                                              const std::optional<QString> &chatGUID);

private:
    struct Outcome
    {
        enum class Kind { failed, sent, missing };
        Kind kind = Kind::missing;
        qint64 code = 0;
    };
    // Blocking: polls the database for the newest own row of the chat after `after` whose text is
    // `text`.
    [[nodiscard]] static Outcome outcome(qint64 after, const QString &handle, const QString &text, Watch watch);

    const ScriptRunner &m_scripts;
    Watch m_watch;
};

} // namespace Corvick
