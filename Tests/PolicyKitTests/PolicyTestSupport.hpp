// Shared by the policy library's tests: readable gtest output for Qt values, and the code of the
// PolicyError a piece of code throws.
#pragma once

#include "PolicyKit/Vocabulary.hpp"
#include "TestSupport/TestSupport.hpp"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <ostream>

inline void PrintTo(const QDateTime &moment, std::ostream *out)
{
    *out << moment.toUTC().toString(Qt::ISODate).toStdString();
}

// Runs `body` and returns the code of the PolicyError it throws, or nullopt when it throws none.
inline std::optional<QString> policyFailure(const std::function<void()> &body)
{
    try {
        body();
    } catch (const PolicyKit::PolicyError &error) {
        return error.codeText();
    }
    return std::nullopt;
}
