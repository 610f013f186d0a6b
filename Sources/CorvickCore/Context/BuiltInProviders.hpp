// The three providers built into every resolution: what the owner approved (memory facts and
// the project index), what the conversation itself says, and what the history scan found but
// the owner has not reviewed (always provisional, never above 0.4).
#pragma once

#include "CorvickCore/Context/ContextProvider.hpp"
#include "CorvickCore/Domain/Observation.hpp"

#include <QList>

namespace Corvick {

class MemoryProvider : public ContextProvider
{
public:
    explicit MemoryProvider(SlotSource source = SlotSource::memory)
        : m_source(source)
    {
    }
    [[nodiscard]] SlotSource source() const override { return m_source; }
    // Fails with the decoder's error when the first fact of a slot does not read as its type.
    QCoro::Task<ContextFrame> lookup(ResolverInput input, ContextFrame partial) override;
    // The same without suspending.
    [[nodiscard]] ContextFrame frameFor(const ResolverInput &input) const;

private:
    SlotSource m_source;
};

class ConversationProvider : public ContextProvider
{
public:
    explicit ConversationProvider(SlotSource source = SlotSource::conversation)
        : m_source(source)
    {
    }
    [[nodiscard]] SlotSource source() const override { return m_source; }
    QCoro::Task<ContextFrame> lookup(ResolverInput input, ContextFrame partial) override;
    [[nodiscard]] ContextFrame frameFor(const ResolverInput &input) const;

private:
    SlotSource m_source;
};

class ProvisionalProvider : public ContextProvider
{
public:
    // Scan observations to turn into slots.
    explicit ProvisionalProvider(QList<Observation> observations)
        : candidates(std::move(observations))
    {
    }
    // A frame of already-known unreviewed values, passed through as provisional.
    explicit ProvisionalProvider(ContextFrame frame)
        : observations(std::move(frame))
    {
    }

    [[nodiscard]] SlotSource source() const override { return SlotSource::provisional; }
    QCoro::Task<ContextFrame> lookup(ResolverInput input, ContextFrame partial) override;
    [[nodiscard]] ContextFrame frameFor(const ResolverInput &input) const;

    QList<Observation> candidates;
    ContextFrame observations;
};

// Whether a scan observation concerns the input: not when it names another project than the
// subject's; by its place address when it has one (found in the transcript or the subject's
// label, ignoring case); otherwise by its project or by one of its addresses being the thread's.
[[nodiscard]] bool relevant(const Observation &observation, const ResolverInput &input);

} // namespace Corvick
