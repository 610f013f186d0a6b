// The screens the main window hosts, each with the maker of its view-model.
#pragma once

namespace Corvick {

class ShellActions;
class Store;

// Fills the shell's table of screens. The makers hold references to `store` and `actions`, which
// outlive the main window.
void registerScreens(Store &store, ShellActions &actions);

} // namespace Corvick
