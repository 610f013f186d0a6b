// The main window's demo start-up: the screen `--demo-screen` names, on a demo folder only.
#include "Corvick/UI/Shell/MainWindowModel.hpp"

#include "Corvick/UI/Shell/ShellLog.hpp"
#include "CorvickCore/ScreenPorts/ShellActions.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QDir>
#include <QTimer>

#include <algorithm>

namespace Corvick {

namespace {

// The argument right after the first `word`; none when it is missing or last.
std::optional<QString> argumentAfter(const QStringList &arguments, const QString &word)
{
    const qsizetype at = arguments.indexOf(word);
    // For the arguments "corvick --demo-screen" the word is at index 1 and the size is 2, so 1 + 1
    // >= 2 gives none instead of reading past the end.
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(at + 1);
}

} // namespace

// The constructor asks this too, to find a "setup-" word before any screen is up, so the demo
// folder check stands here as well as in demoRoute. It reads only m_store and m_options, both set
// by then.
std::optional<QString> MainWindowModel::demoScreen() const
{
    if (!m_store.isDemoData())
        return std::nullopt;
    return argumentAfter(m_options.arguments, QStringLiteral("--demo-screen"));
}

// Runs at the end of appear(), so a selection made here replaces the one made there. A word that
// matches no branch, a "setup-" one for instance, leaves the route and the selection as they are.
void MainWindowModel::demoRoute()
{
    if (!m_store.isDemoData())
        return;
    const DemoFixtures &demo = m_options.demo;
    const std::optional<QString> screen = demoScreen();
    if (!screen) {
        setSelected(demo.faucetLoopID);
        return;
    }
    const QString &name = *screen;
    const auto go = [this](AppRoute::Kind kind) { setRoute(AppRoute::of(kind)); };
    // Calling an empty std::function throws, so a fixture hook that was not supplied is skipped.
    const auto callIf = [](const std::function<void()> &f) {
        if (f)
            f();
    };
    if (name == QLatin1String("scheduled")) {
        if (demo.installScheduledPreview) {
            // A failed preview is only logged: the Today page still opens with its "coming"
            // filter, whatever could be installed.
            try {
                demo.installScheduledPreview(m_store);
            } catch (const std::exception &error) {
                qCWarning(shellLog) << "Scheduled preview not installed:" << error.what();
            }
        }
        go(AppRoute::Kind::today);
        setTodayFilter(QStringLiteral("coming"));
        // The first scheduled send decides: its step is looked up by id, and that step's job
        // becomes the selection. The search ends there even when no step matches.
        std::optional<QString> pick;
        for (const HeldSend &held : m_store.heldSends()) {
            if (held.kind() != HeldSend::Kind::scheduled)
                continue;
            for (const Step &step : m_store.steps())
                if (step.id == held.stepID) {
                    pick = step.loopID;
                    break;
                }
            break;
        }
        // With no scheduled send, or none whose step is found, pick is still empty and this clears
        // the selection appear() made.
        setSelected(pick);
    } else if (name == QLatin1String("job") || name == QLatin1String("job-chat") ||
               name == QLatin1String("chat-drop")) {
        setRoute(AppRoute::loop(QStringLiteral("draft0")));
        // True for "job-chat" and "chat-drop", false for plain "job". The timer of 0 ms runs it on
        // the next turn of the event loop, and drops it if the window model is gone by then.
        const bool open = name != QLatin1String("job");
        // After the route change has closed the job chat.
        QTimer::singleShot(0, this, [this, open] { setJobChatOpen(open); });
    } else if (name == QLatin1String("job-composer")) {
        // Looks for the first job that is not done and has no step awaiting approval. When every
        // open job has such a step, "draft0" stays the target.
        QString target = QStringLiteral("draft0");
        // Fetched once, as each job in the loop scans the whole list and begin() and end() must
        // come from the same one.
        const QList<Step> steps = m_store.steps();
        for (const Loop &loop : m_store.loops()) {
            if (loop.state == LoopState::done)
                continue;
            const bool awaiting = std::any_of(steps.begin(), steps.end(),
                                              [&](const Step &s) { return s.loopID == loop.id && s.awaitsApproval(); });
            if (!awaiting) {
                target = loop.id;
                break;
            }
        }
        setRoute(AppRoute::loop(target));
    } else if (name == QLatin1String("voice") || name == QLatin1String("chat")) {
        go(AppRoute::Kind::today);
        // The chat is opened before its demo content goes in, and "voice" adds its own on top of
        // the chat's, so the order of the hooks matters.
        setChatOpen(true);
        callIf(demo.installChatDemo);
        if (name == QLatin1String("voice"))
            callIf(demo.installVoiceDemo);
    } else if (name == QLatin1String("faucet")) {
        setSelected(demo.faucetLoopID);
    } else if (name == QLatin1String("setup")) {
        go(AppRoute::Kind::today);
        // Unlike the "setup-" words, which the constructor turns into a step of the setup flow,
        // plain "setup" shows Today with three sources recorded as failed.
        const QString home = QDir::homePath();
        // The readers' own sentences on this system.
        m_actions.recordSourceFailure(QStringLiteral("calendar"),
                                      home + QStringLiteral("/Library/Calendars/Calendar.sqlitedb: file not found"));
        m_actions.recordSourceFailure(QStringLiteral("imessage"),
                                      home + QStringLiteral("/Library/Messages/chat.db: file not found"));
        m_actions.recordSourceFailure(QStringLiteral("mail"), home + QStringLiteral("/Library/Mail: file not found"));
    } else if (name == QLatin1String("invoice")) {
        setSelected(demo.invoiceLoopID);
    } else if (name == QLatin1String("invoice-loop") || name == QLatin1String("guide")) {
        setRoute(AppRoute::loop(demo.invoiceLoopID));
    } else if (name == QLatin1String("people")) {
        go(AppRoute::Kind::people);
    } else if (name == QLatin1String("person")) {
        setRoute(AppRoute::person(demo.featuredTenantID));
    } else if (name == QLatin1String("project")) {
        setRoute(AppRoute::project(QStringLiteral("pmg")));
    } else if (name == QLatin1String("today")) {
        go(AppRoute::Kind::today);
    } else if (name == QLatin1String("update")) {
        go(AppRoute::Kind::today);
        callIf(demo.installUpdateDemo);
    } else if (name == QLatin1String("routines") || name == QLatin1String("learned") ||
               name == QLatin1String("loops") || name == QLatin1String("settings")) {
        // The result is dereferenced unchecked, so a word added to this branch must also be one
        // kindFromWord knows.
        go(*AppRoute::kindFromWord(name));
    } else if (name == QLatin1String("loop") || name == QLatin1String("run")) {
        setRoute(AppRoute::loop(QStringLiteral("draft0")));
    } else if (name == QLatin1String("palette")) {
        openPalette(QStringLiteral("call ") + demo.featuredTenantFirstName);
    } else if (name == QLatin1String("leak")) {
        setSelected(QStringLiteral("emergency"));
    } else if (!demo.featuredTenantFirstName.isEmpty() && name == demo.featuredTenantFirstName.toLower()) {
        // The name is lowercased but the argument is not, so only an all-lowercase word matches.
        // The isEmpty() test keeps an empty argument from matching a fixture without a name. The
        // fixed words above are compared first and win over an equal name.
        setSelected(QStringLiteral("draft1"));
    } else if (!demo.thirdDraftFirstName.isEmpty() && name == demo.thirdDraftFirstName.toLower()) {
        setSelected(QStringLiteral("draft2"));
    } else if (name == QLatin1String("waiting")) {
        // Sets no route: it counts on the window starting on Today, the initial value of m_route.
        setTodayFilter(QStringLiteral("waiting"));
        setSelected(QStringLiteral("waiting0"));
    } else if (name == QLatin1String("warning")) {
        m_actions.recordSourceFailure(
            QStringLiteral("Mail"),
            QStringLiteral("Mail stopped syncing. Check that Corvick can read the Mail folder."));
    }
}

} // namespace Corvick
