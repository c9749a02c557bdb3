/*
 * Manages a user-level symlink from binDirectory to the tool named in the Environment. Every query
 * reads the filesystem afresh from the paths derived from m_environment, and no other state is
 * kept. linkState classifies what the link's path holds, and install and uninstall each re-check
 * it before acting. install builds the link under a temporary name and renames it into place, so
 * the final path never holds a half-made link. status gathers everything the pane shows in one
 * value.
 */
#include "settings/CommandLineInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <system_error>

namespace settings {

namespace {

std::filesystem::path installerFsPath(const QString& path)
{
    // QFile::encodeName gives the file-system encoding of the path.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString installerReason(const std::error_code& error)
{
    return QString::fromLocal8Bit(error.message().c_str());
}

// Moves `from` to `to` only while nothing is at `to`; file systems without that form get a plain rename.
std::error_code renameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // RENAME_NOREPLACE makes the rename fail with EEXIST when the target appears. EINVAL or ENOSYS
    // mean that form is unavailable, and the fallback rename does replace; every other errno is
    // returned as it is.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    const int error = errno;
    if (error != EINVAL && error != ENOSYS)
        return std::error_code(error, std::generic_category());
    std::error_code plain;
    std::filesystem::rename(from, to, plain);
    return plain;
}

} // namespace

CommandLineInstaller::Environment CommandLineInstaller::Environment::current()
{
    return {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("lumivo")), QDir::homePath(),
            qEnvironmentVariable("PATH")};
}

CommandLineInstaller::CommandLineInstaller(Environment environment)
    : m_environment(std::move(environment))
{
}

QString CommandLineInstaller::binDirectory() const
{
    return QDir::cleanPath(m_environment.home + QStringLiteral("/.local/bin"));
}

QString CommandLineInstaller::linkPath() const
{
    return binDirectory() + QStringLiteral("/lumivo");
}

std::optional<QString> CommandLineInstaller::bundledCLIPath() const
{
    const QFileInfo tool(m_environment.tool);
    // An empty path, a folder or a non-executable file all count as no tool; the result is
    // absolute.
    if (m_environment.tool.isEmpty() || !tool.isFile() || !tool.isExecutable())
        return std::nullopt;
    return tool.absoluteFilePath();
}

CommandLineInstaller::LinkState CommandLineInstaller::linkState() const
{
    std::error_code error;
    const std::filesystem::path link = installerFsPath(linkPath());
    // symlink_status inspects the link itself rather than what it points to.
    const std::filesystem::file_status entry = std::filesystem::symlink_status(link, error);
    // Tested before the error, so a missing path counts as absent whatever the error code holds.
    if (entry.type() == std::filesystem::file_type::not_found)
        return LinkState::absent;
    if (error)
        return LinkState::foreign; // unreadable: not ours to touch
    const std::optional<QString> tool = bundledCLIPath();
    const QString toolPath = tool ? QFileInfo(*tool).canonicalFilePath() : QString();
    // A regular file or folder is the program only when its canonical path equals the tool's, for
    // instance when Lumivo was installed into that bin folder itself.
    if (entry.type() != std::filesystem::file_type::symlink)
        return !toolPath.isEmpty() && QFileInfo(linkPath()).canonicalFilePath() == toolPath ? LinkState::program : LinkState::foreign;
    const std::filesystem::path target = std::filesystem::read_symlink(link, error);
    if (error)
        return LinkState::foreign;
    // A relative target is resolved against the bin folder, where the link lives.
    const QString targetPath = QDir(binDirectory()).absoluteFilePath(QFile::decodeName(target.c_str()));
    const QFileInfo resolved(targetPath);
    const QString canonical = resolved.canonicalFilePath();
    if (canonical.isEmpty())
        return LinkState::replaceable; // leads nowhere
    if (canonical == toolPath)
        return LinkState::installed;
    // The program of another copy of Lumivo (an older build or place): the link is stale.
    const QFileInfo program(canonical);
    const QFileInfo application(program.dir().filePath(QStringLiteral("Lumivo")));
    // A target is treated as another copy only if it is named lumivo and an executable Lumivo sits
    // in the same folder.
    if (program.fileName() == QLatin1String("lumivo") && application.isFile() && application.isExecutable())
        return LinkState::replaceable;
    return LinkState::foreign;
}

bool CommandLineInstaller::binDirectoryOnPath() const
{
    const QString directory = binDirectory();
    const QString canonical = QFileInfo(directory).canonicalFilePath();
    // Empty entries and relative entries are skipped. A match is either the cleaned text, so
    // "/home/u/.local/bin/" matches for home /home/u, or the same canonical folder reached through
    // a symlink; the latter needs the folder to exist.
    for (const QString& entry : m_environment.searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(entry))
            continue;
        if (QDir::cleanPath(entry) == directory)
            return true;
        if (!canonical.isEmpty() && QFileInfo(entry).canonicalFilePath() == canonical)
            return true;
    }
    return false;
}

QString CommandLineInstaller::shownPath(const QString& path) const
{
    const QString home = QDir::cleanPath(m_environment.home);
    const QString clean = QDir::cleanPath(path);
    // The trailing slash keeps /home/user2 from being shortened for the home /home/user, and a
    // home of "/" is never abbreviated. For example, /home/u/.local/bin becomes ~/.local/bin.
    if (!home.isEmpty() && home != QLatin1String("/") && clean.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + clean.mid(home.size());
    return clean;
}

CommandLineInstaller::Status CommandLineInstaller::status() const
{
    return {linkState(), bundledCLIPath().has_value(), binDirectoryOnPath(), shownPath(linkPath()), shownPath(binDirectory())};
}

QString CommandLineInstaller::keptMessage(const QString& shownLink)
{
    return tr("%1 is not Lumivo's; it is left in place").arg(shownLink);
}

QString CommandLineInstaller::missingToolMessage()
{
    return tr("CLI binary not found beside Lumivo");
}

std::optional<QString> CommandLineInstaller::install() const
{
    const std::optional<QString> tool = bundledCLIPath();
    // Checks run in this order: a missing tool, then a foreign file that is refused, then an
    // existing installation that is success with nothing done.
    if (!tool)
        return missingToolMessage();
    const LinkState state = linkState();
    if (state == LinkState::foreign)
        return keptMessage(shownPath(linkPath()));
    if (state == LinkState::installed || state == LinkState::program)
        return std::nullopt;

    const auto failed = [](const std::error_code& error) { return tr("Installation failed: %1").arg(installerReason(error)); };
    std::error_code error;
    const std::filesystem::path directory = installerFsPath(binDirectory());
    std::filesystem::create_directories(directory, error);
    if (error)
        return tr("Installation failed: %1 could not be made (%2)").arg(shownPath(binDirectory()), installerReason(error));

    // The link is made under a name of its own and then renamed, so the path never holds a half-made link.
    std::filesystem::path temporary;
    // The name is ".lumivo-" plus 16 hex digits. Only a name clash retries; after 16 clashes the
    // file_exists error remains and is reported as a failure.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral(".lumivo-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        temporary = directory / QFile::encodeName(name).toStdString();
        std::filesystem::create_symlink(installerFsPath(*tool), temporary, error);
        if (error != std::errc::file_exists)
            break;
    }
    if (error)
        return failed(error);

    // Nothing there: nothing may be replaced should something appear meanwhile. A dangling or stale
    // link of Lumivo's is replaced in one step.
    if (state == LinkState::absent)
        error = renameWithoutReplacing(temporary, installerFsPath(linkPath()));
    else
        std::filesystem::rename(temporary, installerFsPath(linkPath()), error);
    // The temporary link is removed on any failure. A file that appeared at the path meanwhile is
    // reported with the kept message.
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return error == std::errc::file_exists ? keptMessage(shownPath(linkPath())) : failed(error);
    }
    return std::nullopt;
}

std::optional<QString> CommandLineInstaller::uninstall() const
{
    // The state is read again here, since the file may have changed since status was shown.
    switch (linkState()) {
    case LinkState::absent:
        return std::nullopt;
    case LinkState::foreign:
        return keptMessage(shownPath(linkPath()));
    case LinkState::program:
        return tr("%1 is Lumivo's own program, not a link; it is left in place").arg(shownPath(linkPath()));
    case LinkState::installed:
    case LinkState::replaceable:
        break;
    }
    std::error_code error;
    std::filesystem::remove(installerFsPath(linkPath()), error);
    // A link that vanished after the check still counts as uninstalled.
    if (error && error != std::errc::no_such_file_or_directory)
        return tr("Uninstall failed: %1").arg(installerReason(error));
    return std::nullopt;
}

} // namespace settings
