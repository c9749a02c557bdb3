#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>

namespace platform {

// Prints one diagnostic line to standard output (lines of several threads never mix). The caller never
// waits for the reader: see ConsoleOutput.
void printLine(const QString& text);

// Text from outside (a link, a name, a sender, a message of a set or of the keyring) as it stands in a
// console line: spelled as the command-line tool spells it, so it cannot steer the terminal or hide, and
// past `consoleTextLength` characters cut, with its full length said. Every line that quotes such text
// quotes it through this.
QString consoleText(const QString& text);
constexpr qsizetype consoleTextLength = 300;

// Qt's own messages (qWarning and the like) go to standard error through a ConsoleOutput too.
void sendQtMessagesToConsole();

// Lines for one output (a file descriptor) that never hold up whoever writes them: whatever the output
// (a terminal, a pipe, a file, a socket), the caller only hands lines over and a thread of its own writes
// them, so a reader that falls behind, or never reads, stalls only that thread. Lines beyond `bound`
// bytes waiting are dropped, and once the reader takes lines again one more line says how many. An
// output that is closed (EPIPE, no SIGPIPE) takes nothing more; one that fails otherwise (a full disk)
// loses the lines it could not take, and the first write that goes through again says how many first.
class ConsoleOutput {
public:
    static constexpr qsizetype defaultBound = 512 * 1024;

    explicit ConsoleOutput(int fd, qsizetype bound = defaultBound);
    // Waits for the line being written; only for outputs that end (the process-wide ones live on).
    ~ConsoleOutput();
    ConsoleOutput(const ConsoleOutput&) = delete;
    ConsoleOutput& operator=(const ConsoleOutput&) = delete;

    // One line, without its line feed.
    void write(const QByteArray& line);
    // Waits until every line taken is written, or until the reader has taken nothing for `patience` (four
    // times that at most in all); true when nothing is left.
    bool flush(std::chrono::milliseconds patience);

    // The process's standard output and standard error, made on first use and kept until the process ends,
    // when what they still hold is flushed while the reader keeps reading.
    static ConsoleOutput& standardOutput();
    static ConsoleOutput& standardError();
    // Test programs that capture standard output as a file (GoogleTest's CaptureStdout) read it right
    // after the code under test returns: there, the two process-wide outputs write in the caller's thread.
    static void writeInCallerForTesting();

private:
    struct Private;
    void run();
    const std::unique_ptr<Private> d;
};

} // namespace platform
