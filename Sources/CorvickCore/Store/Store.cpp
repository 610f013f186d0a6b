// The store object: read-only state, the last error, the log and the demo-data test.
#include "CorvickCore/Store/Store.hpp"

#include "CorvickCore/Persistence/ConfigFile.hpp"
#include "CorvickCore/Persistence/DataFolder.hpp"
#include "CorvickCore/Persistence/DemoMarker.hpp"
#include "CorvickCore/Persistence/WalCheckpointer.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "Foundation/BoundedFile.hpp"

#include <QFile>
#include <QJsonObject>

#include <utility>

namespace Corvick {

Store::Store(std::optional<QString> home, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
    // The conversation index is derived from the list: any change drops it. The people index is
    // brought up to date on its next read; the open jobs it links go when the jobs change.
    connect(this, &Store::conversationsChanged, this, [this] {
        m_conversationIndex.reset();
        m_peopleHeld.listsChanged = true;
        if (!m_observing)
            m_draftsByConversation.reset();
    });
    connect(this, &Store::endpointsChanged, this, [this] {
        m_endpointLookup.reset();
        m_peopleHeld.listsChanged = true;
    });
    // The open jobs stay through an edit or append of one job, which the next read links again;
    // past a few hundred such jobs linking them all again is as quick.
    connect(this, &Store::loopsChanged, this, [this] {
        const std::optional<qsizetype> edited = std::exchange(m_loopEdited, std::nullopt);
        if (edited && m_peopleHeld.openJobs && m_peopleHeld.jobsEdited.size() < 256) {
            m_peopleHeld.jobsEdited.append(*edited);
        } else {
            m_peopleHeld.openJobs.reset();
            m_peopleHeld.jobsEdited.clear();
        }
    });
    connect(this, &Store::stepsChanged, this, [this] { m_draftsByConversation.reset(); });
    open(home);
}

Store::~Store()
{
    // A save under way ends and is accounted for first; nothing listens any more.
    blockSignals(true);
    settleSave();
    // A checkpoint under way ends first; the last connection to close then empties the log.
    m_checkpointer.reset();
    m_db.reset();
    DataFolder::unlock(m_lockFD);
}

void Store::setLastError(std::optional<QString> value)
{
    beforeChange();
    m_lastError = std::move(value);
    Q_EMIT lastErrorChanged();
}

void Store::block(const QString &reason)
{
    m_readOnly = true;
    if (!m_readOnlyReason)
        m_readOnlyReason = reason;
    setLastError(m_readOnlyReason);
}

void Store::log(const QString &text) const
{
    if (m_folderRefused)
        return;
    // Text from outside (a tool's error output, a message) can't reach a terminal that shows the
    // log as commands: its control characters are written visibly.
    const QByteArray line = QByteArray("[") + m_clock.now().toUTC().toString(Qt::ISODate).toUtf8() + "] " +
                            Text::visibleControls(text, Text::Lines::keep).toUtf8() + "\n";
    DataFolder::append(filePath(QStringLiteral("corvick.log")), line);
}

Config Store::config()
{
    if (m_folderRefused)
        return Config();
    ConfigReading reading = Config::readFile(filePath(ConfigFile::name));
    const bool changed = reading.error != m_lastConfigError || reading.warning != m_lastConfigWarning;
    m_lastConfigError = reading.error;
    m_lastConfigWarning = reading.warning;
    if ((reading.error || reading.warning) && changed) {
        const QString text = *configProblem();
        setLastError(text);
        log(text);
    }
    return std::move(reading.config);
}

std::optional<QString> Store::configProblem() const
{
    if (m_lastConfigError)
        return filePath(ConfigFile::name) +
               QStringLiteral(" couldn't be used, so the default settings apply and the file is left as it is: ") +
               Text::visibleControls(*m_lastConfigError);
    if (m_lastConfigWarning)
        return filePath(ConfigFile::name) + QStringLiteral(": ") + Text::visibleControls(*m_lastConfigWarning) +
               QStringLiteral(". The file is left as it is.");
    return std::nullopt;
}

namespace {
template <typename T> std::optional<qsizetype> firstWithId(const QList<T> &records, const QString &id)
{
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records[i].id == id)
            return i;
    }
    return std::nullopt;
}
} // namespace

bool Store::hasOpenUnknownAttempt(const QList<SendAttempt> &attempts, const Step &step)
{
    return std::any_of(attempts.cbegin(), attempts.cend(), [&](const SendAttempt &attempt) {
        return attempt.stepID == step.id && attempt.revision == step.revision &&
               attempt.outcome == SendOutcome::unknown && !attempt.reconciledAt;
    });
}

std::optional<qsizetype> Store::runIndex(const QString &runID) const
{
    return firstWithId(m_runs, runID);
}

bool Store::isDemoData()
{
    if (!m_isDemoData && m_folderRefused)
        m_isDemoData = false;
    if (!m_isDemoData) {
        const DemoMarker::Reading marker = DemoMarker::inspect(m_home);
        m_isDemoData = marker.demo;
        if (marker.problem) {
            log(*marker.problem);
            setLastError(marker.problem);
        }
    }
    return *m_isDemoData;
}

} // namespace Corvick
