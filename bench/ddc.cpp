// Our own cost of one DDC/CI transaction through each transport, against a monitor that answers at
// once, with the protocol's mandated sleeps taken out: what remains is our work alone.
#include "core/AppleSiliconDDC.h"
#include "core/DDC.h"
#include "platform/Clock.h"
#include "platform/sim/SimMachine.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Sleeps return at once and are forgotten.
class NoSleepClock final : public platform::Clock {
public:
    // Time never advances, so every span measured with this clock is zero.
    platform::Duration now() const override { return platform::Duration{0}; }
    QDateTime currentDateTime() const override { return QDateTime::currentDateTime(); }
    // Doing nothing here removes the protocol's waits, leaving only the code's own work in the
    // timings.
    void sleep(platform::Duration) override {}
    // The callback is dropped and never runs; the handle is default-made.
    platform::TimerHandle after(platform::Duration, std::function<void()>) override { return {}; }
};

// Installs a simulated machine of the given architecture: built-in panel 1 and DDC monitors 2 and
// 3. An unusable description aborts, since no benchmark can run without it.
void useMachine(const char* architecture)
{
    const QByteArray json = QByteArray(R"({"architecture": ")") + architecture + R"(", "displays": [
        {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "productName": "Color LCD"},
        {"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q", "ddc": {}},
        {"id": 3, "vendor": 7789, "model": 30470, "serial": 264001, "productName": "LG HDR 4K", "ddc": {}}]})";
    QString error;
    auto machine = platform::sim::SimMachine::fromJson(json, &error);
    if (!machine) {
        std::fprintf(stderr, "bench machine: %s\n", qPrintable(error));
        std::abort();
    }
    platform::sim::SimMachine::setCurrent(machine);
}

// The service matched to `displayID` among displays 1 to 3, or nullptr when none matches.
platform::avs::AVServicePtr serviceFor(uint32_t displayID)
{
    for (const auto& match : AppleSiliconDDC::matchServices({1, 2, 3}))
        if (match.displayID == displayID)
            return match.service;
    return nullptr;
}

void clearTransactions()
{
    // Only displays 2 and 3 have DDC; emptying their transaction records keeps them from growing
    // over millions of iterations.
    for (uint32_t id : {2u, 3u})
        if (auto monitor = platform::sim::SimMachine::current().monitor(id))
            monitor->clearTransactions();
}

void IntelSetVCPFeature(benchmark::State& state)
{
    useMachine("x86_64");
    uint8_t value = 0;
    for (auto _ : state) {
        // `value` is uint8_t, so after 255 it wraps to 0 and triggers the clear once per 256
        // writes; `% 100` keeps the sent value within 0 to 99.
        benchmark::DoNotOptimize(ddcWriteValue(2, 0x10, value++ % 100, false));
        if (value == 0)
            clearTransactions();
    }
}
BENCHMARK(IntelSetVCPFeature);

void IntelGetVCPFeature(benchmark::State& state)
{
    useMachine("x86_64");
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ddcReadCurrentValue(2, 0x10, 100));
        if (++n % 256 == 0)
            clearTransactions();
    }
}
BENCHMARK(IntelGetVCPFeature);

void AppleSiliconSetVCPFeature(benchmark::State& state)
{
    useMachine("arm64");
    const auto service = serviceFor(2);
    uint16_t value = 0;
    for (auto _ : state) {
        // uint16_t wraps at 65,536, a multiple of 256, so the clear stays once per 256 writes
        // across the wrap.
        AppleSiliconDDC::write(service, 0x10, value++ % 100, false);
        if (value % 256 == 0)
            clearTransactions();
    }
}
BENCHMARK(AppleSiliconSetVCPFeature);

void AppleSiliconGetVCPFeature(benchmark::State& state)
{
    useMachine("arm64");
    const auto service = serviceFor(2);
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(AppleSiliconDDC::read(service, 0x10));
        if (++n % 256 == 0)
            clearTransactions();
    }
}
BENCHMARK(AppleSiliconGetVCPFeature);

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir configHome;
    // Set before QCoreApplication exists so everything reads the temporary config folder;
    // unsetting the trace variable keeps tracing out of the timings.
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    qunsetenv("LUMIVO_SIM_TRACE");
    QCoreApplication app(argc, argv);
    NoSleepClock clock;
    // The shared clock is installed before any benchmark runs and reset to null before `clock`
    // leaves scope.
    platform::Clock::setShared(&clock);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::Clock::setShared(nullptr);
    return 0;
}
