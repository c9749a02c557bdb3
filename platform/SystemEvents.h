#pragma once

#include <QString>

#include <functional>
#include <optional>

// Screen lock and unlock: distributed notifications the system posts, without an object.
namespace platform::screenlock {

inline constexpr const char* screenIsLocked = "com.apple.screenIsLocked";
inline constexpr const char* screenIsUnlocked = "com.apple.screenIsUnlocked";

} // namespace platform::screenlock

// The power sources: which one provides power now, and notices that their information changed.
namespace platform::power {

inline constexpr const char* acPower = "AC Power";
inline constexpr const char* batteryPower = "Battery Power";

// The type of the source providing power ("AC Power", "Battery Power"); none when the system gives no
// power-source information.
std::optional<QString> providingPowerSourceType();

// Calls `handler` on the main loop whenever the power-source information changes (also when the
// providing source stays the same). Returns a token for removal; 0 when no notice source can be made.
int observe(std::function<void()> handler);
void removeObserver(int token);

} // namespace platform::power
