// JSONPath: the narrow path language recipes use to point into responses — dot and bracket keys,
// array indexes, a wildcard and one text-equality filter.
#pragma once

#include "ConnectorKit/JSON/JSONValue.hpp"

#include <QList>
#include <QString>
#include <QStringList>

namespace ConnectorKit {

class JSONPath
{
public:
    struct Token
    {
        enum class Kind { Key, Index, Filter, Wildcard };
        Kind kind = Kind::Key;
        QString name;      // Key
        qint64 index = 0;  // Index
        QStringList names; // Filter: the member names after "@."
        QString literal;   // Filter: the quoted text
        friend bool operator==(const Token &, const Token &) = default;
    };

    // Throws ConnectorError::invalid "JSONPath must start with $" or "Unsupported JSONPath syntax".
    explicit JSONPath(const QString &text);

    [[nodiscard]] const QList<Token> &tokens() const { return tokens_; }
    // Every value the path reaches in `root`, in document order; never fails.
    [[nodiscard]] JSONValue::Array values(const JSONValue &root) const;
    // A path of keys and indexes alone reaches at most one value.
    [[nodiscard]] bool isSingle() const { return single_; }
    // For such a path, the value it reaches in `root` (what `values` would hold alone), or none
    // where `values` would be empty; read without building a list.
    [[nodiscard]] const JSONValue *single(const JSONValue &root) const;

    // Where a one-key path last found its member. The objects of one listing hold their members
    // alike, and a document's member names share their text, so the next object is tried at the
    // same place first, its name recognised by that shared text (which the hint holds on to).
    struct Hint
    {
        QString name;
        qsizetype index = -1;
    };
    // `single`, trying `hint` first and updating it.
    [[nodiscard]] const JSONValue *single(const JSONValue &root, Hint &hint) const;

private:
    QList<Token> tokens_;
    bool single_ = true;
};

// The text without leading and trailing blanks and tabs (the only white space these small
// grammars allow around their parts).
QString trimSpacesAndTabs(const QString &text);

} // namespace ConnectorKit
