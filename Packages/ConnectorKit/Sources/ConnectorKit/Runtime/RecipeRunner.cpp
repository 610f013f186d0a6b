/*
 * Runs a recipe's capabilities. run goes through the steps in order and keeps each step's items
 * under its id for the later ones. For each step pages loops over the requests: pageRequest
 * prepares one, fetchLimited holds a slot around it, fetchWithRetry sends it, and advance reads
 * the answer and either moves the PagePosition or ends the loop. A repeated URL or too many pages
 * throws rather than giving a partial list. The public queries pick a capability and its input,
 * and the two searches filter once more what comes back.
 */
#include "ConnectorKit/Runtime/RecipeRunner.hpp"

#include "ConnectorKit/Runtime/PartyMapping.hpp"

#include "ConnectorKit/Address/AddressMatcher.hpp"
#include "ConnectorKit/JSON/JSONPath.hpp"
#include "ConnectorKit/Validation/RecipeValidator.hpp"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ConnectorKit {

namespace {
// Being noreturn, it can end a path that has no value to return, as in the last line of
// fetchWithRetry.
[[noreturn]] void fail(const QString &message)
{
    throw ConnectorError::invalid(message);
}

// One level flattened: an array gives its elements, null nothing, anything else itself. A list
// with neither (the usual page of records) is handed back as it is rather than copied.
JSONValue::Array flatten(JSONValue::Array values)
{
    if (std::none_of(values.cbegin(), values.cend(), [](const JSONValue &v) { return v.isArray() || v.isNull(); }))
        return values;
    // Only one level opens: [[1, 2], null, [[3]]] becomes [1, 2, [3]].
    JSONValue::Array out;
    out.reserve(values.size());
    for (const JSONValue &v : values) {
        if (v.isArray())
            out.append(v.toArray());
        else if (!v.isNull())
            out.append(v);
    }
    return out;
}

// The items of every page in one list, made at its full size: a list grown page by page is copied
// whole at each growth.
JSONValue::Array joined(std::vector<JSONValue::Array> &pages, qsizetype count)
{
    // The pages are moved from here and below, so the caller must be done with them.
    if (pages.size() == 1)
        return std::move(pages.front());
    JSONValue::Array out;
    out.reserve(count);
    for (JSONValue::Array &page : pages)
        out.append(std::move(page));
    return out;
}

// A decimal integer as the paging headers carry it: optional sign, ASCII digits, within 64 bits.
std::optional<qint64> strictInteger(const std::optional<QString> &text)
{
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    // The pattern comes before the conversion because toLongLong would also take blanks around the
    // number.
    if (!text || !re.match(*text).hasMatch())
        return std::nullopt;
    bool ok = false;
    // `ok` is false beyond 64 bits, so a value such as 99999999999999999999 gives none rather than
    // a wrong number.
    const qint64 value = text->toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// (GCC 12 miscompiles QStringLiteral inside a braced argument of a co_await.)
TextMap inputOf(const char *key, const QString &value)
{
    TextMap input;
    input.insert(QString::fromLatin1(key), value);
    return input;
}

} // namespace

// Named, not in the anonymous namespace: a run's coroutine frame holds one.
namespace RecipeRunnerFile {

// The id texts met so far in one listing, in a table sized for the listing up front: two slots
// per item, open addressing. The texts are mostly shared with the items, so adding one seldom
// allocates.
class IdSet
{
public:
    // The capacity is a power of two so that a mask can stand in for a modulo, and at least twice
    // the count so that a probe always meets a free slot: 100 items need 200 and get 256. No more
    // than `count` texts may be inserted.
    explicit IdSet(qsizetype count)
    {
        size_t capacity = 16;
        while (capacity < size_t(count) * 2)
            capacity *= 2;
        // A count of 0 makes no slots, and insert must then not be called, as it would have
        // nothing to probe.
        slots_.assign(count > 0 ? capacity : 0, -1);
        texts_.reserve(size_t(count));
    }
    // False when `text` was met before.
    bool insert(QString text)
    {
        const size_t mask = slots_.size() - 1;
        // Starts at the slot the hash picks and steps on by one, wrapping at the end, until it
        // meets the text or a free slot.
        for (size_t at = qHash(text) & mask;; at = (at + 1) & mask) {
            const qint32 slot = slots_[at];
            if (slot < 0) {
                slots_[at] = qint32(texts_.size());
                texts_.push_back(std::move(text));
                return true;
            }
            // Different texts can land on the same slot, so the text itself is compared, not just
            // the hash.
            if (texts_[size_t(slot)] == text)
                return false;
        }
    }

private:
    // Each slot is an index into texts_, or -1 while free.
    std::vector<qint32> slots_;
    std::vector<QString> texts_;
};

} // namespace RecipeRunnerFile

// Checks everything before the object exists, so the other methods can rely on a validated recipe
// and a usable policy.
RecipeRunner::RecipeRunner(Recipe recipe, std::shared_ptr<Transport> transport, std::shared_ptr<SecretProvider> secrets,
                           TextMap variables, RetryPolicy retry, std::shared_ptr<Sleeper> sleeper,
                           std::shared_ptr<ConnectorLog> log, int concurrency, double requestTimeout,
                           double capabilityTimeout)
    : recipe_(std::move(recipe))
    , transport_(std::move(transport))
    , secrets_(std::move(secrets))
    , variables_(std::move(variables))
    , retry_(retry)
    , sleeper_(std::move(sleeper))
    , log_(std::move(log))
    , requestTimeout_(requestTimeout)
    , capabilityTimeout_(capabilityTimeout)
{
    RecipeValidator::validate(recipe_);
    // The result is not kept; the call is made so that an exception from it stops the construction
    // instead of the first request.
    RequestBuilder::baseURL(recipe_, variables_);
    // Infinity passes a plain "greater than 0" test, so finiteness is asked for as well.
    const auto positive = [](double d) { return std::isfinite(d) && d > 0; };
    if (!retry_.isValid() || !positive(requestTimeout_) || !positive(capabilityTimeout_) || concurrency <= 0)
        fail(QStringLiteral("Invalid execution policy"));
    // Made after the check above, as with a limit of 0 each acquire would wait for a slot nobody
    // holds.
    limiter_ = std::make_unique<ConcurrencyLimiter>(concurrency);
}

// Time-outs, 429 and 5xx are tried again while attempts remain; other failures end the call at
// once. With maxAttempts 3 that is at most three requests and two waits.
QCoro::Task<HTTPResponse> RecipeRunner::fetchWithRetry(GetRequest request, CancelToken cancel)
{
    for (int attempt = 0; attempt < retry_.maxAttempts; ++attempt) {
        cancel.throwIfCancelled();
        // Spares building the description when the log would not keep it.
        if (log_->keepsLines())
            log_->record(request.description());
        std::optional<HTTPResponse> response;
        bool timedOut = false;
        try {
            // Captures a copy of the request, since a later attempt needs it again.
            std::function<QCoro::Task<HTTPResponse>(CancelToken)> send = [this, request](CancelToken token) {
                return transport_->get(request, std::move(token));
            };
            response = co_await withDeadline<HTTPResponse>(request.timeout, cancel, std::move(send));
        } catch (const Cancelled &) {
            // Caught ahead of the general handlers, so a cancellation reaches the caller as itself
            // and not as a transport failure.
            throw;
        } catch (const ConnectorError &error) {
            // Only a time-out goes on to a retry; other errors are replaced by one fixed message.
            if (error.kind() != ConnectorError::Kind::Timeout)
                fail(QStringLiteral("GET transport failed"));
            // Only noted here, because a coroutine cannot co_await inside a catch block; the wait
            // follows below.
            timedOut = true;
        } catch (const std::exception &) {
            fail(QStringLiteral("GET transport failed"));
        }
        // attempt counts from 0: with maxAttempts 3, attempt 2 gives 3 < 3, so it is the last.
        const bool more = attempt + 1 < retry_.maxAttempts;
        if (timedOut) {
            if (!more)
                throw ConnectorError::timeout();
            // There is no response to take a Retry-After from, so the delay is the exponential
            // one.
            co_await sleeper_->sleep(retry_.delay(attempt, std::nullopt), cancel);
            continue;
        }
        const int status = response->status;
        if (status >= 200 && status <= 299)
            co_return std::move(*response);
        // On the last attempt a 429 or 5xx falls through to the throw below and the caller gets
        // its status.
        if ((status == 429 || (status >= 500 && status <= 599)) && more) {
            log_->record(QStringLiteral("Retrying HTTP %1").arg(status));
            // A usable Retry-After takes the place of the exponential delay, up to maxDelay.
            co_await sleeper_->sleep(retry_.delay(attempt, response->header(QStringLiteral("Retry-After"))), cancel);
            continue;
        }
        throw ConnectorError::http(status);
    }
    // Not reached with the checked policy: each round returns, throws, or continues only when
    // another attempt is left.
    fail(QStringLiteral("Retry limit reached"));
}

// Gives the target of the first entry whose rel includes "next": the header </items?page=2>;
// rel="next" gives "/items?page=2". None when no entry has it.
std::optional<QString> RecipeRunner::nextLink(const QString &header)
{
    for (const QString &piece : header.split(QLatin1Char(','))) {
        const QStringList parts = piece.split(QLatin1Char(';'));
        if (parts.size() < 2)
            continue;
        bool isNext = false;
        for (qsizetype i = 1; i < parts.size() && !isNext; ++i) {
            const QString part = trimSpacesAndTabs(parts[i]);
            if (!part.startsWith(QLatin1String("rel=")))
                continue;
            QString relation = part.mid(4);
            relation.remove(QLatin1Char('"'));
            // One rel can hold several words, as in "prev next", so it is split at blanks and a
            // whole word must match.
            isNext = relation.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(QStringLiteral("next"));
        }
        if (!isNext)
            continue;
        const QString target = trimSpacesAndTabs(parts[0]);
        // A next entry without angle brackets fails, since treating it as no link would end the
        // listing early without a word.
        if (!target.startsWith(QLatin1Char('<')) || !target.endsWith(QLatin1Char('>')) || target.size() < 2)
            fail(QStringLiteral("Invalid Link header"));
        return target.mid(1, target.size() - 2);
    }
    return std::nullopt;
}

// Builds the request for the current position. `stepRequest` is the caller's cache: filled on the
// first call that has no next link, and copied by later ones.
RequestBuilder::Prepared RecipeRunner::pageRequest(const RecipeStep &step, const TextMap &input,
                                                   const StepValues &previous, const PagePosition &position,
                                                   std::optional<RequestBuilder::Prepared> &stepRequest) const
{
    const Pagination &p = step.pagination;
    TextMap query;
    // These two styles need pageParam, sizeParam and size to be set; the names and the size are
    // read without a test.
    if (p.style == Pagination::Style::headers || p.style == Pagination::Style::pageParam) {
        query.insert(*p.pageParam, QString::number(position.page));
        query.insert(*p.sizeParam, QString::number(*p.size));
    }
    // The first page has no cursor yet, so it goes out without the parameter.
    if (position.cursor)
        query.insert(*p.cursorParam, *position.cursor);
    // A next link replaces the whole target, so this request is prepared from it and the cached
    // one is not used.
    if (position.nextURL)
        return RequestBuilder::prepare(recipe_, step, variables_, input, previous, query, position.nextURL);
    if (!stepRequest)
        stepRequest = RequestBuilder::prepare(recipe_, step, variables_, input, previous, {}, std::nullopt);
    // A copy, so that one page's paging parameters do not stay in the cached request.
    RequestBuilder::Prepared prepared = *stepRequest;
    for (auto it = query.cbegin(); it != query.cend(); ++it)
        prepared.parameters.insert(it.key(), it.value());
    return prepared;
}

// The slot is held for all the attempts and the waits between them, not for one request at a time.
QCoro::Task<HTTPResponse> RecipeRunner::fetchLimited(GetRequest request, CancelToken cancel)
{
    // Outside the try block: when acquire throws, no slot was given and none may be released.
    co_await limiter_->acquire(cancel);
    std::optional<HTTPResponse> response;
    try {
        response = co_await fetchWithRetry(std::move(request), cancel);
    } catch (...) {
        // release must happen exactly once per slot, so the failing way does it here and the
        // successful one after the block.
        limiter_->release();
        throw;
    }
    limiter_->release();
    co_return std::move(*response);
}

// True when another page should be fetched, with `position` already moved to it. itemCount covers
// the pages so far including this one, pageItemCount only this one.
bool RecipeRunner::advance(const Pagination &p, const HTTPResponse &response, const JSONValue &body,
                           const GetRequest &request, qsizetype itemCount, qsizetype pageItemCount,
                           PagePosition &position) const
{
    switch (p.style) {
    case Pagination::Style::none:
        return false;
    case Pagination::Style::headers: {
        // The total is read anew from each response, so a page without it fails even when earlier
        // ones had it.
        const auto total = strictInteger(response.header(*p.totalHeader));
        if (!total || *total < 0)
            fail(QStringLiteral("Missing pagination total"));
        if (p.pageHeader) {
            const auto current = strictInteger(response.header(*p.pageHeader));
            // A missing or different page number means the server did not answer for the page
            // asked, and its items could repeat or skip some.
            if (!current || *current != position.page)
                fail(QStringLiteral("Unexpected pagination page"));
        }
        // With a total of 45 and pages of 20 the count goes 20, 40, 45, and the third page ends
        // the listing.
        if (itemCount >= *total)
            return false;
        // An empty page adds nothing to the count, so going on would only ask for more pages until
        // the limit.
        if (pageItemCount == 0)
            fail(QStringLiteral("Empty page before total"));
        ++position.page;
        return true;
    }
    case Pagination::Style::pageParam:
        // A page that is not full is the last. When the items divide evenly, one more request is
        // made and its empty page ends the loop.
        if (pageItemCount < *p.size)
            return false;
        ++position.page;
        return true;
    case Pagination::Style::cursor: {
        const JSONValue::Array found = JSONPath(*p.nextPath).values(body);
        // Only the first value found counts; finding none clears the cursor, which ends the
        // listing below.
        position.cursor = found.isEmpty() ? std::nullopt : found.first().text();
        const std::optional<QString> &cursor = position.cursor;
        // A cursor is sent as a parameter value, so one that looks like an address is refused.
        if (cursor && (cursor->contains(QLatin1String("://")) || cursor->startsWith(QLatin1String("//"))))
            fail(QStringLiteral("URL cursor forbidden"));
        return cursor && !cursor->isEmpty();
    }
    case Pagination::Style::linkHeader: {
        const auto header = response.header(QStringLiteral("Link"));
        if (!header)
            return false;
        const auto link = nextLink(*header);
        if (!link)
            return false;
        // Relative links are resolved against the URL of the page just fetched, and non-ASCII
        // characters are escaped before libcurl reads them.
        const auto resolved = request.url.resolve(escapeNonAscii(*link));
        if (!resolved)
            fail(QStringLiteral("Invalid next link"));
        // Comes before the position is set, so a link that makes pin throw is never requested.
        RequestBuilder::pin(*resolved, RequestBuilder::baseURL(recipe_, variables_));
        position.nextURL = *resolved;
        return true;
    }
    }
    return false;
}

// Fetches one step's pages one after another and returns their items as one list. `step` and
// `sink` are not copied, so they must outlive the coroutine; run passes a step that lives in
// recipe_.
QCoro::Task<JSONValue::Array> RecipeRunner::pages(const RecipeStep &step, TextMap input, StepValues previous,
                                                  CancelToken cancel, const PageSink *sink)
{
    const Pagination &p = step.pagination;
    std::vector<JSONValue::Array> pageLists;
    qsizetype itemCount = 0;
    QSet<QString> seen;
    PagePosition position;
    // Pages are counted from 1 unless the recipe gives another start.
    position.page = p.start.value_or(1);
    // What the step's requests share: everything but the paging parameters (and the whole target
    // once a next link leads), and the items path. Both depend only on the step, the variables,
    // the input and the earlier steps, which stay the same across the pages, so they are made for
    // the first page (where they would fail) and reused.
    std::optional<RequestBuilder::Prepared> stepRequest;
    std::optional<JSONPath> itemsPath;
    for (qint64 index = 0; index < p.maxPages; ++index) {
        cancel.throwIfCancelled();
        RequestBuilder::Prepared prepared = pageRequest(step, input, previous, position, stepRequest);
        // Read again for each page rather than kept from the first one.
        const RequestBuilder::Secrets secretValues = co_await RequestBuilder::readSecrets(recipe_.auth, secrets_.get());
        const GetRequest request = RequestBuilder::finish(recipe_, std::move(prepared), secretValues, requestTimeout_);
        const QString urlText = request.url.text();
        // A server that repeats a cursor or a next link would lead back to a URL already fetched,
        // and this stops the round.
        if (seen.contains(urlText))
            fail(QStringLiteral("Pagination loop"));
        seen.insert(urlText);

        const HTTPResponse response = co_await fetchLimited(request, cancel);

        JSONValue body;
        try {
            body = JSONValue::parse(response.body);
        } catch (const ConnectorError &) {
            // The parser's own message is replaced by a fixed one.
            fail(QStringLiteral("Response is not JSON"));
        }
        if (!itemsPath)
            itemsPath.emplace(Template::render(step.items, variables_, input, previous, false, true));
        JSONValue::Array pageItems = flatten(itemsPath->values(body));
        const qsizetype pageItemCount = pageItems.size();
        // Called page by page, before the list is moved away below and before advance, so the sink
        // may have seen items of a listing that later fails.
        if (sink)
            (*sink)(step, pageItems, previous);
        itemCount += pageItemCount;
        pageLists.push_back(std::move(pageItems));

        if (!advance(p, response, body, request, itemCount, pageItemCount, position))
            co_return joined(pageLists, itemCount);
        // Reached only when advance wants another page: with maxPages 3, a third page (index 2)
        // that is not the last fails the listing.
        if (index == p.maxPages - 1)
            fail(QStringLiteral("Pagination limit reached; results incomplete"));
    }
    co_return joined(pageLists, itemCount);
}

// Runs the capability's steps and removes duplicates from the last one's items. `keys`, when
// given, may hold one id text per item, which saves reading the items again.
QCoro::Task<RecipeRunner::RunOutput> RecipeRunner::run(Capability capability, TextMap input, CancelToken cancel,
                                                       const PageSink *sink, std::vector<std::optional<QString>> *keys)
{
    const auto found = recipe_.capabilities.find(toWord(capability));
    if (found == recipe_.capabilities.end())
        fail(QStringLiteral("Capability unavailable: ") + toWord(capability));
    const CapabilityRecipe &capabilityRecipe = found->second;
    RunOutput out;
    // Needs at least one step. The pointer leads into recipe_, so the output must not outlive the
    // runner.
    out.last = &capabilityRecipe.steps.last();
    JSONValue::Array items;
    for (const RecipeStep &step : capabilityRecipe.steps) {
        cancel.throwIfCancelled();
        // Only the last step's items are the result, and with a filter they are not known until
        // every page is in, so such a step does not stream.
        const bool streamed = &step == out.last && !step.filter;
        items = co_await pages(step, input, out.steps, cancel, streamed ? sink : nullptr);
        if (step.filter) {
            const JSONPath filter(Template::render(*step.filter, variables_, input, out.steps, false, true));
            // The filter path is applied to the whole list as one array, not item by item.
            items = flatten(filter.values(JSONValue::array(items)));
        }
        out.steps.insert(step.id, JSONValue::array(items));
        // A step without items ends the run with an empty result, and the steps after it send no
        // requests.
        if (items.isEmpty())
            co_return RunOutput{{}, out.steps, out.last, {}};
    }
    // Duplicates by id text (exact digits, so large ids stay apart); items without one all stay.
    std::optional<JSONPath> idPath;
    const auto idMapping = out.last->map.find(QStringLiteral("id"));
    if (idMapping != out.last->map.end()) {
        try {
            // An id path that does not parse leaves idPath empty, and the items are then all kept.
            idPath.emplace(idMapping->second.path);
        } catch (const ConnectorError &) {
        }
    }
    RecipeRunnerFile::IdSet ids(idPath ? items.size() : 0);
    // Positions in the unfiltered list, filled in rising order, which the copying loop below
    // depends on.
    std::vector<qsizetype> &duplicates = out.duplicates;
    // The steps hold this list too: iterating it as const keeps it from being copied.
    const bool keysGiven = keys && keys->size() == size_t(items.size());
    for (qsizetype i = 0; idPath && i < items.size(); ++i) {
        std::optional<QString> id;
        if (keysGiven) {
            // Moved out, so the caller's key texts are spent after the run.
            id = std::move((*keys)[size_t(i)]);
        } else if (idPath->isSingle()) {
            if (const JSONValue *value = idPath->single(items.at(i)))
                id = value->text();
        } else {
            const auto values = idPath->values(items.at(i));
            if (!values.isEmpty())
                id = values.first().text();
        }
        // The first item with an id stays and later ones are marked: ids 7, 8, 7 give the
        // duplicates {2}.
        if (id && !ids.insert(std::move(*id)))
            duplicates.push_back(i);
    }
    // Without duplicates the list is shared with the steps as it is, not copied item by item.
    if (duplicates.empty()) {
        out.items = std::move(items);
        co_return out;
    }
    out.items.reserve(items.size() - qsizetype(duplicates.size()));
    // The positions rise, so one pass with a single iterator is enough to skip them.
    auto duplicate = duplicates.cbegin();
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (duplicate != duplicates.cend() && *duplicate == i)
            ++duplicate;
        else
            out.items.append(items.at(i));
    }
    co_return out;
}

QCoro::Task<CapabilityResult<Place>> RecipeRunner::listPlaces(CancelToken cancel)
{
    co_return co_await execute<Place>(Capability::listPlaces, {}, std::move(cancel));
}

// Uses the recipe's own search when it has one and the full listing otherwise; either way the
// candidates are matched against the address here, so a search that returns too much does no harm.
QCoro::Task<CapabilityResult<Place>> RecipeRunner::findPlace(QString address, CancelToken cancel)
{
    const bool hasFind = recipe_.capabilities.count(QStringLiteral("findPlace")) > 0;
    // (GCC 12 cannot compile a co_await inside a conditional expression.)
    CapabilityResult<Place> candidates;
    if (hasFind)
        candidates = co_await execute<Place>(Capability::findPlace, inputOf("address", address), cancel);
    else
        candidates = co_await execute<Place>(Capability::listPlaces, {}, cancel);
    CapabilityResult<Place> result;
    for (const AddressMatch &match : AddressMatcher::matches(address, candidates.items)) {
        // items and raw grow together, so the same index in both belongs to one place.
        result.items.append(match.place);
        result.raw.append(match.place.raw);
    }
    co_return result;
}

QCoro::Task<CapabilityResult<Party>> RecipeRunner::owners(QString placeID, CancelToken cancel)
{
    co_return co_await execute<Party, PartyMapping>(Capability::owners, inputOf("placeID", placeID), std::move(cancel));
}

QCoro::Task<CapabilityResult<Party>> RecipeRunner::tenants(QString placeID, CancelToken cancel)
{
    co_return co_await execute<Party, PartyMapping>(Capability::tenants, inputOf("placeID", placeID),
                                                    std::move(cancel));
}

QCoro::Task<CapabilityResult<WorkOrder>> RecipeRunner::openWorkOrders(QString placeID, CancelToken cancel)
{
    co_return co_await execute<WorkOrder>(Capability::openWorkOrders, inputOf("placeID", placeID), std::move(cancel));
}

// Keeps the parties that meet all the given criteria, whatever the server's own search returned.
QCoro::Task<CapabilityResult<Party>> RecipeRunner::findParty(std::optional<QString> name, std::optional<QString> email,
                                                             std::optional<QString> phone, CancelToken cancel)
{
    TextMap input;
    if (name)
        input.insert(QStringLiteral("name"), *name);
    // The email goes out in lower case and the phone as MappingTransform::phone writes it, and the
    // comparisons below treat both sides the same way.
    if (email)
        input.insert(QStringLiteral("email"), email->toLower());
    if (phone)
        input.insert(QStringLiteral("phone"), MappingTransform::phone(*phone));
    if (input.isEmpty())
        fail(QStringLiteral("Provide a party search value"));
    const CapabilityResult<Party> found =
        co_await execute<Party, PartyMapping>(Capability::findParty, input, std::move(cancel));
    CapabilityResult<Party> result;
    for (const Party &party : found.items) {
        // An empty name is present but contained in no name (as with the vendor search).
        if (name && (name->isEmpty() || !party.name.contains(*name, Qt::CaseInsensitive)))
            continue;
        // One matching address among the party's emails is enough; a party without emails is
        // dropped when an email was asked for.
        if (email && std::none_of(party.emails.begin(), party.emails.end(),
                                  [&](const QString &e) { return e.toLower() == email->toLower(); }))
            continue;
        // Both numbers are brought to one form first, so the way they are written does not decide
        // the match.
        if (phone && std::none_of(party.phones.begin(), party.phones.end(), [&](const QString &p) {
                return MappingTransform::phone(p) == MappingTransform::phone(*phone);
            }))
            continue;
        result.items.append(party);
        result.raw.append(party.raw);
    }
    co_return result;
}

// Takes no input; where the recipe maps no role, PartyMapping gives these parties the vendor role.
QCoro::Task<CapabilityResult<Party>> RecipeRunner::vendors(CancelToken cancel)
{
    co_return co_await execute<Party, PartyMapping>(Capability::vendors, {}, std::move(cancel));
}

} // namespace ConnectorKit
