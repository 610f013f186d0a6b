#include "Corvick/Readers/ScanSources.hpp"

#include "Corvick/Platform/TransportOptions.hpp"
#include "Corvick/Readers/CalendarSource.hpp"
#include "Corvick/Readers/Contacts.hpp"
#include "Corvick/Readers/IMessageSource.hpp"
#include "Corvick/Readers/MailSource.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/OffMain.hpp"
#include "CorvickCore/Vault/Vault.hpp"

#include <QFileInfo>

namespace Corvick {

qint64 numericCursor(const std::optional<QString> &cursor)
{
    if (!cursor || cursor->isEmpty())
        return 0;
    const QString &text = *cursor;
    qsizetype start = (text.front() == u'+' || text.front() == u'-') ? 1 : 0;
    if (start == text.size())
        return 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return 0;
    }
    bool ok = false;
    // QString::toLongLong takes the sign itself and refuses overflow.
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? value : 0;
}

LocalScanSource::LocalScanSource(QString name, Config config, Readers readers)
    : m_name(std::move(name))
    , m_config(std::move(config))
    , m_readers(std::move(readers))
{
    if (!m_readers.quo)
        m_readers.quo = [](const QString &key, const QString &webURL) {
            return std::make_shared<QuoSource>(key, webURL, TransportOptions::program());
        };
    if (!m_readers.clock)
        m_readers.clock = &Clock::system();
}

QList<LocalScanSource> LocalScanSource::enabled(const Config &config, const Readers &readers)
{
    QList<LocalScanSource> sources;
    const std::pair<const char *, bool> switches[] = {
        {"Messages", config.imessage}, {"Quo", config.quo}, {"Mail", config.mail}, {"Calendar", config.calendar}};
    for (const auto &[name, on] : switches) {
        if (on)
            sources.append(LocalScanSource(QString::fromLatin1(name), config, readers));
    }
    return sources;
}

ThreadCtx LocalScanSource::eventThread(const Event &event)
{
    ThreadCtx thread;
    thread.id = event.id;
    thread.source = Source::calendar;
    thread.contact = event.title;
    thread.entries.append(
        Entry{event.start, Entry::Who::them, std::nullopt, event.title + QLatin1Char(' ') + event.notes, false});
    return thread;
}

QCoro::Task<ScanPage> LocalScanSource::collect(QDateTime since, std::optional<QString> cursor)
{
    // Every page has its own name lookup, so nothing one page read is reused by the next.
    auto contacts = std::make_shared<Contacts>(*m_readers.clock);
    if (m_name == u"Messages") {
        QCoro::Task<ScanPage> page = offMain([contacts, since, cursor] {
            const IMessageSource::Result read = IMessageSource::collect(0, since, *contacts, true, cursor);
            return ScanPage{read.threads, read.scanCursor, read.scanDone};
        });
        co_return co_await std::move(page);
    }
    if (m_name == u"Mail") {
        QCoro::Task<ScanPage> page =
            offMain([contacts, since, after = numericCursor(cursor), mine = m_config.myEmails] {
                const MailSource::Result read = MailSource::collect(0, since, contacts.get(), mine, true, after);
                return ScanPage{read.threads, read.scanCursor, read.scanDone};
            });
        co_return co_await std::move(page);
    }
    if (m_name == u"Quo") {
        if (!m_config.quoApiKey || m_config.quoApiKey->isEmpty())
            throw CorvickError(QStringLiteral("Quo key is missing"));
        const std::shared_ptr<QuoSource> client = m_readers.quo(*m_config.quoApiKey, m_config.quoWebURL);
        QCoro::Task<ScanPage> page = client->scanPage(since, cursor, contacts);
        co_return co_await std::move(page);
    }
    if (m_name == u"Calendar") {
        const Clock *clock = m_readers.clock;
        QCoro::Task<QList<ThreadCtx>> read = offMain([since, clock] {
            QList<ThreadCtx> threads;
            for (const Event &event : CalendarSource::upcoming(0, since, *clock))
                threads.append(eventThread(event));
            return threads;
        });
        ScanPage page;
        page.threads = co_await std::move(read);
        page.done = true;
        co_return page;
    }
    co_return ScanPage{{}, std::nullopt, true};
}

VaultScanSource::VaultScanSource(std::shared_ptr<VaultConnector> connector)
    : m_connector(std::move(connector))
{
}

QCoro::Task<ScanPage> VaultScanSource::collect(QDateTime, std::optional<QString> cursor)
{
    const qint64 after = numericCursor(cursor);
    QCoro::Task<ScanPage> page = offMain([connector = m_connector, after] {
        ScanPage page;
        const QList<VaultKit::Passage> passages = connector->index().scanPassages(after, pageSize);
        if (passages.isEmpty()) {
            page.done = true;
            return page;
        }
        for (const VaultKit::Passage &passage : passages) {
            // The note may have moved or gone since it was indexed.
            const QFileInfo file(passage.path);
            const QDateTime modified = file.exists() ? file.lastModified().toUTC() : QDateTime();
            if (!modified.isValid())
                continue;
            ThreadCtx thread;
            thread.id = QStringLiteral("vault:") + QString::number(passage.id) + QLatin1Char(':') + passage.path;
            thread.source = Source::mail;
            thread.contact = passage.title;
            thread.entries.append(Entry{modified, Entry::Who::them, std::nullopt, passage.text, false});
            page.threads.append(std::move(thread));
        }
        page.cursor = QString::number(passages.last().id);
        page.done = passages.size() < pageSize;
        return page;
    });
    co_return co_await std::move(page);
}

} // namespace Corvick
