#pragma once
// Process attach and detach, and the binding of a back end.
namespace kestre {

// Creates the named locks (reporting a failure), counts this process in the attach block.
void processAttach();
// Stops enumeration; the last attached process parks the controller through the table and
// removes the named objects.
void processDetach();
// hard_reset: binds the first back end that finds its controller, then runs its reset.
int hardReset(int millivolts);

} // namespace kestre
