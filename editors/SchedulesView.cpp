#include "editors/SchedulesView.h"

#include "editors/ScheduleEditing.h"
#include "editors/ScheduleRowView.h"
#include "editors/ScheduleWidgets.h"
#include "presets/PresetStore.h"
#include "presets/PresetWindows.h"
#include "presets/ScheduleStore.h"
#include "ui/EffectsView.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"
#include "ui/WindowEntrance.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace ScheduleWidgets;

namespace {

constexpr int sideMargin = 20;
constexpr int rowSpacing = 12;
// Extra height above and below the visible part in which cards are made ahead of scrolling.
constexpr int buildAhead = 120;

// About how tall a card of the trigger is, for the place it holds before it is made.
int estimatedHeight(ScheduleTrigger trigger)
{
    switch (trigger) {
    case ScheduleTrigger::time:
        return 190;
    case ScheduleTrigger::sunrise:
    case ScheduleTrigger::sunset:
        return 220;
    case ScheduleTrigger::monitorConnected:
        return 170;
    default:
        return 110;
    }
}

QLabel* symbolLabel(const QString& symbol, int points, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    ui::followSchemeColors(label, [label, symbol, points, parent] {
        label->setPixmap(ui::symbolPixmap(symbol, points, ui::palette(ui::currentColorScheme()).secondaryText,
                                          parent->devicePixelRatioF()));
    });
    return label;
}

} // namespace

// The place of one schedule in the column: a placeholder until its card is made.
class ScheduleListView::Slot : public QWidget {
public:
    Slot(const Schedule& schedule, QWidget* parent) : QWidget(parent), id(schedule.id)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        setFixedHeight(estimatedHeight(schedule.trigger));
    }
    void build(ScheduleStore& store, const Schedule& schedule, const std::optional<std::vector<Preset>>& presets)
    {
        row = new ScheduleRowView(schedule, store, presets, this);
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        layout()->addWidget(row);
        row->show();
    }
    QUuid id;
    ScheduleRowView* row = nullptr;
};

ScheduleListView::ScheduleListView(ScheduleStore& scheduleStore, QWidget* parent) : QScrollArea(parent), m_store(scheduleStore)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // Tab goes to the cards' controls, not to the area around them.
    setFocusPolicy(Qt::NoFocus);
    // Also to cards not made yet, in whichever window the list stands.
    ui::setPreparesForTab(this, [this](bool next) { buildNextToFocus(next); });
    m_column = new QWidget;
    m_column->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(m_column);
    m_layout->setContentsMargins(sideMargin, 0, sideMargin, rowSpacing);
    m_layout->setSpacing(rowSpacing);
    m_layout->addStretch(1);
    setWidget(m_column);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ScheduleListView::buildVisibleRows);
    sync();
}

void ScheduleListView::sync()
{
    const std::vector<Schedule>& schedules = m_store.schedules();
    std::vector<Slot*> slots;
    slots.reserve(schedules.size());
    QHash<QUuid, Slot*> byId;
    for (const Schedule& schedule : schedules) {
        if (byId.contains(schedule.id))
            continue;
        Slot* slot = m_byId.take(schedule.id);
        if (!slot)
            slot = new Slot(schedule, m_column);
        else if (slot->row)
            slot->row->adopt(schedule);
        byId.insert(schedule.id, slot);
        slots.push_back(slot);
    }
    // The keys in a card that goes move on to the card after it, or else to the one before it.
    std::optional<QUuid> takesFocus;
    const QWidget* focused = QApplication::focusWidget();
    for (size_t i = 0; i < m_slots.size() && focused && !takesFocus; ++i) {
        if (!m_byId.contains(m_slots[i]->id) || !m_slots[i]->isAncestorOf(focused))
            continue;
        for (size_t j = i + 1; j < m_slots.size() && !takesFocus; ++j)
            if (byId.contains(m_slots[j]->id))
                takesFocus = m_slots[j]->id;
        for (size_t j = i; j-- > 0 && !takesFocus;)
            if (byId.contains(m_slots[j]->id))
                takesFocus = m_slots[j]->id;
    }
    const QHash<QUuid, Slot*> goneSlots = std::exchange(m_byId, {});
    if (slots != m_slots) {
        while (m_layout->count() > 0)
            delete m_layout->takeAt(0);
        for (Slot* slot : slots) {
            m_layout->addWidget(slot);
            // At once, not at the next turn of the event loop: the layout passes over hidden places.
            slot->show();
        }
        m_layout->addStretch(1);
    }
    m_slots = std::move(slots);
    m_byId = std::move(byId);
    if (takesFocus)
        scrollToSchedule(*takesFocus, true);
    // A card may be running the click that deleted it.
    for (Slot* gone : goneSlots) {
        gone->hide();
        gone->deleteLater();
    }
    scheduleBuild();
}

void ScheduleListView::setPresets(const std::optional<std::vector<Preset>>& presets)
{
    m_presets = presets;
    // A card that switches its preset stores, and the store's announcement rebuilds the list of places.
    std::vector<QPointer<ScheduleRowView>> rows;
    for (ScheduleRowView* row : builtRows())
        rows.emplace_back(row);
    for (const QPointer<ScheduleRowView>& row : rows)
        if (row)
            row->presetsChanged(m_presets);
}

std::vector<ScheduleRowView*> ScheduleListView::builtRows() const
{
    std::vector<ScheduleRowView*> rows;
    for (Slot* slot : m_slots)
        if (slot->row)
            rows.push_back(slot->row);
    return rows;
}

ScheduleRowView* ScheduleListView::row(const QUuid& id) const
{
    Slot* slot = m_byId.value(id);
    return slot ? slot->row : nullptr;
}

void ScheduleListView::scheduleBuild()
{
    if (m_buildQueued)
        return;
    m_buildQueued = true;
    // After the layout has placed the new slots.
    QTimer::singleShot(0, this, [this] {
        m_buildQueued = false;
        buildVisibleRows();
    });
}

void ScheduleListView::buildVisibleRows()
{
    if (!isVisible())
        return;
    m_layout->activate();
    const int top = verticalScrollBar()->value() - buildAhead;
    const int bottom = verticalScrollBar()->value() + viewport()->height() + buildAhead;
    for (Slot* slot : m_slots) {
        if (slot->row)
            continue;
        const QRect place = slot->geometry();
        if (place.bottom() < top)
            continue;
        if (place.top() > bottom)
            break;
        if (const std::optional<Schedule> schedule = m_store.schedule(slot->id))
            slot->build(m_store, *schedule, m_presets);
    }
    // Cards taller or shorter than their placeholders moved the others: look again once laid out.
    m_layout->activate();
    for (Slot* slot : m_slots) {
        const QRect place = slot->geometry();
        if (place.bottom() < top)
            continue;
        if (place.top() > bottom)
            break;
        if (!slot->row) {
            scheduleBuild();
            break;
        }
    }
}

void ScheduleListView::buildNextToFocus(bool next)
{
    // Tab goes card after card, also to cards not made yet: the one the keys go to next is made first.
    const QWidget* focused = QApplication::focusWidget();
    if (m_slots.empty())
        return;
    qsizetype target = next ? 0 : qsizetype(m_slots.size()) - 1;
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (focused && m_slots[i]->isAncestorOf(focused))
            target = qsizetype(i) + (next ? 1 : -1);
    if (target < 0 || target >= qsizetype(m_slots.size()) || m_slots[size_t(target)]->row)
        return;
    Slot* slot = m_slots[size_t(target)];
    if (const std::optional<Schedule> schedule = m_store.schedule(slot->id)) {
        slot->build(m_store, *schedule, m_presets);
        m_layout->activate();
    }
}

void ScheduleListView::scrollToSchedule(const QUuid& id, bool focus)
{
    Slot* slot = m_byId.value(id);
    if (!slot)
        return;
    // The column takes its new height now, so that the scroll bar reaches a place just added.
    m_layout->activate();
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &relayout);
    ensureWidgetVisible(slot, 0, rowSpacing);
    buildVisibleRows();
    // The card made there may be taller than the place held for it.
    m_layout->activate();
    QCoreApplication::sendEvent(this, &relayout);
    ensureWidgetVisible(slot, 0, rowSpacing);
    if (focus && slot->row)
        slot->row->triggerPicker()->setFocus(Qt::OtherFocusReason);
}

void ScheduleListView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    scheduleBuild();
}

void ScheduleListView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    scheduleBuild();
}

// --- SchedulesView -------------------------------------------------------------------------------

SchedulesView::SchedulesView(ScheduleStore& scheduleStore, PresetStore& presetStore, QWidget* parent)
    : QWidget(parent), m_scheduleStore(scheduleStore), m_presetStore(presetStore), m_presets(presetStore.loadPresets())
{
    setObjectName(QStringLiteral("SchedulesView"));
    setMinimumSize(600, 400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 20, 0, 20);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(sideMargin, 0, sideMargin, 0);
    QLabel* title = label(tr("Schedules"), 17, QFont::DemiBold, Tone::primary, this);
    title->setObjectName(QStringLiteral("SchedulesTitle"));
    header->addWidget(title);
    header->addStretch(1);
    m_add = new QPushButton(tr("Add Schedule"), this);
    m_add->setObjectName(QStringLiteral("AddSchedule"));
    connect(m_add, &QPushButton::clicked, this, &SchedulesView::addSchedule);
    header->addWidget(m_add);
    layout->addLayout(header);

    m_pages = new QStackedWidget(this);
    m_pages->addWidget(makeNoPresetsPage());
    m_pages->addWidget(makeNoSchedulesPage());
    m_list = new ScheduleListView(scheduleStore, m_pages);
    m_list->setPresets(m_presets);
    m_pages->addWidget(m_list);
    layout->addWidget(m_pages, 1);

    connect(&presetStore, &PresetStore::onChange, this, [this](PresetChangeType change) {
        if (change == PresetChangeType::presetChanged)
            presetsChanged();
    });
    connect(&scheduleStore, &ScheduleStore::schedulesChanged, this, &SchedulesView::schedulesChanged);
    showContent();
}

QWidget* SchedulesView::makeNoPresetsPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(16);
    layout->addStretch(1);
    layout->addWidget(symbolLabel(QStringLiteral("display.2"), 48, page));
    // Full width with centred lines: a wrapping label placed by alignment is cut to its one-line height.
    const auto centred = [&](QLabel* l) {
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        layout->addWidget(l);
        return l;
    };
    centred(label(tr("No Presets Available"), 17, QFont::DemiBold, Tone::primary, page));
    centred(label(tr("You need to create a preset first before you can create schedules"), 13, QFont::DemiBold, Tone::secondary, page));
    auto* about = new QVBoxLayout;
    about->setSpacing(8);
    about->setContentsMargins(0, 8, 0, 0);
    QLabel* heading = label(tr("What are presets?"), 17, QFont::Medium, Tone::secondary, page);
    heading->setContentsMargins(0, 12, 0, 0);
    heading->setAlignment(Qt::AlignCenter);
    about->addWidget(heading);
    QLabel* text = label(tr("Presets let you save and quickly restore your monitor settings including brightness, contrast, volume, and input source."),
                         13, QFont::DemiBold, Tone::secondary, page);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setMaximumWidth(400);
    auto* narrow = new QHBoxLayout;
    narrow->addStretch(1);
    narrow->addWidget(text, 100);
    narrow->addStretch(1);
    about->addLayout(narrow);
    m_createPreset = new QPushButton(tr("Create Preset"), page);
    m_createPreset->setObjectName(QStringLiteral("CreatePreset"));
    connect(m_createPreset, &QPushButton::clicked, this, [] { PresetWindows::shared().openPresetsWindow(); });
    about->addSpacing(6);
    about->addWidget(m_createPreset, 0, Qt::AlignHCenter);
    layout->addLayout(about);
    layout->addStretch(1);
    ui::setProminent(m_createPreset, true);
    return page;
}

QWidget* SchedulesView::makeNoSchedulesPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(12);
    layout->addStretch(1);
    layout->addWidget(symbolLabel(QStringLiteral("clock.badge.plus"), 48, page));
    for (QLabel* l : {label(tr("No schedules yet"), 13, QFont::DemiBold, Tone::secondary, page),
                      label(tr("Create your first schedule to automatically apply monitor presets"), 12, QFont::Normal,
                            Tone::secondary, page)}) {
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        layout->addWidget(l);
    }
    layout->addStretch(1);
    return page;
}

SchedulesView::Page SchedulesView::page() const
{
    switch (ScheduleEditing::content(m_presets, m_scheduleStore.schedules().size())) {
    case ScheduleEditing::Content::noPresets:
        return Page::noPresets;
    case ScheduleEditing::Content::noSchedules:
        return Page::noSchedules;
    case ScheduleEditing::Content::list:
        break;
    }
    return Page::list;
}

void SchedulesView::showContent()
{
    const Page shown = page();
    m_pages->setCurrentIndex(int(shown));
    const bool canAdd = shown != Page::noPresets;
    m_add->setEnabled(canAdd);
    ui::setProminent(m_add, canAdd);
    // Keys on the page that went (on "Create Preset", also while the editor it opened is the active
    // window) are handed to the new page, which without a control of its own (no schedules yet) keeps
    // them where no key does anything: they go to "Add Schedule", the thing to do there.
    if (window()->focusWidget() == m_pages->currentWidget() && canAdd)
        m_add->setFocus(Qt::OtherFocusReason);
}

void SchedulesView::presetsChanged()
{
    // Read once for every card.
    m_presets = m_presetStore.loadPresets();
    showContent();
    m_list->setPresets(m_presets);
}

void SchedulesView::schedulesChanged()
{
    m_list->sync();
    showContent();
}

void SchedulesView::addSchedule()
{
    const std::optional<Schedule> schedule = ScheduleEditing::newSchedule(m_presetStore.loadPresets());
    if (!schedule)
        return;
    if (!m_scheduleStore.addSchedule(*schedule)) {
        reportUnsavedSchedules(m_scheduleStore.lastSaveFailure());
        return;
    }
    // The new card may be below what is in view: it comes into view, ready for the keyboard.
    m_list->scrollToSchedule(schedule->id, true);
}

bool SchedulesView::focusNextPrevChild(bool next)
{
    // As the cards read, whichever order they were made in as they came into view; in the settings
    // window the order of the whole window.
    return ui::focusNextInLayoutOrder(window(), next) || QWidget::focusNextPrevChild(next);
}

// --- SchedulesWindowController -------------------------------------------------------------------

SchedulesWindowController::SchedulesWindowController(ScheduleStore& scheduleStore, PresetStore& presetStore)
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("SchedulesWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose, true);
    window->setWindowTitle(tr("Lumivo Schedules"));
    ui::followScheme(window);
    ui::installWindowKeys(window);
    window->setMinimumSize(700, 500);
    window->resize(800, 600);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* background = new ui::EffectsView(ui::Material::popover, window);
    auto* stack = new QVBoxLayout(background);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(new SchedulesView(scheduleStore, presetStore, background));
    layout->addWidget(background);
    m_window = window;
    // Goes with its window.
    setParent(window);
}

void SchedulesWindowController::showAnimated()
{
    ui::presentWithEntrance(m_window);
}

SchedulesWindowController* SchedulesWindowController::openNew()
{
    auto* controller = new SchedulesWindowController(ScheduleStore::shared(), PresetStore::shared());
    controller->showAnimated();
    return controller;
}

#include "moc_SchedulesView.cpp"
