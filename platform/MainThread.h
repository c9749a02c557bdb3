#pragma once

#include <functional>

namespace platform {

// True on the thread that runs Qt's main event loop (or when no application object exists yet).
bool isMainThread();

// Queues `fn` on the main thread's event loop; it runs after the caller returns to the loop.
void runOnMain(std::function<void()> fn);

// Runs `fn` on the main thread and waits for it; runs it at once when already there.
void runOnMainAndWait(const std::function<void()>& fn);

} // namespace platform
