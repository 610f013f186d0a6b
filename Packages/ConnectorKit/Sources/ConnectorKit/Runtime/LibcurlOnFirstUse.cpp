/*
 * Fills a table of libcurl's functions on first use and gives the same table to later callers.
 * libcurl() reads an atomic pointer without locking and goes to openLibcurl only while it is null;
 * there a mutex lets one thread at a time do the loading. The table is published only after each
 * function was found and the global set-up succeeded, so a failure leaves the pointer null for the
 * next call to try again.
 */
#include "ConnectorKit/Runtime/LibcurlOnFirstUse.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"

#include <QLibrary>
#include <QLoggingCategory>

#include <atomic>
#include <mutex>

namespace ConnectorKit {
namespace {

Q_LOGGING_CATEGORY(libcurlLog, "corvick.http.library", QtInfoMsg)

std::mutex libcurlLoading;
std::atomic<const Libcurl *> libcurlTable{nullptr};

// The cast is unchecked, so `name` must be the function whose type `into` has.
template <typename Function> bool resolveInto(QLibrary &library, Function &into, const char *name)
{
    into = reinterpret_cast<Function>(library.resolve(name));
    return into != nullptr;
}

const Libcurl &openLibcurl()
{
    const std::lock_guard guard(libcurlLoading);
    // A second look: another thread may have finished loading while this one waited for the lock.
    if (const Libcurl *table = libcurlTable.load(std::memory_order_acquire))
        return *table;
    // Never unloaded: connections, handles and libcurl's global state live until the program ends.
    // By the soname, which libcurl's ABI has kept since 2006, from the loader's usual places.
    QLibrary library(QStringLiteral("libcurl.so.4"));
    Libcurl table{};
// Each member of the table from the function of the same name.
#define TAKE(member) resolveInto(library, table.member, "curl_" #member)
    const bool complete =
        TAKE(easy_cleanup) && TAKE(easy_getinfo) && TAKE(easy_init) && TAKE(easy_perform) && TAKE(easy_reset) &&
        TAKE(easy_setopt) && TAKE(easy_strerror) && TAKE(free) && TAKE(multi_add_handle) && TAKE(multi_info_read) &&
        TAKE(multi_init) && TAKE(multi_remove_handle) && TAKE(multi_setopt) && TAKE(multi_socket_action) &&
        TAKE(share_cleanup) && TAKE(share_init) && TAKE(share_setopt) && TAKE(slist_append) && TAKE(slist_free_all) &&
        TAKE(url) && TAKE(url_cleanup) && TAKE(url_dup) && TAKE(url_get) && TAKE(url_set);
#undef TAKE
    decltype(&::curl_global_init) globalInit = nullptr;
    QString why;
    // The chain above stops at the first function not found, so the error string is about that
    // one.
    if (!complete || !resolveInto(library, globalInit, "curl_global_init"))
        why = library.errorString();
    else if (const CURLcode code = globalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK)
        why = QString::fromUtf8(table.easy_strerror(code));
    if (!why.isNull()) {
        qCWarning(libcurlLog).noquote() << "libcurl could not be loaded:" << why;
        throw ConnectorError::invalid(QStringLiteral("The HTTP library could not be loaded: ") + why);
    }
    // Never deleted, because callers keep references to it.
    const auto *kept = new Libcurl(table);
    // Pairs with the acquire loads: a thread that sees the pointer also sees the filled table.
    libcurlTable.store(kept, std::memory_order_release);
    return *kept;
}

} // namespace

const Libcurl &libcurl()
{
    if (const Libcurl *table = libcurlTable.load(std::memory_order_acquire))
        return *table;
    return openLibcurl();
}

} // namespace ConnectorKit
