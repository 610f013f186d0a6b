// JSONValue: the small tagged JSON tree every response body, schema and raw record is held in,
// with our own strict reader (it keeps the exact digits of integer tokens) and compact writer.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace ConnectorKit {

class JSONValue
{
public:
    enum class Kind { Bool, Number, String, Array, Object, Null };
    using Array = QList<JSONValue>;
    using Object = std::map<QString, JSONValue>;

    // Deepest nesting of arrays and objects the reader accepts; the recursive walks over values
    // (equality, writing, schema checks) rely on it to stay within the stack.
    static constexpr int maxDepth = 200;

    JSONValue() = default; // null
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

    [[nodiscard]] bool toBool() const { return bool_; }
    [[nodiscard]] double toNumber() const { return number_; }
    // The string payload (empty for other kinds).
    [[nodiscard]] const QString &toString() const { return string_; }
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
    Kind kind_ = Kind::Null;
    bool bool_ = false;
    double number_ = 0;
    // String payload, or for a number read from an integer token the token's exact digits.
    QString string_;
    // The elements of an array or the members of an object, as `kind_` says: one pointer for
    // both keeps every value (and so every member of every record) small.
    std::shared_ptr<const void> node_;
};

// The text of a double as the text form prints it (integral values in fixed notation).
QString numberText(double value);

} // namespace ConnectorKit
