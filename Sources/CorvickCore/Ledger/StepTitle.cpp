// Step titles. Channel and status words compare exactly: "Slack" is not "slack".
#include "CorvickCore/Ledger/StepTitle.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"

namespace Corvick::StepPresentation {

QString title(const Step &step)
{
    if (step.title)
        return *step.title;
    if (step.kind == StepKind::draft && StepLifecycle::status(step) != StepStatus::later) {
        const ChannelTraits &channel = traits(namedAs(step.channel));
        if (channel.answeredInItsApp)
            return QStringLiteral("Reply in ") + QString::fromUtf16(channel.appName);
        const QString word = QString::fromUtf16(channel.draftWord);
        return step.to.isEmpty() ? word + QStringLiteral(" draft") : word + QLatin1Char(' ') + step.to;
    }
    // An attachment question keeps its conversation's id in `subject`: a key, never words for
    // the owner. Its own question says what it asks.
    if (step.kind == StepKind::question && step.id.startsWith(QLatin1String("attach:")))
        return step.body;
    if (!step.subject.isEmpty())
        return step.subject;
    switch (step.kind) {
    case StepKind::draft:
        return QStringLiteral("Draft");
    case StepKind::result:
        return QStringLiteral("Result");
    case StepKind::question:
        return QStringLiteral("Question");
    case StepKind::wait:
        return QStringLiteral("Wait");
    }
    return QStringLiteral("Draft");
}

} // namespace Corvick::StepPresentation
