#include "Snapshots.h"

#include "settings/CLIAndAISettingsView.h"
#include "settings/SettingsStyles.h"
#include "settings/SettingsWindow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace settings;

// The settings window at the command-line pane, over a home folder and a Lumivo of the snapshot's own,
// so the user's own ~/.local/bin never shows. Installed: the link is there and ~/.local/bin is on PATH.
snapshots::Snapshot commandLinePane(bool installed)
{
    struct Held {
        QTemporaryDir root;
        ~Held() { CLIAndAISettingsView::environmentSource() = &CommandLineInstaller::Environment::current; }
    };
    auto held = std::make_shared<Held>();
    const QDir root(held->root.path());
    root.mkpath(QStringLiteral("home/.local/bin"));
    root.mkpath(QStringLiteral("app"));
    QFile tool(root.filePath(QStringLiteral("app/lumivo")));
    if (tool.open(QIODevice::WriteOnly))
        tool.write("#!/bin/sh\n");
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const CommandLineInstaller::Environment environment{
        tool.fileName(), root.filePath(QStringLiteral("home")),
        installed ? root.filePath(QStringLiteral("home/.local/bin")) + QStringLiteral(":/usr/bin:/bin") : QStringLiteral("/usr/bin:/bin")};
    if (installed)
        CommandLineInstaller(environment).install();
    CLIAndAISettingsView::environmentSource() = [environment] { return environment; };

    return snapshots::settingsWindowAt(QStringLiteral("Command Line & AI"), held);
}

} // namespace

LUMIVO_SNAPSHOT("settings-command-line", [] { return commandLinePane(false); });
LUMIVO_SNAPSHOT("settings-command-line-installed", [] { return commandLinePane(true); });
