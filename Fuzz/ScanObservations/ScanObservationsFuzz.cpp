// The scan extractor's answer is a model's text: any bytes may come back. The decoder refuses with
// Json::JsonError only, and whatever it keeps cites only messages of the batch it was given.
#include "CorvickCore/Scan/Scan.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QByteArray>
#include <QSet>

#include <cstdint>
#include <cstdlib>

namespace {

QList<Corvick::LedgerMessage> batch()
{
    QList<Corvick::LedgerMessage> messages;
    for (int i = 1; i <= 3; ++i) {
        Corvick::LedgerMessage message;
        message.id = QStringLiteral("m%1").arg(i);
        message.conversationID = QStringLiteral("c%1").arg(i);
        message.at = QDateTime::fromSecsSinceEpoch(1'780'000'000 + i, Qt::UTC);
        message.name = QStringLiteral("Ann");
        message.handle = QStringLiteral("+15550100");
        message.text = QStringLiteral("Estimate for 22 Oak Ave");
        messages.append(message);
    }
    return messages;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QList<Corvick::LedgerMessage> kept = batch();
    static const QList<const Corvick::LedgerMessage *> messages = [] {
        QList<const Corvick::LedgerMessage *> view;
        for (const Corvick::LedgerMessage &message : kept)
            view.append(&message);
        return view;
    }();
    static const QSet<QString> ids{QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")};
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<Corvick::Observation> observations;
    try {
        observations = Corvick::ClaudeScanExtractor::decode(bytes, messages);
    } catch (const Corvick::Json::JsonError &) {
        return 0;
    }
    for (const Corvick::Observation &observation : observations) {
        if (observation.evidence.isEmpty())
            std::abort();
        for (const Corvick::EvidenceRef &ref : observation.evidence)
            if (!ids.contains(ref.messageID) || ref.conversationID != QLatin1Char('c') + ref.messageID.mid(1))
                std::abort();
    }
    return 0;
}
