// The screens the main window hosts, each with the maker of its view-model.
#pragma once

#include <QStringList>

namespace Corvick {

class Engine;
class ShellActions;
class Store;

// What the screens' view-models are made over. Everything named here outlives the main window.
// Made over the store and the shell's actions; the other services are set one by one.
struct ScreenServices
{
    ScreenServices(Store &store, ShellActions &actions)
        : store(store)
        , actions(actions)
    {
    }

    Store &store;
    ShellActions &actions;
    // The job page's engine; without one the job page has no row.
    Engine *engine = nullptr;
    // The process's arguments, read once at start (the demo words).
    QStringList arguments;
};

// Fills the shell's table of screens. The makers keep what `services` names, not `services`.
void registerScreens(const ScreenServices &services);

} // namespace Corvick
