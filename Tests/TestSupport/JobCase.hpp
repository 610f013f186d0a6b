// One row of a table over a job and its steps: what the row shows, the job, its steps and what the
// rule under test gives for them.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QList>

namespace CorvickTest {

template <typename Expected> struct JobCase
{
    const char *what;
    Corvick::Loop loop;
    QList<Corvick::Step> steps;
    Expected expected;
};

} // namespace CorvickTest
