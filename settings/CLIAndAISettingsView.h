#pragma once

#include "settings/CommandLineInstaller.h"
#include "settings/PaneForm.h"

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace settings {

// What the command-line pane shows, from the link's state, the last run's error and whether a run is
// under way.
struct CommandLinePaneState {
    QString status;
    bool uninstall = false; // the button: "Uninstall" (plain) or "Install" (prominent)
    bool buttonEnabled = true;
    QString note;                    // rich text: what installing does, where
    std::optional<QString> pathHint; // rich text: how to put the folder on PATH
    bool operator==(const CommandLinePaneState&) const = default;
};

CommandLinePaneState commandLinePaneState(const CommandLineInstaller::Status& status, const std::optional<QString>& error,
                                          bool running);

// The pane "Command Line & AI": installs and removes the `lumivo` command for this user. The link's
// state is read again each time the pane is shown and after each run.
class CLIAndAISettingsView : public PaneForm {
    Q_OBJECT
public:
    using EnvironmentSource = std::function<CommandLineInstaller::Environment()>;
    // Where the pane finds the program, the home folder and PATH; this process's unless replaced.
    static EnvironmentSource& environmentSource();

    explicit CLIAndAISettingsView(QWidget* parent = nullptr);

    // Reads the link's state again and redraws.
    void refresh();
    const CommandLinePaneState& state() const { return m_state; }
    QPushButton* button() const { return m_button; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void run();
    void render();

    CommandLineInstaller m_installer;
    CommandLineInstaller::Status m_status;
    std::optional<QString> m_error;
    bool m_running = false;
    CommandLinePaneState m_state;

    QLabel* m_statusLabel;
    QPushButton* m_button;
    QLabel* m_note;
    QLabel* m_pathHint;
};

} // namespace settings
