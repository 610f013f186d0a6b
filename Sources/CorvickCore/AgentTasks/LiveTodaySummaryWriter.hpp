// The Today briefing sentence from the claude tool: the count sentence rewritten as one short
// sentence, with no tools that could send anything.
#pragma once

#include "CorvickCore/Agent/Harness.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Presenters/TodaySummaryWriting.hpp"

#include <QString>

namespace Corvick {

class LiveTodaySummaryWriter final : public TodaySummaryWriting
{
public:
    // The reply's shape, passed to the tool as is.
    static const QString schema;

    // `home` is the data folder (the run works in its "summary-work" folder); `config` finds the
    // tool. `harness` is the real one unless a test stops its children its own way.
    LiveTodaySummaryWriter(QString home, Config config, Harness harness = Harness());

    // The tool's request for the digest.
    [[nodiscard]] Harness::Request request(const TodayDigest &digest) const;
    // Runs the tool once off the main thread; the sentence exactly as given. Throws the harness's
    // error, or CorvickError when the answer holds no string "sentence". A token cancelled before
    // the start runs nothing; one cancelled while the tool runs stops the tool. Either way the write
    // ends with ConnectorKit::Cancelled.
    [[nodiscard]] QCoro::Task<QString> write(TodayDigest digest, ConnectorKit::CancelToken cancel) override;

    QString home;
    Config config;

private:
    Harness m_harness;
};

} // namespace Corvick
