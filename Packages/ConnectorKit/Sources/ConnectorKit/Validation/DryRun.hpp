// DryRunner: exercises a recipe once against the live system before the owner approves it —
// fixed calls in a fixed order, one line per success, one entry per failure, never failing itself.
#pragma once

#include "ConnectorKit/Runtime/RecipeRunner.hpp"

#include <QStringList>

#include <memory>

namespace ConnectorKit {

struct DryRunReport
{
    QStringList lines;
    QStringList errors;
    QStringList unverifiedMappings;
    QStringList unverifiedRequests;
    // Lines, then "Unverified: " requests, "Error: " errors, "Unverified: " mappings, one a line.
    [[nodiscard]] QString summary() const;
};

class DryRunner
{
public:
    explicit DryRunner(std::shared_ptr<RecipeRunner> runner)
        : runner_(std::move(runner))
    {
    }
    QCoro::Task<DryRunReport> run();

private:
    std::shared_ptr<RecipeRunner> runner_;
};

} // namespace ConnectorKit
