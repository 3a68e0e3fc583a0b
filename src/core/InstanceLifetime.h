#pragma once

// Counts the live plug-in instances. When the last one goes, every request in flight is cancelled
// and its worker waited for, with the credential store's, so that no code of the library is left
// running when the host unloads it. A worker that does not end within the wait would run on in
// unmapped code, so the library then keeps itself loaded for the rest of the process instead.
//
// Threads: built and destroyed on the message thread (with the processor).
namespace vexlo
{
class InstanceLifetime final
{
public:
    InstanceLifetime();
    ~InstanceLifetime();

    InstanceLifetime (const InstanceLifetime&) = delete;
    InstanceLifetime& operator= (const InstanceLifetime&) = delete;

    // The longest the last instance's destruction waits for background work.
    static constexpr int stopWaitMs = 1000;

    // The number of live instances.
    static int count();
};
} // namespace vexlo
