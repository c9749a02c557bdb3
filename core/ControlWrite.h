#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// What one control write did.
enum class ControlWriteStatus {
    written,       // handed to the transport, which took it
    queued,        // handed to an Apple-silicon write queue; its WriteOutcome tells how it went
    skipped,       // deliberately not written (the value came from the hardware itself)
    unsupported,   // the display's control mode has no way to write this control
    noAVService,   // no AV service drives the display
    noAudioDevice, // the display's sound goes to the machine's audio output, but no device matches it
    noController,  // the smart-TV controller is missing
    declined,      // the power-off warning was not accepted
    failed,        // the transport reported a failure
};

// Whether the display did not take the value (for whatever reason, its mode's limits included).
inline bool isRefusal(ControlWriteStatus status)
{
    return status != ControlWriteStatus::written && status != ControlWriteStatus::queued
        && status != ControlWriteStatus::skipped;
}

// The outcome of a queued write, known once its transfer ran. A write that a newer write to the same
// display and control replaced before it started is never sent; it takes the newer write's outcome.
// Main thread only.
class WriteOutcome {
public:
    using Handler = std::function<void(ControlWriteStatus)>;

    bool isSettled() const { return status().has_value(); }
    std::optional<ControlWriteStatus> status() const;
    // Runs `handler` once settled, in the order handlers were given; at once when already settled.
    void onSettled(Handler handler);

    // The write queue's side.
    void settle(ControlWriteStatus status);
    void forwardTo(std::shared_ptr<WriteOutcome> newer);

private:
    std::optional<ControlWriteStatus> m_status;
    std::shared_ptr<WriteOutcome> m_forward;
    std::vector<Handler> m_handlers;
};
using WriteOutcomePtr = std::shared_ptr<WriteOutcome>;

// What settles (as written) once every one of `outcomes` has, whatever each came to; at once when none waits.
WriteOutcomePtr allSettled(const std::vector<WriteOutcomePtr>& outcomes);
