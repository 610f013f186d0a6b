// The resolver: fills a job's context frame from its providers in source order, slot by slot under
// one confidence rule, then completes a place owner's addresses, checks a money limit against the
// latest message and collects the people tied to the job's place.
#pragma once

#include "CorvickCore/Context/ContextProvider.hpp"

#include <QList>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace Corvick {

class Resolver
{
public:
    using Providers = QList<std::shared_ptr<ContextProvider>>;

    // Keeps the providers sorted stably by source: memory, systemOfRecord, vault, conversation,
    // provisional; providers of one source keep the order given.
    explicit Resolver(Providers providers);

    [[nodiscard]] const Providers &providers() const { return m_providers; }

    // Asks the providers one at a time. A memory provider's failure or a cancellation
    // (ConnectorKit::Cancelled) ends resolution with that error; any other failure is recorded as
    // "<source> lookup unavailable" and resolution goes on. Start it on the main thread; the
    // resolver may be dropped while it runs (the task holds its own copy of the providers).
    [[nodiscard]] QCoro::Task<ContextFrame> resolve(ResolverInput input) const;

    // Which of two slots a frame keeps: an earlier slot of 0.7 or more stays, a weaker one gives
    // way to an equal or stronger newcomer, and a newcomer below 0 never fills an empty slot.
    template <typename T>
    [[nodiscard]] static std::optional<Slot<T>> choose(const std::optional<Slot<T>> &current,
                                                       const std::optional<Slot<T>> &incoming)
    {
        if (!incoming)
            return current;
        if (!current)
            return incoming->confidence < 0.0 ? std::nullopt : incoming;
        if (current->confidence >= 0.7 || current->confidence > incoming->confidence)
            return current;
        return incoming;
    }

    // Whether the thread's latest inbound text names dollar amounts, all within `threshold`.
    [[nodiscard]] static bool amountsWithin(const QString &text, double threshold);

private:
    Providers m_providers;
};

} // namespace Corvick
