// The one-time import of the earlier design's flags.json and state.json into an empty database.
#include "CorvickCore/Legacy/Legacy.hpp"
#include "CorvickCore/Legacy/LegacyMapper.hpp"
#include "CorvickCore/Persistence/AtomicFile.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QFile>

namespace Corvick {

void Store::importLegacyJSON()
{
    if (!m_db || m_readOnly)
        return;
    const QString flagsPath = filePath(QStringLiteral("flags.json"));
    const QString statePath = filePath(QStringLiteral("state.json"));
    const bool hasFlags = QFile::exists(flagsPath);
    const bool hasState = QFile::exists(statePath);
    if (!hasFlags && !hasState)
        return;

    QList<Legacy::Flag> flags;
    if (hasFlags) {
        try {
            flags = Legacy::decodeFlags(AtomicFile::read(flagsPath));
        } catch (const std::exception &) {
            block(QStringLiteral(
                "flags.json couldn't be read, so it wasn't migrated. Nothing will be saved until it's fixed."));
            return;
        }
    }
    const auto readState = [&statePath]() { return Cursors::fromJson(Json::parseObject(AtomicFile::read(statePath))); };
    if (hasState) {
        try {
            (void)readState();
        } catch (const std::exception &) {
            block(QStringLiteral(
                "state.json couldn't be read, so it wasn't migrated. Nothing will be saved until it's fixed."));
            return;
        }
    }

    if (!m_loops.isEmpty() || !m_steps.isEmpty() || m_state.initialized) {
        log(QStringLiteral("legacy JSON present but corvick.db already has data; left the JSON files alone"));
        return;
    }

    LegacyMapper::Mapped mapped = LegacyMapper::map(flags, {}, {}, true);
    // Repeated identifiers would otherwise make every start fail the same way; the first record
    // of each identifier is imported and the others are named in the log.
    for (const QString &skipped : mapped.skippedDuplicates)
        log(QStringLiteral("legacy import skipped duplicate ") + skipped);
    setLoops(std::move(mapped.loops));
    setSteps(std::move(mapped.steps));
    setConversations(std::move(mapped.conversations));
    setEndpoints(std::move(mapped.endpoints));
    try {
        m_state = readState();
    } catch (const std::exception &) {
        // Read a moment ago; a file that changed or went away since keeps the cursors as they are.
    }

    if (!save())
        return;
    // QFile::rename refuses an existing target, so a leftover *.migrated is never overwritten;
    // the file then stays under its name.
    for (const QString &path : {flagsPath, statePath}) {
        if (QFile::exists(path))
            QFile::rename(path, path + QStringLiteral(".migrated"));
    }
    log(QStringLiteral("migrated %1 loops and %2 proposals from JSON into corvick.db")
            .arg(flags.size())
            .arg(m_steps.size()));
}

} // namespace Corvick
