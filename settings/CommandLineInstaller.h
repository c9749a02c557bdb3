#pragma once

#include <QCoreApplication>
#include <QString>

#include <optional>

namespace settings {

// Makes the `lumivo` command available to one user: the link ~/.local/bin/lumivo to the `lumivo`
// program beside Lumivo. It needs no privileges, shell or prompt, and it never replaces or removes a
// file that is not a link of Lumivo's.
class CommandLineInstaller {
    Q_DECLARE_TR_FUNCTIONS(CommandLineInstaller)
public:
    struct Environment {
        QString tool;       // where the program beside Lumivo is (it may be missing)
        QString home;       // the user's home folder
        QString searchPath; // the PATH programs are looked up in
        // This process's: `lumivo` in Lumivo's own folder, $HOME and $PATH.
        static Environment current();
    };

    // What the link's path holds.
    enum class LinkState {
        absent,
        installed,   // a link to our program
        program,     // our program itself (Lumivo was installed into that folder): nothing to link
        replaceable, // a link to nothing, or to the program of another copy of Lumivo
        foreign,     // anything else: someone else's, kept as it is
    };

    // All the pane shows, read afresh.
    struct Status {
        LinkState link = LinkState::absent;
        bool toolFound = false;
        bool onPath = false;
        QString shownLink;      // the link's path as the user reads it (~/.local/bin/lumivo)
        QString shownDirectory; // its folder (~/.local/bin)
        bool operator==(const Status&) const = default;
    };

    explicit CommandLineInstaller(Environment environment);

    const Environment& environment() const { return m_environment; }
    QString binDirectory() const;
    QString linkPath() const;
    // The program beside Lumivo, when an executable file is there.
    std::optional<QString> bundledCLIPath() const;
    LinkState linkState() const;
    bool binDirectoryOnPath() const;
    Status status() const;
    // A path under the home folder written from "~".
    QString shownPath(const QString& path) const;

    // Each gives none on success, else what went wrong, for the user.
    // Makes the folder when missing, then puts a temporary link in place under the link's name.
    std::optional<QString> install() const;
    // Removes a link of Lumivo's; nothing there is success.
    std::optional<QString> uninstall() const;

    // Why a file at `shownLink` that is not Lumivo's stays.
    static QString keptMessage(const QString& shownLink);
    static QString missingToolMessage();

private:
    Environment m_environment;
};

} // namespace settings
