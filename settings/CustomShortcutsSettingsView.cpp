#include "settings/CustomShortcutsSettingsView.h"

#include "core/DisplayStore.h"
#include "input/KeyboardShortcuts.h"
#include "settings/SettingsWidgets.h"
#include "settings/ShortcutRecorder.h"
#include "ui/Icons.h"
#include "ui/Scheme.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace settings {

namespace {

// "No External Displays", centred with its symbol and how to get a display listed.
QWidget* customShortcutsEmptyState()
{
    auto* state = new QWidget;
    state->setObjectName(QStringLiteral("NoExternalDisplays"));
    auto* layout = new QVBoxLayout(state);
    layout->setContentsMargins(0, 40, 0, 40);
    layout->setSpacing(12);
    auto* symbol = new QLabel(state);
    ui::followSchemeColors(symbol, [symbol] {
        symbol->setPixmap(ui::symbolPixmap(QStringLiteral("display.trianglebadge.exclamationmark"), 40,
                                           roleColor(TextRole::secondary), pixelRatio()));
    });
    symbol->setFixedSize(40, 40);
    symbol->setScaledContents(true);
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel* title = plainText(CustomShortcutsSettingsView::tr("No External Displays"), 13, TextRole::primary,
                              QFont::DemiBold, state);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    QLabel* hint = plainText(CustomShortcutsSettingsView::tr("Connect an external display with the DDC Control Mode to "
                                                             "configure input source keyboard shortcuts."),
                             11, TextRole::secondary, QFont::Normal, state);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignHCenter);
    hint->setMaximumWidth(400);
    // Centred between equal stretches, so the wrapped lines get the height they need.
    auto* hintRow = new QHBoxLayout;
    hintRow->addStretch(1);
    hintRow->addWidget(hint, 4);
    hintRow->addStretch(1);
    layout->addLayout(hintRow);
    return state;
}

// A kept binding's combination and the button that clears it.
QWidget* unlistedShortcutControl(const UnlistedInputShortcut& binding)
{
    auto* control = new QWidget;
    control->setObjectName(QStringLiteral("UnlistedShortcut"));
    auto* layout = new QHBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    QLabel* combination = plainText(binding.shortcut.description(), 13, TextRole::secondary, QFont::Normal, control);
    combination->setObjectName(QStringLiteral("UnlistedShortcutCombination"));
    layout->addWidget(combination, 0, Qt::AlignVCenter);
    auto* clear = new QPushButton(CustomShortcutsSettingsView::tr("Clear"), control);
    clear->setObjectName(QStringLiteral("ClearUnlistedShortcut"));
    clear->setAccessibleName(CustomShortcutsSettingsView::tr("Clear %1").arg(binding.label));
    layout->addWidget(clear, 0, Qt::AlignVCenter);
    // The model sees the change on its next turn and the section is rebuilt then, not inside this click.
    QObject::connect(clear, &QPushButton::clicked, combination, [name = binding.shortcutName, combination] {
        if (KeyboardShortcuts::Registry::shared().setShortcut(std::nullopt, name)
            != KeyboardShortcuts::Registry::SetResult::done)
            combination->setText(CustomShortcutsSettingsView::tr("The shortcut could not be removed"));
    });
    return control;
}

} // namespace

CustomShortcutsSettingsView::CustomShortcutsSettingsView(QWidget* parent)
    : CustomShortcutsSettingsView(DisplayStore::shared(), parent)
{
}

CustomShortcutsSettingsView::CustomShortcutsSettingsView(DisplayStore& store, QWidget* parent)
    : PaneForm(parent), m_rows(new InputShortcutRows(store, this))
{
    setObjectName(QStringLiteral("CustomShortcutsSettingsView"));
    QLabel* intro = plainText(tr("Configure keyboard shortcuts to switch input sources for each external display."), 13,
                              TextRole::secondary, QFont::DemiBold);
    intro->setWordWrap(true);
    addSection()->addRow(intro);
    // Nothing is drawn for changes while hidden; showing brings the rows up to date first.
    m_rows->setFollowing(false);
    connect(m_rows, &InputShortcutRows::changed, this, &CustomShortcutsSettingsView::rebuild);
    rebuild();
}

QList<ShortcutRecorder*> CustomShortcutsSettingsView::recorders() const
{
    QList<ShortcutRecorder*> all;
    for (FormSection* section : m_displaySections)
        all += section->findChildren<ShortcutRecorder*>();
    return all;
}

QString CustomShortcutsSettingsView::unlistedTitle()
{
    return tr("Displays Not Listed");
}

QList<QPushButton*> CustomShortcutsSettingsView::clearButtons() const
{
    if (!m_unlistedSection)
        return {};
    return m_unlistedSection->findChildren<QPushButton*>(QStringLiteral("ClearUnlistedShortcut"));
}

void CustomShortcutsSettingsView::showEvent(QShowEvent* event)
{
    m_rows->setFollowing(true);
    PaneForm::showEvent(event);
}

void CustomShortcutsSettingsView::hideEvent(QHideEvent* event)
{
    m_rows->setFollowing(false);
    PaneForm::hideEvent(event);
}

void CustomShortcutsSettingsView::rebuild()
{
    // Runs from the model's queued check or from showing the pane, never inside a recorder's own event.
    // When only the kept bindings changed (one cleared from a recorder's refusal, say), the display
    // sections stay, and with them a recording in progress.
    if (m_built && m_rows->sections() == m_shownSections) {
        rebuildUnlisted();
        return;
    }
    m_built = true;
    m_shownSections = m_rows->sections();
    qDeleteAll(m_displaySections);
    m_displaySections.clear();
    delete m_emptyState;
    m_emptyState = nullptr;
    delete m_unlistedSection;
    m_unlistedSection = nullptr;

    if (m_shownSections.empty()) {
        m_emptyState = addSection();
        m_emptyState->addRow(customShortcutsEmptyState());
    }
    for (const InputShortcutSection& section : m_shownSections) {
        FormSection* form = addSection(section.title);
        for (const InputShortcutRow& row : section.rows)
            form->addRow(row.label, new ShortcutRecorder(row.shortcutName));
        m_displaySections.append(form);
    }
    rebuildUnlisted();
}

void CustomShortcutsSettingsView::rebuildUnlisted()
{
    delete m_unlistedSection;
    m_unlistedSection = nullptr;
    // Kept bindings of displays the sections above leave out still hold their combinations.
    const std::vector<UnlistedInputShortcut>& unlisted = m_rows->unlisted();
    if (unlisted.empty())
        return;
    m_unlistedSection = addSection(unlistedTitle());
    m_unlistedSection->setObjectName(QStringLiteral("UnlistedShortcuts"));
    m_unlistedSection->addRow(captionText(tr("These shortcuts belong to displays that are not connected or not controlled "
                                             "over DDC/CI. They do nothing until the display is listed again.")));
    for (const UnlistedInputShortcut& binding : unlisted)
        m_unlistedSection->addRow(binding.label, unlistedShortcutControl(binding));
}

} // namespace settings

#include "moc_CustomShortcutsSettingsView.cpp"
