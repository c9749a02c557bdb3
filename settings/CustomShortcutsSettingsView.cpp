#include "settings/CustomShortcutsSettingsView.h"

#include "core/DisplayStore.h"
#include "settings/SettingsWidgets.h"
#include "settings/ShortcutRecorder.h"
#include "ui/Icons.h"
#include "ui/Scheme.h"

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
    qDeleteAll(m_displaySections);
    m_displaySections.clear();
    delete m_emptyState;
    m_emptyState = nullptr;

    const std::vector<InputShortcutSection>& sections = m_rows->sections();
    if (sections.empty()) {
        m_emptyState = addSection();
        m_emptyState->addRow(customShortcutsEmptyState());
        return;
    }
    for (const InputShortcutSection& section : sections) {
        FormSection* form = addSection(section.title);
        for (const InputShortcutRow& row : section.rows)
            form->addRow(row.label, new ShortcutRecorder(row.shortcutName));
        m_displaySections.append(form);
    }
}

} // namespace settings

#include "moc_CustomShortcutsSettingsView.cpp"
