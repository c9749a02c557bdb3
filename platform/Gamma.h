#pragma once

#include <array>
#include <cstdint>
#include <vector>

// A display's transfer curve: the formula or table that maps each channel's input to its output.
namespace platform::gamma {

// Entries per channel of every table read or written.
constexpr uint32_t tableSize = 256;

// One channel of a formula: output = min + (max - min) * input^exponent.
struct Formula {
    float min = 0.0f;
    float max = 1.0f;
    float exponent = 1.0f;
    bool operator==(const Formula&) const = default;
};

struct Table {
    std::vector<float> red, green, blue; // tableSize entries each; entries above 1.0 brighten past nominal
    bool operator==(const Table&) const = default;
};

// Each returns false when the system refused the call (offline display, or none whose curve can change).
bool setTransferFormula(uint32_t displayID, const Formula& red, const Formula& green, const Formula& blue);
bool setTransferTable(uint32_t displayID, const Table& table);
// The curve as a table of tableSize entries per channel.
bool transferTable(uint32_t displayID, Table& table);

} // namespace platform::gamma
