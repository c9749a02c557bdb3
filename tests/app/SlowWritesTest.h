#pragma once

// The real application with two monitors that take 1.5 s for each DDC/CI transaction: a quit waits for
// their queued writes, and a `set --all` keeps them busy for seconds.
#include "EndToEndSupport.h"

#include <QProcess>
#include <QStringList>

class SlowWritesTest : public end_to_end::ApplicationTest {
protected:
    static constexpr const char* dellUuid = "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34";

    QByteArray machineDescription() const override
    {
        return R"({"architecture": "x86_64", "displays": [
            {"id": 1, "builtIn": true, "vendor": 1552, "model": 40960, "productName": "Color LCD"},
            {"id": 2, "vendor": 4268, "model": 41350, "serial": 809058892, "productName": "DELL U2720Q",
             "ddc": {"faults": {"latencyMs": 1500}}, "uuid": "9E3F52B1-7A4C-4D11-8E2B-5C0D6F1A7B34"},
            {"id": 3, "vendor": 7789, "model": 30470, "serial": 264001, "productName": "LG HDR 4K",
             "ddc": {"faults": {"latencyMs": 1500}}, "uuid": "C41A0E6D-93B2-4F58-A7D9-2E6B8F03C15A"}]})";
    }
    QByteArray settingsDocument() const override
    {
        return R"({"com_lumivo_onboardingCompleted": true, "com_lumivo_analyticsEnabledPreference": false})";
    }

    // Starts `set --all` (two writes for each monitor, 3 s of them) with the tool waiting `timeoutSeconds`
    // for its reply, and returns once Lumivo handles the request.
    void startSetAll(QProcess& tool, int timeoutSeconds)
    {
        tool.start(QStringLiteral(LUMIVO_TOOL), {QStringLiteral("set"), QStringLiteral("--all"), QStringLiteral("--brightness"),
                                                 QStringLiteral("10"), QStringLiteral("--contrast"), QStringLiteral("10"),
                                                 QStringLiteral("--timeout"), QString::number(timeoutSeconds)});
        QByteArray output;
        ASSERT_TRUE(end_to_end::waitFor([&] {
            output += app.readAll();
            return output.contains("Handling deeplink:  lumivo://cli/set?");
        })) << output.toStdString();
    }
};
