/*
 * Tests a command-line installer that puts a `lumivo` symlink in ~/.local/bin pointing at the tool
 * beside Lumivo, and the settings pane that drives it. The fixture builds a temporary root holding
 * a home folder and an executable app/Lumivo with app/lumivo beside it. Each CommandLineInstaller
 * is given an Environment of tool path, home folder and search path, so the real home and PATH are
 * never touched. Installer tests check the linkState it reports, the message it returns (nullopt
 * on success) and what is left on disk. Pane tests point the view's environment source at the
 * fixture in SetUp and put it back in TearDown.
 */
#include "platform/GuiApplication.h"

#include "settings/CLIAndAISettingsView.h"
#include "settings/CommandLineInstaller.h"
#include "settings/SettingsWindow.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

using namespace settings;
using LinkState = CommandLineInstaller::LinkState;

namespace {

// A home folder of its own and a Lumivo with its `lumivo` beside it, both under one temporary folder.
class CommandLineInstallerTest : public ::testing::Test {
protected:
    // Both names are made executable in app, matching the "another copy of Lumivo" case, where a
    // folder holding Lumivo and lumivo makes a link to it replaceable rather than foreign.
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        // Only home is made, not home/.local/bin, so each test starts with the folder absent, as
        // the first test checks before installing.
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("home")));
        makeProgram(QStringLiteral("app/Lumivo"));
        makeProgram(QStringLiteral("app/lumivo"));
    }

    // Every helper resolves against the temporary root: link() is <root>/home/.local/bin/lumivo.
    // Because home() is passed as the home folder, statuses show it as ~/.local/bin/lumivo.
    QString path(const QString& relative) const { return QDir(root.path()).filePath(relative); }
    QString home() const { return path(QStringLiteral("home")); }
    QString tool() const { return path(QStringLiteral("app/lumivo")); }
    QString link() const { return path(QStringLiteral("home/.local/bin/lumivo")); }
    QString bin() const { return path(QStringLiteral("home/.local/bin")); }

    // The default search path names neither the temporary home nor its bin folder, so
    // binDirectoryOnPath is false unless a test passes its own path, as the Status in the first
    // test expects.
    CommandLineInstaller::Environment environment(const QString& searchPath = QStringLiteral("/usr/bin:/bin")) const
    {
        // Given in the order tool path, home folder, search path, the same order the direct
        // constructions below use.
        return {tool(), home(), searchPath};
    }
    CommandLineInstaller installer(const QString& searchPath = QStringLiteral("/usr/bin:/bin")) const
    {
        return CommandLineInstaller(environment(searchPath));
    }

    // Writes a tiny shell script and sets owner-only permissions. With executable false the owner
    // lacks execute, which the installer treats like a missing tool. An ASSERT in this void helper
    // only returns from the helper, so the caller keeps running after a failure here.
    void makeProgram(const QString& relative, bool executable = true) const
    {
        const QString file = path(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile program(file);
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n");
        program.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner;
        ASSERT_TRUE(program.setPermissions(permissions));
    }
    // The folder is made first; the symlink keeps its target as given, and a relative target
    // resolves from the bin folder.
    void makeLink(const QString& target) const
    {
        ASSERT_TRUE(QDir().mkpath(bin()));
        // QFile::link does not overwrite an existing entry, so a loop that calls this must remove
        // the previous link first.
        ASSERT_TRUE(QFile::link(target, link()));
    }
    // symLinkTarget returns an absolute path even for a relative link, so comparing it with tool()
    // does not depend on how the installer wrote the target.
    QString linkTarget() const { return QFileInfo(link()).symLinkTarget(); }
    // What the folder holds: no temporary link may stay behind.
    QStringList binEntries() const
    {
        // Hidden and System widen the listing, so dot-named or unusual entries left beside the
        // link are counted too.
        return QDir(bin()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // Removed with all its contents, links included, when the fixture is destroyed.
    QTemporaryDir root;
};

TEST_F(CommandLineInstallerTest, InstallMakesTheFolderAndTheLinkAndUninstallRemovesIt)
{
    const CommandLineInstaller cli = installer();
    EXPECT_EQ(cli.linkState(), LinkState::absent);
    EXPECT_FALSE(QFileInfo::exists(bin()));

    // nullopt means success; any string is the message meant for the user.
    EXPECT_EQ(cli.install(), std::nullopt);
    EXPECT_TRUE(QFileInfo(bin()).isDir()) << "~/.local/bin is made when missing";
    EXPECT_TRUE(QFileInfo(link()).isSymLink());
    EXPECT_EQ(linkTarget(), tool());
    EXPECT_EQ(binEntries(), QStringList{QStringLiteral("lumivo")});
    EXPECT_EQ(cli.linkState(), LinkState::installed);
    // Compared field by field: state, tool found, folder on PATH (false under the fixture's
    // default path), then the link and its folder written with ~ for the home folder.
    EXPECT_EQ(cli.status(), (CommandLineInstaller::Status{LinkState::installed, true, false, QStringLiteral("~/.local/bin/lumivo"),
                                                          QStringLiteral("~/.local/bin")}));
    EXPECT_EQ(cli.install(), std::nullopt) << "installing again changes nothing";
    EXPECT_EQ(linkTarget(), tool());

    EXPECT_EQ(cli.uninstall(), std::nullopt);
    EXPECT_FALSE(QFileInfo(link()).isSymLink());
    EXPECT_TRUE(QFileInfo(bin()).isDir()) << "the folder is the user's and stays";
    EXPECT_EQ(cli.linkState(), LinkState::absent);
    EXPECT_EQ(cli.uninstall(), std::nullopt) << "nothing there is no failure";
}

TEST_F(CommandLineInstallerTest, ARelativeLinkToOurProgramCountsAsInstalled)
{
    // From <root>/home/.local/bin, three levels up is <root>, so this relative target names the
    // fixture's own tool.
    makeLink(QStringLiteral("../../../app/lumivo"));
    EXPECT_EQ(installer().linkState(), LinkState::installed);
}

TEST_F(CommandLineInstallerTest, DanglingAndStaleLinksAreReplaced)
{
    makeProgram(QStringLiteral("old/Lumivo"));
    makeProgram(QStringLiteral("old/lumivo"));
    const struct {
        const char* name;
        QString target;
    } cases[] = {
        {"dangling", path(QStringLiteral("gone/lumivo"))},
        {"dangling, relative", QStringLiteral("nowhere/lumivo")},
        {"another copy of Lumivo", path(QStringLiteral("old/lumivo"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no link, because the previous iteration removed it.
        makeLink(c.target);
        const CommandLineInstaller cli = installer();
        // A dangling link (relative "nowhere/lumivo" resolves inside the bin folder, where nothing
        // exists) or a link to another Lumivo is replaceable. Install overwrites it in place and
        // leaves a single entry.
        EXPECT_EQ(cli.linkState(), LinkState::replaceable);
        EXPECT_EQ(cli.status().link, LinkState::replaceable);
        EXPECT_EQ(cli.install(), std::nullopt);
        EXPECT_EQ(linkTarget(), tool());
        EXPECT_EQ(binEntries(), QStringList{QStringLiteral("lumivo")});
        // Removed so the next case's makeLink can create the link again.
        ASSERT_TRUE(QFile::remove(link()));
    }
    // A stale link of Lumivo's also goes with an uninstall.
    makeLink(path(QStringLiteral("gone/lumivo")));
    EXPECT_EQ(installer().uninstall(), std::nullopt);
    EXPECT_FALSE(QFileInfo(link()).isSymLink());
}

TEST_F(CommandLineInstallerTest, SomeoneElsesFileIsNeverReplacedOrRemoved)
{
    makeProgram(QStringLiteral("other/lumivo")); // a program of that name without a Lumivo beside it
    makeProgram(QStringLiteral("other/tool"));
    // Install and uninstall both return this same message, so a foreign entry blocks both.
    const QString kept = QStringLiteral("~/.local/bin/lumivo is not Lumivo's; it is left in place");
    const struct {
        const char* name;
        std::function<void()> make;
        std::function<bool()> unchanged;
    } cases[] = {
        {"a file of its own",
         [&] {
             ASSERT_TRUE(QDir().mkpath(bin()));
             QFile file(link());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("mine");
         },
         [&] {
             QFile file(link());
             return !QFileInfo(link()).isSymLink() && file.open(QIODevice::ReadOnly) && file.readAll() == "mine";
         }},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkpath(link())); }, [&] { return QFileInfo(link()).isDir(); }},
        {"a link to another lumivo", [&] { makeLink(path(QStringLiteral("other/lumivo"))); },
         [&] { return linkTarget() == path(QStringLiteral("other/lumivo")); }},
        {"a link to another program", [&] { makeLink(path(QStringLiteral("other/tool"))); },
         [&] { return linkTarget() == path(QStringLiteral("other/tool")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const CommandLineInstaller cli = installer();
        // A plain file, a folder, and a link to any program without Lumivo beside it are all
        // foreign.
        EXPECT_EQ(cli.linkState(), LinkState::foreign);
        EXPECT_EQ(cli.install(), kept);
        EXPECT_TRUE(c.unchanged());
        EXPECT_EQ(cli.uninstall(), kept);
        EXPECT_TRUE(c.unchanged());
        // Only the original entry remains; no temporary or backup entry was left beside it.
        EXPECT_EQ(binEntries(), QStringList{QStringLiteral("lumivo")});
        // isSymLink is tested first because isDir follows links. A link (even one to a folder) or
        // a plain file goes with QFile::remove; only a real folder needs a recursive removal.
        if (QFileInfo(link()).isSymLink() || !QFileInfo(link()).isDir())
            ASSERT_TRUE(QFile::remove(link()));
        else
            ASSERT_TRUE(QDir(link()).removeRecursively());
    }
}

TEST_F(CommandLineInstallerTest, LumivoInstalledIntoTheFolderItselfIsLeftAlone)
{
    makeProgram(QStringLiteral("home/.local/bin/Lumivo"));
    makeProgram(QStringLiteral("home/.local/bin/lumivo"));
    // The tool path here is the link path itself, as when Lumivo lives in ~/.local/bin; the search
    // path is empty.
    const CommandLineInstaller cli({link(), home(), QString()});
    EXPECT_EQ(cli.linkState(), LinkState::program);
    EXPECT_EQ(cli.install(), std::nullopt) << "the command is already there";
    // Uninstall refuses to delete a real program, and the file is still a plain file afterwards.
    EXPECT_EQ(cli.uninstall(), QStringLiteral("~/.local/bin/lumivo is Lumivo's own program, not a link; it is left in place"));
    EXPECT_TRUE(QFileInfo(link()).isFile());
    EXPECT_FALSE(QFileInfo(link()).isSymLink());
}

TEST_F(CommandLineInstallerTest, WithoutTheProgramBesideLumivoNothingIsMade)
{
    makeProgram(QStringLiteral("plain/lumivo"), false);
    // Three cases: a path with nothing there, a lumivo without execute permission, and an empty
    // path.
    for (const QString& missing : {path(QStringLiteral("nowhere/lumivo")), path(QStringLiteral("plain/lumivo")), QString()}) {
        SCOPED_TRACE(missing.toStdString());
        const CommandLineInstaller cli({missing, home(), QString()});
        EXPECT_EQ(cli.bundledCLIPath(), std::nullopt);
        EXPECT_FALSE(cli.status().toolFound);
        EXPECT_EQ(cli.install(), QStringLiteral("CLI binary not found beside Lumivo"));
        // Failing on the tool comes before any disk change, so not even the folder is made.
        EXPECT_FALSE(QFileInfo::exists(bin()));
    }
    // With the fixture's executable tool, bundledCLIPath returns the path it was given.
    EXPECT_EQ(installer().bundledCLIPath(), tool());
}

TEST_F(CommandLineInstallerTest, AFolderThatCannotBeMadeIsReported)
{
    // A plain file at home/.local makes creating home/.local/bin impossible, since a folder cannot
    // be made under a file.
    QFile blocker(path(QStringLiteral("home/.local")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const std::optional<QString> error = installer().install();
    ASSERT_TRUE(error);
    // Only the prefix is checked; the system's reason follows in parentheses and varies by
    // platform.
    EXPECT_TRUE(error->startsWith(QStringLiteral("Installation failed: ~/.local/bin could not be made ("))) << error->toStdString();
    EXPECT_EQ(installer().linkState(), LinkState::absent);
}

TEST_F(CommandLineInstallerTest, TheFolderIsOnPathOnlyWhenPathNamesIt)
{
    // The folder exists for every case, so the result turns on the search path alone.
    ASSERT_TRUE(QDir().mkpath(bin()));
    // An alias link to the home folder, for the case that reaches bin through a symlink.
    ASSERT_TRUE(QFile::link(home(), path(QStringLiteral("alias"))));
    const struct {
        QString searchPath;
        bool onPath;
    } cases[] = {
        {QStringLiteral("/usr/bin:/bin"), false},
        {QString(), false},
        {QStringLiteral("/usr/bin:") + bin(), true},
        {bin() + QStringLiteral("/:/usr/bin"), true},
        {home() + QStringLiteral("/./.local/bin"), true},
        {path(QStringLiteral("alias/.local/bin")), true},
        {QStringLiteral(".local/bin"), false},
        {home() + QStringLiteral("/.local"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.searchPath.toStdString());
        EXPECT_EQ(installer(c.searchPath).binDirectoryOnPath(), c.onPath);
    }
}

TEST(CommandLinePaneStateTest, ShowsTheLinkTheLastErrorAndTheWayToPath)
{
    // toolFound and onPath default to true, so the table's cases have no path hint and only the
    // tool message case needs false.
    const auto status = [](LinkState link, bool toolFound = true, bool onPath = true) {
        return CommandLineInstaller::Status{link, toolFound, onPath, QStringLiteral("~/.local/bin/lumivo"), QStringLiteral("~/.local/bin")};
    };
    const struct {
        const char* name;
        CommandLineInstaller::Status status;
        std::optional<QString> error;
        bool running;
        QString shown;
        bool uninstall;
        bool enabled;
    } cases[] = {
        {"nothing there", status(LinkState::absent), std::nullopt, false, "Not installed", false, true},
        {"a dangling link", status(LinkState::replaceable), std::nullopt, false, "Not installed", false, true},
        {"installed", status(LinkState::installed), std::nullopt, false, "Installed at ~/.local/bin/lumivo", true, true},
        {"Lumivo's own program there", status(LinkState::program), std::nullopt, false, "Installed at ~/.local/bin/lumivo", true,
         false},
        {"someone else's", status(LinkState::foreign), std::nullopt, false,
         "~/.local/bin/lumivo is not Lumivo's; it is left in place", false, true},
        {"no program beside Lumivo", status(LinkState::absent, false), std::nullopt, false, "CLI binary not found beside Lumivo",
         false, true},
        {"the last run failed", status(LinkState::installed), QStringLiteral("Uninstall failed: Permission denied"), false,
         "Uninstall failed: Permission denied", true, true},
        {"a run under way", status(LinkState::absent), std::nullopt, true, "Not installed", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A plain function of status, last error and whether a run is under way. The cases show
        // that an error replaces the status text and a run disables the button. Lumivo's own
        // program reads as installed with Uninstall shown but disabled; a replaceable link reads
        // as not installed.
        const CommandLinePaneState state = commandLinePaneState(c.status, c.error, c.running);
        EXPECT_EQ(state.status, c.shown);
        EXPECT_EQ(state.uninstall, c.uninstall);
        EXPECT_EQ(state.buttonEnabled, c.enabled);
        EXPECT_EQ(state.note, QStringLiteral("Installs the <code style=\"font-family: monospace\">lumivo</code> command to "
                                             "~/.local/bin for scripting monitor control from the terminal."));
        // Every table case is on PATH, so none shows a hint.
        EXPECT_EQ(state.pathHint, std::nullopt);
    }

    const CommandLinePaneState offPath = commandLinePaneState(status(LinkState::installed, true, false), std::nullopt, false);
    ASSERT_TRUE(offPath.pathHint);
    EXPECT_TRUE(offPath.pathHint->startsWith(QStringLiteral("~/.local/bin is not on your PATH")));
    // The quotes appear as &quot; because the hint is rich text, like the note with its <code>
    // markup.
    EXPECT_TRUE(offPath.pathHint->contains(QStringLiteral("export PATH=&quot;$HOME/.local/bin:$PATH&quot;")));
}

// The pane over the fixture's folders.
class CommandLinePaneTest : public CommandLineInstallerTest {
protected:
    void SetUp() override
    {
        CommandLineInstallerTest::SetUp();
        // A shared source that the view reads its environment from. It is set before the view is
        // built and shown, so the first status already reflects the fixture's folders.
        CLIAndAISettingsView::environmentSource() = [this] { return environment(); };
        view = std::make_unique<CLIAndAISettingsView>();
        view->show();
    }
    void TearDown() override
    {
        // The view goes before the source is restored to Environment::current. After this test the
        // lambda's fixture and its temporary root no longer exist, so later users must not reach
        // them.
        view.reset();
        CLIAndAISettingsView::environmentSource() = &CommandLineInstaller::Environment::current;
    }
    // The status label is found by its object name.
    QString shownStatus() const { return view->findChild<QLabel*>(QStringLiteral("CommandLineStatus"))->text(); }
    // Hiding and showing makes the pane read the disk again; the next test shows that without this
    // the button keeps its old text.
    void showAgain()
    {
        view->hide();
        view->show();
    }

    std::unique_ptr<CLIAndAISettingsView> view;
};

TEST_F(CommandLinePaneTest, InstallAndUninstallFollowTheLinkOnDisk)
{
    EXPECT_EQ(shownStatus(), QStringLiteral("Not installed"));
    EXPECT_EQ(view->button()->text(), QStringLiteral("Install"));
    const QLabel* hint = view->findChild<QLabel*>(QStringLiteral("CommandLinePathHint"));
    // Visible because the fixture's search path does not name the temporary bin folder.
    EXPECT_FALSE(hint->isHidden()) << "the fixture's PATH does not name ~/.local/bin";

    // The install has finished when click returns; the checks follow without processing events.
    view->button()->click();
    EXPECT_EQ(linkTarget(), tool());
    EXPECT_EQ(shownStatus(), QStringLiteral("Installed at ~/.local/bin/lumivo"));
    EXPECT_EQ(view->button()->text(), QStringLiteral("Uninstall"));
    EXPECT_TRUE(view->button()->isEnabled());

    // Removed by other means: the pane sees it the next time it is shown.
    ASSERT_TRUE(QFile::remove(link()));
    EXPECT_EQ(view->button()->text(), QStringLiteral("Uninstall"));
    showAgain();
    EXPECT_EQ(shownStatus(), QStringLiteral("Not installed"));
    EXPECT_EQ(view->button()->text(), QStringLiteral("Install"));

    // The first click installs again and turns the button into Uninstall, so the second click
    // removes the link.
    view->button()->click();
    view->button()->click();
    EXPECT_FALSE(QFileInfo(link()).isSymLink());
    EXPECT_EQ(shownStatus(), QStringLiteral("Not installed"));
}

TEST_F(CommandLinePaneTest, SomeoneElsesFileIsNamedAndKept)
{
    ASSERT_TRUE(QDir().mkpath(bin()));
    // A copied file is not a link, and the tool path points elsewhere, so the pane reports it as
    // someone else's file.
    ASSERT_TRUE(QFile::copy(path(QStringLiteral("app/Lumivo")), link()));
    showAgain();
    const QString kept = QStringLiteral("~/.local/bin/lumivo is not Lumivo's; it is left in place");
    EXPECT_EQ(shownStatus(), kept);
    // The button still offers Install, but clicking it leaves the file as it was.
    EXPECT_EQ(view->button()->text(), QStringLiteral("Install"));
    view->button()->click();
    EXPECT_EQ(shownStatus(), kept);
    EXPECT_FALSE(QFileInfo(link()).isSymLink());

    // Once it is gone, the next look offers the install again.
    ASSERT_TRUE(QFile::remove(link()));
    showAgain();
    EXPECT_EQ(shownStatus(), QStringLiteral("Not installed"));
}

TEST_F(CommandLinePaneTest, IsTheSettingsWindowsCommandLinePane)
{
    const QList<LumivoSettings::Pane> panes = LumivoSettings::panes();
    // Eight panes are expected, and this pane is at index 6.
    ASSERT_EQ(panes.size(), 8);
    EXPECT_EQ(panes[6].title, QStringLiteral("Command Line & AI"));
    // content() builds a new widget, owned here by the unique_ptr.
    std::unique_ptr<QWidget> content(panes[6].content());
    EXPECT_TRUE(qobject_cast<CLIAndAISettingsView*>(content.get()));
}

} // namespace
