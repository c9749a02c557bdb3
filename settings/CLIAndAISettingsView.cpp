/*
 * The "Command Line Tool" row of the settings pane, with a status caption, an Install/Uninstall
 * button, a note and an optional PATH hint. commandLinePaneState is a pure mapping from the
 * installer's Status, the last run's error and the running flag to every text and button setting.
 * The view keeps those three inputs in members, and render always recomputes m_state from them
 * before touching a widget. refresh reads the status again and renders; run performs the action
 * synchronously and then refreshes; showing the pane clears the stored error and refreshes.
 */
#include "settings/CLIAndAISettingsView.h"

#include "ui/Scheme.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace settings {

namespace {

QString commandLineCode(const QString& text)
{
    return QStringLiteral("<code style=\"font-family: monospace\">%1</code>").arg(text.toHtmlEscaped());
}

} // namespace

CommandLinePaneState commandLinePaneState(const CommandLineInstaller::Status& status, const std::optional<QString>& error,
                                          bool running)
{
    using LinkState = CommandLineInstaller::LinkState;
    // The status line is chosen by precedence. An error wins, then an installed link, then a
    // foreign file, then a missing tool, then "Not installed". For example, a foreign file with no
    // tool beside Lumivo shows the kept message, not the missing-tool one.
    CommandLinePaneState state;
    const bool installed = status.link == LinkState::installed || status.link == LinkState::program;
    if (error)
        state.status = *error;
    else if (installed)
        state.status = CLIAndAISettingsView::tr("Installed at %1").arg(status.shownLink);
    else if (status.link == LinkState::foreign)
        state.status = CommandLineInstaller::keptMessage(status.shownLink);
    else if (!status.toolFound)
        state.status = CommandLineInstaller::missingToolMessage();
    else
        state.status = CLIAndAISettingsView::tr("Not installed");
    // The program state counts as installed, so the button reads Uninstall, while the next line
    // keeps it disabled.
    state.uninstall = installed;
    // Lumivo's own program in that folder is not the pane's to remove.
    state.buttonEnabled = !running && status.link != LinkState::program;
    state.note = CLIAndAISettingsView::tr("Installs the %1 command to %2 for scripting monitor control from the terminal.")
                     .arg(commandLineCode(QStringLiteral("lumivo")), status.shownDirectory.toHtmlEscaped());
    // pathHint stays empty when the folder is on PATH, and render hides the label then.
    if (!status.onPath)
        state.pathHint = CLIAndAISettingsView::tr("%1 is not on your PATH, so the shell will not find %2 by name. "
                                                  "Add this line to ~/.profile and log in again:<br>%3")
                             .arg(status.shownDirectory.toHtmlEscaped(), commandLineCode(QStringLiteral("lumivo")),
                                  commandLineCode(QStringLiteral("export PATH=\"$HOME/.local/bin:$PATH\"")));
    return state;
}

// A function-local static, initialised once to the current environment; callers may assign another
// function. Both the constructor and refresh use it.
CLIAndAISettingsView::EnvironmentSource& CLIAndAISettingsView::environmentSource()
{
    static EnvironmentSource source = &CommandLineInstaller::Environment::current;
    return source;
}

// If the source has been set to an empty function, the installer falls back to the current
// environment here, and refresh keeps whatever installer it already has.
CLIAndAISettingsView::CLIAndAISettingsView(QWidget* parent)
    : PaneForm(parent)
    , m_installer(environmentSource() ? environmentSource()() : CommandLineInstaller::Environment::current())
{
    setObjectName(QStringLiteral("CLIAndAISettingsView"));
    FormSection* section = addSection();
    QVBoxLayout* rows = section->addStack(8);
    // The labels and the button are parented to the widget that holds the stack layout.
    QWidget* stack = rows->parentWidget();

    auto* row = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(bodyText(tr("Command Line Tool"), QFont::Medium, stack));
    m_statusLabel = captionText(QString(), stack);
    m_statusLabel->setObjectName(QStringLiteral("CommandLineStatus"));
    titles->addWidget(m_statusLabel);
    row->addLayout(titles, 1);
    m_button = new QPushButton(stack);
    m_button->setObjectName(QStringLiteral("CommandLineButton"));
    connect(m_button, &QPushButton::clicked, this, [this] { run(); });
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    rows->addLayout(row);

    const auto richCaption = [stack](const char* name) {
        QLabel* label = captionText(QString(), stack);
        label->setObjectName(QString::fromLatin1(name));
        // Only our own texts, with the paths escaped.
        label->setTextFormat(Qt::RichText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    m_note = richCaption("CommandLineNote");
    rows->addWidget(m_note);
    m_pathHint = richCaption("CommandLinePathHint");
    rows->addWidget(m_pathHint);
    // Fills every label before the pane is first shown.
    refresh();
}

void CLIAndAISettingsView::refresh()
{
    if (const EnvironmentSource& source = environmentSource())
        m_installer = CommandLineInstaller(source());
    m_status = m_installer.status();
    render();
}

void CLIAndAISettingsView::showEvent(QShowEvent* event)
{
    PaneForm::showEvent(event);
    // A fresh look: the last run's error gives way to what is there now.
    m_error.reset();
    refresh();
}

void CLIAndAISettingsView::run()
{
    // Refuses a second run while one is under way.
    if (m_running)
        return;
    // The run is a few calls on the user's own folder; the button stays off until it is over. Turned
    // off, it hands the keys on to the next control (the search field, where the next key typed would
    // replace the panes): they come back to it, which now offers the other action.
    const bool hadKeys = window()->focusWidget() == m_button;
    m_running = true;
    // Renders with m_running set, so the button is disabled during the calls.
    render();
    // Read before the call, because refresh below replaces m_state.
    const bool uninstall = m_state.uninstall;
    m_error = uninstall ? m_installer.uninstall() : m_installer.install();
    // Cleared before refresh, so the render inside it can enable the button again.
    m_running = false;
    refresh();
    if (hadKeys && m_button->isEnabled())
        m_button->setFocus(Qt::OtherFocusReason);
}

void CLIAndAISettingsView::render()
{
    m_state = commandLinePaneState(m_status, m_error, m_running);
    m_statusLabel->setText(m_state.status);
    m_button->setText(m_state.uninstall ? tr("Uninstall") : tr("Install"));
    // Install is drawn prominent and Uninstall plain.
    ui::setProminent(m_button, !m_state.uninstall);
    m_button->setEnabled(m_state.buttonEnabled);
    m_note->setText(m_state.note);
    m_pathHint->setText(m_state.pathHint.value_or(QString()));
    m_pathHint->setVisible(m_state.pathHint.has_value());
}

} // namespace settings

#include "moc_CLIAndAISettingsView.cpp"
