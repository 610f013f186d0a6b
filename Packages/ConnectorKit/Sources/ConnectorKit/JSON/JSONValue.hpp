// JSONValue: the small tagged JSON tree every response body, schema and raw record is held in,
// with our own strict reader (it keeps the exact digits of integer tokens) and compact writer.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ConnectorKit {

class JSONValue;

// An object's members in key order (the order of QString's operator<), held side by side in one
// block with their count and a reference count: a record of a listing costs one allocation for all
// its members, and a lookup is a scan or binary search over neighbouring memory. Copies share the
// block until one of them is changed (as Qt's containers do), so a JSON value holds its object
// directly and copying a record copies no member. It reads like a std::map: iteration gives (key,
// value) pairs in order, `operator[]` adds a missing key, `insert`/`emplace` keep a value already
// present. Adding a member moves the others, and so may the first change after a copy: a
// reference into the object lasts only until the next addition, removal or copy.
class JSONObject
{
public:
    using key_type = QString;
    using mapped_type = JSONValue;
    using value_type = std::pair<QString, JSONValue>;
    using iterator = value_type *;
    using const_iterator = const value_type *;

    JSONObject() noexcept = default;
    // Of repeated keys the first one is kept.
    JSONObject(std::initializer_list<value_type> members);
    JSONObject(const JSONObject &other) noexcept;
    JSONObject(JSONObject &&other) noexcept
        : d_(std::exchange(other.d_, nullptr))
        , capacity_(std::exchange(other.capacity_, 0))
    {
    }
    JSONObject &operator=(const JSONObject &other) noexcept;
    JSONObject &operator=(JSONObject &&other) noexcept;
    ~JSONObject() { release(); }

    // The non-const forms give this object a block of its own first.
    [[nodiscard]] iterator begin();
    [[nodiscard]] iterator end();
    [[nodiscard]] const_iterator begin() const;
    [[nodiscard]] const_iterator end() const;
    [[nodiscard]] const_iterator cbegin() const { return begin(); }
    [[nodiscard]] const_iterator cend() const { return end(); }
    [[nodiscard]] size_t size() const { return d_ ? d_->size : 0; }
    [[nodiscard]] bool empty() const { return size() == 0; }

    [[nodiscard]] iterator find(const QString &key);
    [[nodiscard]] const_iterator find(const QString &key) const;
    [[nodiscard]] size_t count(const QString &key) const { return find(key) == end() ? 0 : 1; }
    [[nodiscard]] bool contains(const QString &key) const { return find(key) != end(); }
    // Throws std::out_of_range when the key is missing.
    [[nodiscard]] JSONValue &at(const QString &key);
    [[nodiscard]] const JSONValue &at(const QString &key) const;

    JSONValue &operator[](const QString &key);
    std::pair<iterator, bool> insert_or_assign(const QString &key, JSONValue value);
    std::pair<iterator, bool> insert(value_type member);
    std::pair<iterator, bool> emplace(QString key, JSONValue value);
    size_t erase(const QString &key);

    friend bool operator==(const JSONObject &a, const JSONObject &b);

private:
    friend class JSONReader;
    // The members follow the header in the same block.
    struct Block
    {
        std::atomic<std::int32_t> references;
        std::uint32_t size;
    };
    [[nodiscard]] value_type *data() const;
    [[nodiscard]] const_iterator lowerBound(const QString &key) const;
    // Makes the block this object's own, with room for at least `capacity` members.
    void own(size_t capacity);
    // Puts `member` at `index`, moving the members from there one place on; the block is owned
    // and has room.
    iterator insertAt(size_t index, value_type &&member);
    void release() noexcept;
    Block *d_ = nullptr;
    // How many members the block has room for; meaningful while the block is this object's own.
    std::uint32_t capacity_ = 0;
};

class JSONValue
{
public:
    enum class Kind { Bool, Number, String, Array, Object, Null };
    using Array = QList<JSONValue>;
    using Object = JSONObject;

    // Deepest nesting of arrays and objects the reader accepts; the recursive walks over values
    // (equality, writing, schema checks) rely on it to stay within the stack.
    static constexpr int maxDepth = 200;

    JSONValue() noexcept
        : string_()
    {
    } // null
    JSONValue(const JSONValue &other);
    JSONValue(JSONValue &&other) noexcept;
    JSONValue &operator=(const JSONValue &other);
    JSONValue &operator=(JSONValue &&other) noexcept;
    ~JSONValue();
    static JSONValue boolean(bool value);
    static JSONValue number(double value);
    static JSONValue string(QString value);
    static JSONValue array(Array elements);
    static JSONValue object(Object members);

    // Reads one JSON document (any kind at the top level). Throws ConnectorError::invalid with the
    // reader's message on anything that is not strict RFC 8259 JSON or nests deeper than maxDepth.
    static JSONValue parse(const QByteArray &json);
    // Compact JSON; members in key order. Throws ConnectorError::invalid for a non-finite number.
    [[nodiscard]] QByteArray toJson() const;

    [[nodiscard]] Kind kind() const { return kind_; }
    [[nodiscard]] bool isNull() const { return kind_ == Kind::Null; }
    [[nodiscard]] bool isBool() const { return kind_ == Kind::Bool; }
    [[nodiscard]] bool isNumber() const { return kind_ == Kind::Number; }
    [[nodiscard]] bool isString() const { return kind_ == Kind::String; }
    [[nodiscard]] bool isArray() const { return kind_ == Kind::Array; }
    [[nodiscard]] bool isObject() const { return kind_ == Kind::Object; }

    [[nodiscard]] bool toBool() const { return kind_ == Kind::Bool && flag_; }
    [[nodiscard]] double toNumber() const;
    // The string payload (empty for other kinds).
    [[nodiscard]] const QString &toString() const { return holdsString() ? string_ : noText(); }
    // The elements or members (empty for other kinds).
    [[nodiscard]] const Array &toArray() const;
    [[nodiscard]] const Object &toObject() const;

    // Scalar text form: "true"/"false", integral numbers without fraction or exponent (the
    // token's own digits when read from JSON), other numbers in shortest round-trip form,
    // strings as they are; none for arrays, objects and null.
    [[nodiscard]] std::optional<QString> text() const;
    // An array's elements; nothing for null; the value itself for every other kind.
    [[nodiscard]] Array elements() const;
    // The member under `key` of an object; null when missing or not an object. The reference
    // lives as long as this value.
    [[nodiscard]] const JSONValue &member(const QString &key) const;
    [[nodiscard]] bool has(const QString &key) const;

    friend bool operator==(const JSONValue &a, const JSONValue &b);
    friend bool operator!=(const JSONValue &a, const JSONValue &b) { return !(a == b); }

private:
    friend class JSONReader;
    [[nodiscard]] bool holdsDouble() const { return kind_ == Kind::Number && !flag_; }
    [[nodiscard]] bool holdsString() const { return kind_ != Kind::Array && kind_ != Kind::Object && !holdsDouble(); }
    static const QString &noText();
    void destroy() noexcept;
    Kind kind_ = Kind::Null;
    // A boolean's value; for a number, whether it keeps the digits of its token in `string_`
    // (else its value is in `number_`).
    bool flag_ = false;
    // One room for every kind's payload keeps every value (and so every member of every record)
    // small: arrays hold `elements_`, objects `members_`, numbers without digits `number_`, the
    // other kinds `string_`.
    union {
        // String payload, or for a number read from an integer token the token's exact digits
        // (its value is read back from them).
        QString string_;
        // The elements of an array.
        std::shared_ptr<const Array> elements_;
        JSONObject members_;
        double number_;
    };
};

inline JSONObject::value_type *JSONObject::data() const
{
    return d_ ? reinterpret_cast<value_type *>(d_ + 1) : nullptr;
}
inline JSONObject::const_iterator JSONObject::begin() const
{
    return data();
}
inline JSONObject::const_iterator JSONObject::end() const
{
    return d_ ? data() + d_->size : nullptr;
}

} // namespace ConnectorKit
