// JSONValue: the small tagged JSON tree every response body, schema and raw record is held in,
// with our own strict reader (it keeps the exact digits of integer tokens) and compact writer.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ConnectorKit {

class JSONObject;

class JSONValue
{
public:
    enum class Kind { Bool, Number, String, Array, Object, Null };
    using Array = QList<JSONValue>;
    using Object = JSONObject;

    // Deepest nesting of arrays and objects the reader accepts; the recursive walks over values
    // (equality, writing, schema checks) rely on it to stay within the stack.
    static constexpr int maxDepth = 200;

    JSONValue() noexcept : string_() {} // null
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
    [[nodiscard]] bool holdsNode() const { return kind_ == Kind::Array || kind_ == Kind::Object; }
    [[nodiscard]] bool holdsDouble() const { return kind_ == Kind::Number && !flag_; }
    [[nodiscard]] bool holdsString() const { return !holdsNode() && !holdsDouble(); }
    static const QString &noText();
    void setNode(Kind kind, std::shared_ptr<const void> node);
    void destroy() noexcept;
    Kind kind_ = Kind::Null;
    // A boolean's value; for a number, whether it keeps the digits of its token in `string_`
    // (else its value is in `number_`).
    bool flag_ = false;
    // One room for every kind's payload keeps every value (and so every member of every record)
    // small: arrays and objects hold `node_`, numbers without digits `number_`, the other kinds
    // `string_`.
    union {
        // String payload, or for a number read from an integer token the token's exact digits
        // (its value is read back from them).
        QString string_;
        // The elements of an array or the members of an object, as `kind_` says.
        std::shared_ptr<const void> node_;
        double number_;
    };
};

// An object's members in key order (the order of QString's operator<), held side by side in one
// block: a record of a listing costs one allocation for all its members instead of one per member,
// and a lookup is a binary search over neighbouring memory. It reads like a std::map: iteration
// gives (key, value) pairs in order, `operator[]` adds a missing key, `insert`/`emplace` keep a
// value already present. Adding a member moves the others, so a reference into the object lasts
// only until the next addition or removal.
class JSONObject
{
public:
    using key_type = QString;
    using mapped_type = JSONValue;
    using value_type = std::pair<QString, JSONValue>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;

    JSONObject() = default;
    // Of repeated keys the first one is kept.
    JSONObject(std::initializer_list<value_type> members);

    [[nodiscard]] iterator begin() { return members_.begin(); }
    [[nodiscard]] iterator end() { return members_.end(); }
    [[nodiscard]] const_iterator begin() const { return members_.begin(); }
    [[nodiscard]] const_iterator end() const { return members_.end(); }
    [[nodiscard]] const_iterator cbegin() const { return members_.cbegin(); }
    [[nodiscard]] const_iterator cend() const { return members_.cend(); }
    [[nodiscard]] size_t size() const { return members_.size(); }
    [[nodiscard]] bool empty() const { return members_.empty(); }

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
    std::pair<iterator, bool> emplace(QString key, JSONValue value) { return insert({std::move(key), std::move(value)}); }
    size_t erase(const QString &key);

    friend bool operator==(const JSONObject &a, const JSONObject &b) { return a.members_ == b.members_; }

private:
    friend class JSONReader;
    [[nodiscard]] iterator lowerBound(const QString &key);
    [[nodiscard]] const_iterator lowerBound(const QString &key) const;
    std::vector<value_type> members_;
};

// The text of a double as the text form prints it (integral values in fixed notation).
QString numberText(double value);

} // namespace ConnectorKit
