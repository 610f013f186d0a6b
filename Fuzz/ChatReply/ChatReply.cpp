// The model's chat answer is outside input: reading may refuse with CorvickError only, and no
// proposal may stay pending unless it passed every check against the owner's turn and the store.
#include "CorvickCore/Chat/ChatReply.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QByteArray>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace Corvick;

// One small store for the whole run: one job and one business.
Store &store()
{
    // The folder must exist before the store that takes its path. The store is never deleted, so
    // its destructor doesn't run at exit, when the folder is removed.
    static QTemporaryDir folder;
    static Store *made = [] {
        auto *s = new Store(folder.path());
        Loop loop;
        loop.id = QStringLiteral("J1");
        loop.title = QStringLiteral("Leak");
        s->setLoops({loop});
        Project project;
        project.id = QStringLiteral("oak");
        s->editableProjects().projects = {project};
        return s;
    }();
    return *made;
}

const ChatTurn &ownerTurn()
{
    // Built once, so validate() and the later id check see the same turn.
    static const ChatTurn turn = [] {
        ChatTurn t;
        t.role = QStringLiteral("user");
        t.text = QStringLiteral("Please tell Dana I'm coming tomorrow and close the leak job");
        return t;
    }();
    return turn;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ChatReply::Answer answer;
    try {
        answer = ChatReply::read(bytes);
    } catch (const CorvickError &) {
        return 0;
    }
    // Works on the actions in place; the loop below judges the status and note each one is left
    // with.
    ChatReply::validate(answer.actions, store(), ownerTurn());
    for (const ChatAction &action : answer.actions) {
        // Comes before the status branch, so it binds dropped actions too.
        if (action.requestTurnID != ownerTurn().id || action.undoLoop || action.appliedVersion)
            std::abort();
        // A dropped action needs a non-empty note, and is excused from the checks below.
        if (action.status == QLatin1String("dropped")) {
            if (!action.note || action.note->isEmpty())
                std::abort();
            continue;
        }
        if (action.status != QLatin1String("pending") || !ChatReply::types().contains(action.type))
            std::abort();
        for (auto it = action.fields.begin(); it != action.fields.end(); ++it)
            if (!ChatReply::fieldKeys().contains(it.key()))
                std::abort();
        // The store's one job is J1, so a job action aimed at J2 must not stay pending.
        if (ChatReply::needsJob(action.type) && !store().index(action.target))
            std::abort();
        // The quote is trimmed before the search, so " close the leak job " counts as the owner's
        // words, while a quote of spaces alone fails.
        if (Text::isBlank(action.requestQuote) ||
            !Text::containsFolded(ownerTurn().text, Text::trimWhiteSpace(action.requestQuote)))
            std::abort();
    }
    return 0;
}
