/*
 * Keeps a JSON value in a small tagged union, reads one from text and writes it back. kind_ and
 * flag_ together tell which union member is alive, so a change of kind may have to end one member
 * and start another. Copies of arrays and objects share storage; an object gets a block of its own
 * through own() before it changes, and keeps its members sorted by name, on which lookup and
 * equality rest. parse() runs JSONReader, a recursive descent that gathers open members and
 * elements on two stacks, and toJson() walks the finished value.
 */
#include "ConnectorKit/JSON/JSONValue.hpp"

#include "Foundation/Json.hpp"
#include "Foundation/Text.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace ConnectorKit {

// Every member of every record held costs this much; keep it from growing unnoticed.
static_assert(sizeof(JSONValue) == 32);

namespace {
// Returned by reference when a value of another kind is asked for its elements, members or a
// missing member, so such reads need no error path.
const JSONValue::Array emptyArray;
const JSONValue::Object emptyObject;
const JSONValue nullValue;
} // namespace

// Kind and flag are copied first because holdsDouble() reads them. The union member does not exist
// yet, hence placement new rather than assignment. Arrays and objects gain one more holder; their
// contents are not copied.
JSONValue::JSONValue(const JSONValue &other)
    : kind_(other.kind_)
    , flag_(other.flag_)
{
    if (kind_ == Kind::Array)
        new (&elements_) std::shared_ptr<const Array>(other.elements_);
    else if (kind_ == Kind::Object)
        new (&members_) JSONObject(other.members_);
    else if (holdsDouble())
        number_ = other.number_;
    else
        new (&string_) QString(other.string_);
}

// The source keeps its kind, so a moved-from array still says Array while its pointer is empty. It
// must be assigned anew before its elements are read.
JSONValue::JSONValue(JSONValue &&other) noexcept
    : kind_(other.kind_)
    , flag_(other.flag_)
{
    if (kind_ == Kind::Array)
        new (&elements_) std::shared_ptr<const Array>(std::move(other.elements_));
    else if (kind_ == Kind::Object)
        new (&members_) JSONObject(std::move(other.members_));
    else if (holdsDouble())
        number_ = other.number_;
    else
        new (&string_) QString(std::move(other.string_));
}

// The last branch covers more than strings: null, booleans and integers kept as digits also have a
// live string_. Only a plain double has nothing to destroy.
void JSONValue::destroy() noexcept
{
    if (kind_ == Kind::Array)
        elements_.~shared_ptr();
    else if (kind_ == Kind::Object)
        members_.~JSONObject();
    else if (!holdsDouble())
        string_.~QString();
}

JSONValue::~JSONValue()
{
    destroy();
}

// The value assigned may live inside this one (a member of this object), so it is taken out first.
JSONValue &JSONValue::operator=(JSONValue &&other) noexcept
{
    if (this != &other) {
        JSONValue taken(std::move(other));
        // The two values may keep different union members alive, so this one is torn down and
        // rebuilt in place. Neither step throws, so no half-built value is left behind.
        this->~JSONValue();
        new (this) JSONValue(std::move(taken));
    }
    return *this;
}

// Copies first and then takes the move path, so assigning a value that lives inside this one works
// here too.
JSONValue &JSONValue::operator=(const JSONValue &other)
{
    if (this != &other)
        *this = JSONValue(other);
    return *this;
}

const QString &JSONValue::noText()
{
    static const QString none;
    return none;
}

JSONValue JSONValue::boolean(bool value)
{
    JSONValue v;
    v.kind_ = Kind::Bool;
    v.flag_ = value;
    return v;
}

// A default value starts with a live string_, which must end before the double takes over its
// storage. Non-finite numbers are accepted here and refused when written.
JSONValue JSONValue::number(double value)
{
    JSONValue v;
    v.string_.~QString();
    v.kind_ = Kind::Number;
    v.number_ = value;
    return v;
}

double JSONValue::toNumber() const
{
    if (kind_ != Kind::Number)
        return 0;
    if (!flag_)
        return number_;
    // The digits of an integer token, read back as the reader first read them (it has checked
    // that they fit a double). Up to 15 digits the value is exact in an integer.
    const QString &digits = string_;
    // The sign is applied after the conversion to double, so "-0" gives negative zero, which an
    // integer would lose. For "-42" the loop starts at offset 1, builds 4, then 42, and the result
    // is -42.
    const bool negative = digits.startsWith(QLatin1Char('-'));
    const qsizetype first = negative ? 1 : 0;
    if (digits.size() - first <= 15) {
        qint64 whole = 0;
        for (qsizetype i = first; i < digits.size(); ++i)
            whole = whole * 10 + (digits[i].unicode() - u'0');
        const double value = double(whole);
        return negative ? -value : value;
    }
    // Longer tokens are rounded to the nearest double: "9007199254740993" reads as
    // 9007199254740992, while text() still returns the digits as written.
    const QByteArray latin1 = digits.toLatin1();
    double value = 0;
    std::from_chars(latin1.constData(), latin1.constData() + latin1.size(), value);
    return value;
}

JSONValue JSONValue::string(QString value)
{
    JSONValue v;
    v.kind_ = Kind::String;
    v.string_ = std::move(value);
    return v;
}

// The list is held as const behind a shared pointer, so copies of the value can share it with no
// need to detach.
JSONValue JSONValue::array(Array elements)
{
    JSONValue v;
    v.string_.~QString();
    v.kind_ = Kind::Array;
    new (&v.elements_) std::shared_ptr<const Array>(std::make_shared<const Array>(std::move(elements)));
    return v;
}

JSONValue JSONValue::object(Object members)
{
    JSONValue v;
    v.string_.~QString();
    v.kind_ = Kind::Object;
    new (&v.members_) JSONObject(std::move(members));
    return v;
}

const JSONValue::Array &JSONValue::toArray() const
{
    return kind_ == Kind::Array ? *elements_ : emptyArray;
}

const JSONValue::Object &JSONValue::toObject() const
{
    return kind_ == Kind::Object ? members_ : emptyObject;
}

// Null, arrays and objects have no text, which callers can tell apart from an empty string.
std::optional<QString> JSONValue::text() const
{
    switch (kind_) {
    case Kind::Bool:
        return flag_ ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::Number:
        // Integer tokens beyond 2^53 lose digits as doubles; their text keeps what was written,
        // so two different ids never print the same.
        if (flag_)
            return string_;
        return Foundation::Text::numberText(number_, Foundation::Text::NumberForm::Whole);
    case Kind::String:
        return string_;
    default:
        return std::nullopt;
    }
}

// Lets callers treat a single value and a list alike: null gives no elements, and any other value
// that is not an array gives itself.
JSONValue::Array JSONValue::elements() const
{
    if (kind_ == Kind::Array)
        return toArray();
    if (kind_ == Kind::Null)
        return {};
    return {*this};
}

// A missing member and a member holding null look the same here; has() tells them apart. The
// reference is good while this value lives unchanged.
const JSONValue &JSONValue::member(const QString &key) const
{
    const auto &members = toObject();
    const auto it = members.find(key);
    return it == members.end() ? nullValue : it->second;
}

bool JSONValue::has(const QString &key) const
{
    return toObject().count(key) > 0;
}

bool operator==(const JSONValue &a, const JSONValue &b)
{
    if (a.kind_ != b.kind_)
        return false;
    switch (a.kind_) {
    case JSONValue::Kind::Bool:
        return a.flag_ == b.flag_;
    case JSONValue::Kind::Number:
        // Compared as doubles because one side may hold digits and the other a double: 1 equals
        // 1.0.
        return a.toNumber() == b.toNumber();
    case JSONValue::Kind::String:
        return a.string_ == b.string_;
    case JSONValue::Kind::Array:
        return a.toArray() == b.toArray();
    case JSONValue::Kind::Object:
        return a.toObject() == b.toObject();
    case JSONValue::Kind::Null:
        return true;
    }
    return false;
}

// ---- Objects ----

// The members sit right after the header, at the alignment they need.
static_assert(sizeof(JSONObject::value_type) % alignof(JSONObject::value_type) == 0);

// Of repeated names the first one stays, since insert() leaves an existing member alone; the
// reader, by contrast, keeps the last. An empty list allocates nothing.
JSONObject::JSONObject(std::initializer_list<value_type> members)
{
    own(members.size());
    for (const value_type &member : members)
        insert(member);
}

JSONObject::JSONObject(const JSONObject &other) noexcept
    : d_(other.d_)
    , capacity_(other.capacity_)
{
    // Relaxed order is enough for adding a holder: `other` already has a reference, so the block
    // cannot disappear meanwhile.
    if (d_)
        d_->references.fetch_add(1, std::memory_order_relaxed);
}

JSONObject &JSONObject::operator=(const JSONObject &other) noexcept
{
    // Objects on the same block, or both without one, are already equal and the count stays
    // untouched.
    if (d_ != other.d_) {
        JSONObject copy(other);
        *this = std::move(copy);
    }
    return *this;
}

JSONObject &JSONObject::operator=(JSONObject &&other) noexcept
{
    if (this != &other) {
        // The object moved in may be held by a member of this one, so it is taken out first.
        JSONObject taken(std::move(other));
        release();
        d_ = std::exchange(taken.d_, nullptr);
        capacity_ = std::exchange(taken.capacity_, 0);
    }
    return *this;
}

void JSONObject::release() noexcept
{
    // The object is emptied before the count drops. Whoever takes the count from 1 to 0 destroys
    // the members; the acquire-release order makes other holders' earlier work on the block
    // visible to that last one.
    Block *block = std::exchange(d_, nullptr);
    capacity_ = 0;
    if (!block || block->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    value_type *members = reinterpret_cast<value_type *>(block + 1);
    std::destroy_n(members, block->size);
    ::operator delete(block);
}

// Call this before changing anything: afterwards the block has no other holder and has room for at
// least `capacity` members. It may replace the block, so pointers and iterators from before are
// void, while indexes remain valid.
void JSONObject::own(size_t capacity)
{
    // Acquire pairs with the decrement in release(): once the count reads 1, the former holders
    // are done with the block.
    const bool shared = d_ && d_->references.load(std::memory_order_acquire) != 1;
    if (!shared && capacity <= capacity_)
        return;
    if (capacity > std::numeric_limits<std::uint32_t>::max() / 2)
        throw std::length_error("JSON object too large");
    // A caller may ask for less than is stored, but the new block must still take all present
    // members.
    capacity = std::max(capacity, size());
    auto *block = static_cast<Block *>(::operator new(sizeof(Block) + capacity * sizeof(value_type)));
    new (block) Block{{1}, 0};
    value_type *to = reinterpret_cast<value_type *>(block + 1);
    const size_t n = size();
    if (n) {
        // Copies leave the shared block to its other holders; an owned block's members move.
        if (shared)
            std::uninitialized_copy_n(data(), n, to);
        else
            std::uninitialized_move_n(data(), n, to);
    }
    // The size is written once the members stand. release() then drops the old block and clears d_
    // and capacity_, which is why both are set after it.
    block->size = std::uint32_t(n);
    release();
    d_ = block;
    capacity_ = std::uint32_t(capacity);
}

// Needs a block of its own with a free slot, as own() provides, and an index that keeps the names
// sorted; neither is checked here.
JSONObject::iterator JSONObject::insertAt(size_t index, value_type &&member)
{
    value_type *members = data();
    const size_t n = size();
    if (index == n) {
        new (members + n) value_type(std::move(member));
    } else {
        // The slot past the end is raw memory, so the last member is constructed there and the
        // others are shifted by assignment. Putting b at index 1 of a, c, d constructs d in slot
        // 3, moves c to slot 2 and assigns b to slot 1.
        new (members + n) value_type(std::move(members[n - 1]));
        std::move_backward(members + index, members + n - 1, members + n);
        members[index] = std::move(member);
    }
    ++d_->size;
    return members + index;
}

// Detaches from other holders because the caller may write through the iterator. Values may be
// changed that way, but names must not be, or the sorted order that lookup needs is lost.
JSONObject::iterator JSONObject::begin()
{
    own(size());
    return data();
}

JSONObject::iterator JSONObject::end()
{
    // The same detaching as in begin(), so that both ends of a range point into one block.
    own(size());
    return data() + size();
}

bool operator==(const JSONObject &a, const JSONObject &b)
{
    // A shared block settles it at once. Otherwise the sorted order lets members be compared
    // pairwise, whatever order they were added in.
    return a.d_ == b.d_ || std::equal(a.begin(), a.end(), b.begin(), b.end());
}

JSONObject::const_iterator JSONObject::lowerBound(const QString &key) const
{
    return std::lower_bound(begin(), end(), key,
                            [](const value_type &member, const QString &k) { return member.first < k; });
}

JSONObject::iterator JSONObject::find(const QString &key)
{
    // The position is kept as an index because own() may move the members to another block. For an
    // absent name the index equals the size, so the result is the end.
    const size_t index = size_t(std::as_const(*this).find(key) - cbegin());
    own(size());
    return data() + index;
}

// A record's handful of members is scanned for an equal name: telling names apart by length and
// bytes is cheaper than ordering them, which a binary search needs at every step (and which
// QString's equality goes through).
JSONObject::const_iterator JSONObject::find(const QString &key) const
{
    // The scan stops paying off as objects grow, so from 9 members on the sorted order is used.
    if (size() <= 8) {
        const qsizetype length = key.size();
        const QChar *text = key.constData();
        // Names are short: comparing them in place, first character first, costs less than a call.
        return std::find_if(begin(), end(), [length, text](const value_type &member) {
            if (member.first.size() != length)
                return false;
            const QChar *name = member.first.constData();
            // Names of one document often share their text; with the lengths already equal, the
            // same address means the same name.
            if (name == text)
                return true;
            for (qsizetype i = 0; i < length; ++i) {
                if (name[i] != text[i])
                    return false;
            }
            return true;
        });
    }
    const auto it = lowerBound(key);
    // The lower bound may be the next greater name, so it still has to be compared.
    return it != end() && it->first == key ? it : end();
}

JSONValue &JSONObject::at(const QString &key)
{
    // find() has already detached the block, so its end can be taken from data() directly.
    const auto it = find(key);
    if (it == data() + size())
        throw std::out_of_range("JSONObject::at");
    return it->second;
}

const JSONValue &JSONObject::at(const QString &key) const
{
    const auto it = find(key);
    if (it == end())
        throw std::out_of_range("JSONObject::at");
    return it->second;
}

// An absent name is added with a null value. The reference is void after the next change that
// moves the members.
JSONValue &JSONObject::operator[](const QString &key)
{
    return insert({key, JSONValue()}).first->second;
}

std::pair<JSONObject::iterator, bool> JSONObject::insert_or_assign(const QString &key, JSONValue value)
{
    // A null stands in first, so new and existing names share one path: the value then replaces
    // whatever is there.
    const auto [it, added] = insert({key, JSONValue()});
    it->second = std::move(value);
    return {it, added};
}

std::pair<JSONObject::iterator, bool> JSONObject::emplace(QString key, JSONValue value)
{
    return insert({std::move(key), std::move(value)});
}

// Like std::map, this keeps an existing member and drops the new value, reporting false. `member`
// is taken by value, so it stays intact when the block is replaced.
std::pair<JSONObject::iterator, bool> JSONObject::insert(value_type member)
{
    const size_t index = size_t(lowerBound(member.first) - cbegin());
    const bool present = index < size() && data()[index].first == member.first;
    // Room for one more, doubling so that building an object member by member stays linear.
    const size_t n = size();
    // Even when nothing is added the block must be unshared, since the iterator returned allows
    // writing. Growth from empty goes 4, 8, 16.
    own(present ? n : (n < capacity_ ? n + 1 : std::max<size_t>(4, n * 2)));
    if (present)
        return {data() + index, false};
    return {insertAt(index, std::move(member)), true};
}

size_t JSONObject::erase(const QString &key)
{
    // The search goes through the const overload, so a name that is absent does not cost a copy of
    // a shared block.
    const auto found = std::as_const(*this).find(key);
    if (found == cend())
        return 0;
    const size_t index = size_t(found - cbegin());
    own(size());
    value_type *members = data();
    // Moves the later members down by one, which keeps them sorted, then destroys the emptied last
    // slot. Capacity stays as it was.
    std::move(members + index + 1, members + size(), members + index);
    std::destroy_at(members + size() - 1);
    --d_->size;
    return 1;
}

// ---- Reading ----

class JSONReader
{
public:
    // Keeps a bare pointer into `bytes`, and names_ holds views of the same memory, so the array
    // must outlive the reader.
    explicit JSONReader(const QByteArray &bytes)
        : data_(bytes.constData())
        , size_(bytes.size())
    {
    }

    // Accepts exactly one value with white space around it. Empty input fails in parseValue(), and
    // anything left over fails here.
    JSONValue document()
    {
        skipSpace();
        JSONValue value = parseValue(0);
        skipSpace();
        if (pos_ != size_)
            fail("unexpected text after the value");
        return value;
    }

private:
    const char *data_;
    qsizetype size_;
    qsizetype pos_ = 0;
    // The members and elements of the objects and arrays being read, innermost last: each object
    // or array is then built at its exact size in one allocation.
    std::vector<JSONObject::value_type> openMembers_;
    std::vector<JSONValue> openElements_;
    // Member names already read in this document (their bytes in `data_`, and their text): the
    // records of a listing repeat the same few names, so each is decoded and stored once.
    std::vector<std::pair<QByteArrayView, QString>> names_;
    // Bounds the linear search through names_. Further names are still read, but each occurrence
    // then gets text of its own.
    static constexpr size_t maxNames = 64;

    // The offset counts bytes and is where the reader stands at the throw, which can be just past
    // the offending character.
    [[noreturn]] void fail(const char *what) const
    {
        throw ConnectorError::invalid(QStringLiteral("JSON error at offset %1: %2").arg(pos_).arg(QLatin1String(what)));
    }

    void skipSpace()
    {
        while (pos_ < size_) {
            const char c = data_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
            ++pos_;
        }
    }

    // Advances on a full match only. What follows the word is not looked at, so "truex" yields
    // true and fails at the next check for a separator.
    bool consume(const char *word)
    {
        const qsizetype n = qsizetype(std::char_traits<char>::length(word));
        if (size_ - pos_ < n || std::char_traits<char>::compare(data_ + pos_, word, size_t(n)) != 0)
            return false;
        pos_ += n;
        return true;
    }

    // The first byte decides the reader to call. `depth` counts the enclosing objects and arrays,
    // so the outermost one gets 1; checking it against the limit bounds the recursion. A broken
    // literal leaves the switch and fails below.
    JSONValue parseValue(int depth)
    {
        if (pos_ >= size_)
            fail("unexpected end of input");
        switch (data_[pos_]) {
        case '{':
            return parseObject(depth + 1);
        case '[':
            return parseArray(depth + 1);
        case '"':
            return JSONValue::string(parseString());
        case 't':
            if (consume("true"))
                return JSONValue::boolean(true);
            break;
        case 'f':
            if (consume("false"))
                return JSONValue::boolean(false);
            break;
        case 'n':
            if (consume("null"))
                return JSONValue();
            break;
        default:
            if (data_[pos_] == '-' || (data_[pos_] >= '0' && data_[pos_] <= '9'))
                return parseNumber();
        }
        fail("invalid value");
    }

    JSONValue parseObject(int depth)
    {
        if (depth > JSONValue::maxDepth)
            fail("nesting too deep");
        ++pos_;
        // Marks where this object's members begin on the shared stack. Nested objects push above
        // the mark and have removed their own members by the time they return.
        const size_t base = openMembers_.size();
        skipSpace();
        if (pos_ < size_ && data_[pos_] == '}') {
            ++pos_;
            return JSONValue::object({});
        }
        for (;;) {
            skipSpace();
            if (pos_ >= size_ || data_[pos_] != '"')
                fail("expected a member name");
            QString key = parseName();
            skipSpace();
            if (pos_ >= size_ || data_[pos_] != ':')
                fail("expected ':'");
            ++pos_;
            skipSpace();
            JSONValue value = parseValue(depth);
            openMembers_.emplace_back(std::move(key), std::move(value));
            skipSpace();
            // After a comma the loop demands another name, so a trailing comma as in {"a":1,} is
            // refused.
            if (pos_ < size_ && data_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < size_ && data_[pos_] == '}') {
                ++pos_;
                return JSONValue::object(takeMembers(base));
            }
            fail("expected ',' or '}'");
        }
    }

    // The members read since `base`, in key order; of repeated names the last one wins, as with
    // most readers.
    JSONObject takeMembers(size_t base)
    {
        const auto first = openMembers_.begin() + std::ptrdiff_t(base);
        const auto byKey = [](const JSONObject::value_type &a, const JSONObject::value_type &b) {
            return a.first < b.first;
        };
        // Records have a handful of members: an insertion sort needs no buffer of its own.
        if (openMembers_.end() - first <= 32 && first != openMembers_.end()) {
            // Swaps only on a strictly smaller name, so equal names stay in reading order. The
            // last-wins rule below depends on that, as it does on the stable sort for larger
            // objects.
            for (auto it = first + 1; it < openMembers_.end(); ++it) {
                for (auto at = it; at != first && byKey(*at, *(at - 1)); --at)
                    std::iter_swap(at, at - 1);
            }
        } else {
            std::stable_sort(first, openMembers_.end(), byKey);
        }
        JSONObject object;
        // Reserves for repeated names too, so a few slots may stay unused.
        object.own(size_t(openMembers_.end() - first));
        for (auto it = first; it != openMembers_.end(); ++it) {
            // For {"b":1,"a":2,"b":3} the sorted run is a 2, b 1, b 3; b 1 is skipped because its
            // successor has the same name, leaving a 2 and b 3.
            if (it + 1 != openMembers_.end() && (it + 1)->first == it->first)
                continue;
            // Appending without a search is right only because the run is already sorted and free
            // of repeats at this point.
            object.insertAt(object.size(), std::move(*it));
        }
        // Cuts the stack back to the mark, so the members of the enclosing object are on top
        // again.
        openMembers_.erase(first, openMembers_.end());
        return object;
    }

    JSONValue parseArray(int depth)
    {
        if (depth > JSONValue::maxDepth)
            fail("nesting too deep");
        ++pos_;
        // An offset rather than an iterator: nested arrays push to the same vector and may make it
        // reallocate. It becomes an iterator once all elements are read.
        const size_t base = openElements_.size();
        skipSpace();
        if (pos_ < size_ && data_[pos_] == ']') {
            ++pos_;
            return JSONValue::array({});
        }
        for (;;) {
            skipSpace();
            JSONValue element = parseValue(depth);
            openElements_.push_back(std::move(element));
            skipSpace();
            // A comma leads back to parseValue(), where a closing bracket is no value, so [1,] is
            // refused.
            if (pos_ < size_ && data_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < size_ && data_[pos_] == ']') {
                ++pos_;
                const auto first = openElements_.begin() + std::ptrdiff_t(base);
                JSONValue::Array elements;
                elements.reserve(qsizetype(openElements_.end() - first));
                std::move(first, openElements_.end(), std::back_inserter(elements));
                openElements_.erase(first, openElements_.end());
                return JSONValue::array(std::move(elements));
            }
            fail("expected ',' or ']'");
        }
    }

    int hex4()
    {
        if (size_ - pos_ < 4)
            fail("short \\u escape");
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = data_[pos_++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= c - '0';
            else if (c >= 'a' && c <= 'f')
                value |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                value |= c - 'A' + 10;
            else
                fail("invalid \\u escape");
        }
        return value;
    }

    // A member name: one already met is shared; a plain ASCII name (no escape) is kept for the
    // next object; any other is read as a string.
    QString parseName()
    {
        const qsizetype start = pos_ + 1;
        qsizetype end = start;
        while (end < size_) {
            const auto c = static_cast<unsigned char>(data_[end]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                break;
            ++end;
        }
        // pos_ has not moved yet and still points at the opening quote, which is where
        // parseString() has to begin.
        if (end >= size_ || data_[end] != '"')
            return parseString();
        const QByteArrayView bytes(data_ + start, end - start);
        pos_ = end + 1;
        // Comparing raw bytes is enough, since the names kept here hold neither escapes nor
        // non-ASCII characters.
        for (const auto &[known, name] : names_) {
            if (known == bytes)
                return name;
        }
        QString name = QString::fromLatin1(bytes);
        if (names_.size() < maxNames)
            names_.emplace_back(bytes, name);
        return name;
    }

    // Copies plain stretches in one piece and handles escapes between them. In "a\nb" the run a is
    // flushed, the line feed is added, and a new run starts at b.
    QString parseString()
    {
        ++pos_; // opening quote
        QString result;
        qsizetype runStart = pos_;
        // Whether the run holds only ASCII: then it is its own text, held at its exact size (the
        // UTF-8 decoder sizes its result for the worst case).
        bool ascii = true;
        auto flushRun = [&] {
            if (pos_ > runStart) {
                const QByteArrayView bytes(data_ + runStart, pos_ - runStart);
                if (ascii) {
                    result += QString::fromLatin1(bytes);
                } else {
                    // Stateless makes a sequence cut off at the end of the run an error. Runs end
                    // at a quote or backslash, both ASCII, so valid UTF-8 is not split between two
                    // runs.
                    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                    QString piece = decoder.decode(bytes);
                    if (decoder.hasError())
                        fail("invalid UTF-8 in a string");
                    result += piece;
                }
            }
            ascii = true;
        };
        for (;;) {
            if (pos_ >= size_)
                fail("unterminated string");
            const unsigned char c = static_cast<unsigned char>(data_[pos_]);
            if (c == '"') {
                flushRun();
                ++pos_;
                return result;
            }
            if (c < 0x20)
                fail("control character in a string");
            if (c != '\\') {
                ascii = ascii && c < 0x80;
                ++pos_;
                continue;
            }
            // The text before the escape has to reach `result` first, or the characters would
            // change places.
            flushRun();
            ++pos_;
            if (pos_ >= size_)
                fail("unterminated escape");
            const char e = data_[pos_++];
            switch (e) {
            case '"':
                result += QLatin1Char('"');
                break;
            case '\\':
                result += QLatin1Char('\\');
                break;
            case '/':
                result += QLatin1Char('/');
                break;
            case 'b':
                result += QChar(0x08);
                break;
            case 'f':
                result += QChar(0x0c);
                break;
            case 'n':
                result += QChar(0x0a);
                break;
            case 'r':
                result += QChar(0x0d);
                break;
            case 't':
                result += QChar(0x09);
                break;
            case 'u': {
                const int unit = hex4();
                if (QChar::isHighSurrogate(char16_t(unit))) {
                    if (!consume("\\u"))
                        fail("lone surrogate escape");
                    const int low = hex4();
                    if (!QChar::isLowSurrogate(char16_t(low)))
                        fail("lone surrogate escape");
                    result += QChar(char16_t(unit));
                    result += QChar(char16_t(low));
                } else if (QChar::isLowSurrogate(char16_t(unit))) {
                    fail("lone surrogate escape");
                } else {
                    result += QChar(char16_t(unit));
                }
                break;
            }
            default:
                fail("invalid escape");
            }
            // The next run begins behind the whole escape, including a second half if there was
            // one.
            runStart = pos_;
        }
    }

    JSONValue parseNumber()
    {
        const qsizetype start = pos_;
        bool integral = true;
        if (data_[pos_] == '-')
            ++pos_;
        // Returns how many digits it passed, so callers can refuse an empty integer part, fraction
        // or exponent.
        auto digits = [&] {
            const qsizetype from = pos_;
            while (pos_ < size_ && data_[pos_] >= '0' && data_[pos_] <= '9')
                ++pos_;
            return pos_ - from;
        };
        // A leading zero stands alone: "01" reads as 0, and the 1 then fails where a separator or
        // the end is expected.
        if (pos_ < size_ && data_[pos_] == '0')
            ++pos_;
        else if (digits() == 0)
            fail("invalid number");
        if (pos_ < size_ && data_[pos_] == '.') {
            integral = false;
            ++pos_;
            if (digits() == 0)
                fail("invalid number");
        }
        bool negativeExponent = false;
        if (pos_ < size_ && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
            integral = false;
            ++pos_;
            if (pos_ < size_ && (data_[pos_] == '+' || data_[pos_] == '-'))
                negativeExponent = data_[pos_++] == '-';
            if (digits() == 0)
                fail("invalid number");
        }
        // Integers are converted too, although the value is then dropped: this refuses digits too
        // large for a double, which toNumber() relies on.
        double value = 0;
        const auto result = std::from_chars(data_ + start, data_ + pos_, value);
        if (result.ec == std::errc::result_out_of_range) {
            // Too small to represent reads as zero; too large has no double at all.
            if (!negativeExponent)
                fail("number out of range");
            // "1e-400" becomes 0 and "-1e-400" negative zero, whereas "1e400" is refused above.
            value = data_[start] == '-' ? -0.0 : 0.0;
        } else if (result.ec != std::errc() || result.ptr != data_ + pos_) {
            fail("invalid number");
        }
        if (!integral)
            return JSONValue::number(value);
        // The token itself is stored and flag_ marks it as digits, so large ids keep every digit.
        // "1e3" and "1.0" have taken the branch above and are plain doubles.
        JSONValue v;
        v.kind_ = JSONValue::Kind::Number;
        v.flag_ = true;
        v.string_ = QString::fromLatin1(data_ + start, int(pos_ - start));
        return v;
    }
};

// The result copies the text it needs, so `json` has to live only for the duration of the call.
JSONValue JSONValue::parse(const QByteArray &json)
{
    return JSONReader(json).document();
}

// ---- Writing ----

namespace {
using Foundation::Json::writeString;

// Appends to `out` and calls itself for nested values. Members come out in name order, not in the
// order they were read.
void writeValue(QByteArray &out, const JSONValue &value)
{
    switch (value.kind()) {
    case JSONValue::Kind::Null:
        out += "null";
        return;
    case JSONValue::Kind::Bool:
        out += value.toBool() ? "true" : "false";
        return;
    case JSONValue::Kind::Number:
        // Stops NaN and infinity, which JSON cannot express. Such values can come in through
        // number(), not through the reader.
        if (!std::isfinite(value.toNumber()))
            throw ConnectorError::invalid(QStringLiteral("JSON has no form for a non-finite number"));
        // An integer that was read as a token goes out with its original digits, so a large id
        // survives reading and writing unchanged.
        out += value.text().value_or(QString()).toLatin1();
        return;
    case JSONValue::Kind::String:
        writeString(out, value.toString());
        return;
    case JSONValue::Kind::Array: {
        out += '[';
        bool first = true;
        for (const auto &element : value.toArray()) {
            if (!first)
                out += ',';
            first = false;
            writeValue(out, element);
        }
        out += ']';
        return;
    }
    case JSONValue::Kind::Object: {
        out += '{';
        bool first = true;
        for (const auto &[key, member] : value.toObject()) {
            if (!first)
                out += ',';
            first = false;
            writeString(out, key);
            out += ':';
            writeValue(out, member);
        }
        out += '}';
        return;
    }
    }
}
} // namespace

QByteArray JSONValue::toJson() const
{
    // Written to a local buffer, so when a number is refused midway the caller gets the exception
    // and no partial text.
    QByteArray out;
    writeValue(out, *this);
    return out;
}

} // namespace ConnectorKit
