// RecipeRunner: runs the capabilities of one validated recipe against the system's live API —
// steps in order, every page of a step, each request with retries under its own deadline and the
// runner's concurrency limit, the whole call under the capability deadline — and maps the last
// step's items into canonical records.
#pragma once

#include "ConnectorKit/Recipe/Recipe.hpp"
#include "ConnectorKit/Runtime/ExecutionPolicy.hpp"
#include "ConnectorKit/Runtime/RecordMapper.hpp"
#include "ConnectorKit/Runtime/RecordMapping.hpp"
#include "ConnectorKit/Runtime/Services.hpp"
#include "ConnectorKit/Runtime/Transport.hpp"
#include "ConnectorKit/Schema/Canonical.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ConnectorKit {

class RecipeRunner
{
public:
    // Validates the recipe, builds its base URL from `variables` and checks the policy (1-10
    // attempts, finite non-negative delays, positive finite time-outs, concurrency above 0).
    RecipeRunner(Recipe recipe, std::shared_ptr<Transport> transport, std::shared_ptr<SecretProvider> secrets,
                 TextMap variables, RetryPolicy retry, std::shared_ptr<Sleeper> sleeper,
                 std::shared_ptr<ConnectorLog> log, int concurrency, double requestTimeout, double capabilityTimeout);

    [[nodiscard]] const Recipe &recipe() const { return recipe_; }
    [[nodiscard]] ConcurrencyLimiter &limiter() { return *limiter_; }

    QCoro::Task<CapabilityResult<Place>> listPlaces(CancelToken cancel = {});
    // findPlace when the recipe has it, else listPlaces; either way filtered by address matching.
    QCoro::Task<CapabilityResult<Place>> findPlace(QString address, CancelToken cancel = {});
    QCoro::Task<CapabilityResult<Party>> owners(QString placeID, CancelToken cancel = {});
    QCoro::Task<CapabilityResult<Party>> tenants(QString placeID, CancelToken cancel = {});
    QCoro::Task<CapabilityResult<WorkOrder>> openWorkOrders(QString placeID, CancelToken cancel = {});
    QCoro::Task<CapabilityResult<Party>> findParty(std::optional<QString> name, std::optional<QString> email,
                                                   std::optional<QString> phone, CancelToken cancel = {});
    QCoro::Task<CapabilityResult<Party>> vendors(CancelToken cancel = {});

    // One capability call under the capability deadline, mapped to `Record` by the strategy
    // `Mapping` (see RecordMapping).
    template <typename Record, typename Mapping = RecordMapping<Record>>
    QCoro::Task<CapabilityResult<Record>> execute(Capability capability, TextMap input, CancelToken cancel = {});

    // The target of the "next" link of a Link header; none without one. Throws "Invalid Link header".
    static std::optional<QString> nextLink(const QString &header);

private:
    // Takes the items of each page of a capability's last step as they arrive: the step, the
    // page's items, and the values of the steps before it.
    using PageSink = std::function<void(const RecipeStep &, const JSONValue::Array &, const StepValues &)>;
    struct RunOutput
    {
        JSONValue::Array items; // the last step's items, de-duplicated
        StepValues steps;
        const RecipeStep *last = nullptr;
        // Where the duplicates left out of `items` stood among the last step's items, in order.
        std::vector<qsizetype> duplicates;
    };
    // `last`, and the step that `pages` reads across its awaits, point into `recipe_`. They stay
    // valid because the recipe never changes after construction and a caller keeps the runner alive
    // until its run has ended (the providers hold their runners by shared pointer and copy the list
    // before awaiting).
    // `sink`, when given, is handed the pages of the last step unless that step has a filter.
    // `keys`, when it holds one entry per item of the last step, gives each item's id text (the
    // text duplicates are told by), read while mapping, so the items need not be read again; the
    // texts are taken out of it.
    QCoro::Task<RunOutput> run(Capability capability, TextMap input, CancelToken cancel, const PageSink *sink = nullptr,
                               std::vector<std::optional<QString>> *keys = nullptr);
    QCoro::Task<JSONValue::Array> pages(const RecipeStep &step, TextMap input, StepValues previous, CancelToken cancel,
                                        const PageSink *sink = nullptr);
    QCoro::Task<HTTPResponse> fetchWithRetry(GetRequest request, CancelToken cancel);
    // Where a step's next page starts: its number, its cursor, or the link that leads to it.
    struct PagePosition
    {
        qint64 page = 1;
        std::optional<QString> cursor;
        std::optional<ConnectorURL> nextURL;
    };
    // `stepRequest` holds what the step's pages share once the first page has made it.
    RequestBuilder::Prepared pageRequest(const RecipeStep &step, const TextMap &input, const StepValues &previous,
                                         const PagePosition &position,
                                         std::optional<RequestBuilder::Prepared> &stepRequest) const;
    QCoro::Task<HTTPResponse> fetchLimited(GetRequest request, CancelToken cancel);
    // Moves `position` on to the page after the one just read; false when that was the last.
    bool advance(const Pagination &p, const HTTPResponse &response, const JSONValue &body, const GetRequest &request,
                 qsizetype itemCount, qsizetype pageItemCount, PagePosition &position) const;

    Recipe recipe_;
    std::shared_ptr<Transport> transport_;
    std::shared_ptr<SecretProvider> secrets_;
    TextMap variables_;
    RetryPolicy retry_;
    std::shared_ptr<Sleeper> sleeper_;
    std::shared_ptr<ConnectorLog> log_;
    std::unique_ptr<ConcurrencyLimiter> limiter_;
    double requestTimeout_;
    double capabilityTimeout_;
};

template <typename Record, typename Mapping>
QCoro::Task<CapabilityResult<Record>> RecipeRunner::execute(Capability capability, TextMap input, CancelToken cancel)
{
    std::function<QCoro::Task<CapabilityResult<Record>>(CancelToken)> operation =
        [this, capability, input](CancelToken token) -> QCoro::Task<CapabilityResult<Record>> {
        // Parameters of a coroutine lambda live in its frame; the captures would not.
        return [](RecipeRunner *self, Capability cap, TextMap in,
                  CancelToken t) -> QCoro::Task<CapabilityResult<Record>> {
            // The last step's items are mapped page by page as they arrive, while the page is fresh
            // in memory, straight into the call's list: a listing's records are then made before its
            // last transfer (glibc gives memory back to the system once enough lies free above what a
            // call leaves behind, and takes it again page by page in the next call), and the list
            // grows in place. The records stand only when mapping the de-duplicated list afterwards
            // could give nothing else: every item mapped, and the plan the same once the last step's
            // own values are known. Otherwise the list is mapped afterwards, where a failing item
            // throws. The duplicate keys the strategy read while mapping go to the run.
            CapabilityResult<Record> result;
            std::optional<RecordMapper::Plan> early;
            bool mappedEarly = true;
            Mapping mapping;
            const PageSink sink = [&](const RecipeStep &step, const JSONValue::Array &items,
                                      const StepValues &previous) {
                if (!mappedEarly)
                    return;
                try {
                    if (!early) {
                        early = RecordMapper::compile(step.map, self->variables_, in, previous);
                        mapping.start(*early, step);
                    }
                    for (const JSONValue &item : items)
                        mapping.map(item, *early, cap, result.items);
                } catch (const ConnectorError &) {
                    mappedEarly = false;
                    result.items = {};
                    mapping.keys = {};
                }
            };
            RunOutput out = co_await self->run(cap, in, t, &sink, &mapping.keys);
            if (out.items.isEmpty()) {
                result.items = {};
            } else {
                const RecordMapper::Plan plan = RecordMapper::compile(out.last->map, self->variables_, in, out.steps);
                if (mappedEarly && early && RecordMapper::samePaths(*early, plan) &&
                    result.items.size() == out.items.size() + qsizetype(out.duplicates.size())) {
                    // The duplicates' records leave; the others close up behind them.
                    if (!out.duplicates.empty()) {
                        auto duplicate = out.duplicates.cbegin();
                        qsizetype kept = 0;
                        for (qsizetype index = 0; index < result.items.size(); ++index) {
                            if (duplicate != out.duplicates.cend() && *duplicate == index) {
                                ++duplicate;
                                continue;
                            }
                            if (kept != index)
                                result.items[kept] = std::move(result.items[index]);
                            ++kept;
                        }
                        result.items.resize(kept);
                    }
                } else {
                    result.items = {};
                    result.items.reserve(out.items.size());
                    Mapping late;
                    late.start(plan, *out.last);
                    for (const JSONValue &item : std::as_const(out.items))
                        late.map(item, plan, cap, result.items);
                }
            }
            // Every item became a record (a failing one throws), so the raw list is the items,
            // shared rather than copied one by one.
            result.raw = std::move(out.items);
            co_return result;
        }(this, capability, input, std::move(token));
    };
    co_return co_await withDeadline<CapabilityResult<Record>>(capabilityTimeout_, std::move(cancel),
                                                              std::move(operation));
}

} // namespace ConnectorKit
