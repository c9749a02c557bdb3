/*
 * Shows one stored schedule as an editable card and keeps a working copy, m_local, in step with
 * the schedule store. Each action from the trigger picker, preset picker, switch or trigger editor
 * changes m_local, redraws the affected controls through showState or showPresets, then calls
 * saveLocalSchedule, which writes the whole record. adopt and presetsChanged take in changes made
 * elsewhere, and presetsChanged writes only when the preset must be replaced. The trigger's editor
 * is rebuilt whenever the trigger changes, and a generation counter stops a replaced editor from
 * writing.
 */
#include "editors/ScheduleRowView.h"

#include "editors/ScheduleEditing.h"
#include "editors/ScheduleWidgets.h"
#include "ui/DisplayText.h"
#include "platform/Screens.h"
#include "presets/ScheduleStore.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"
#include "ui/Switch.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

using namespace ScheduleWidgets;

namespace {

// The most a long preset name asks of the card's width.
constexpr int presetPickerWidth = 280;

// The round trash button: the symbol on a faint circle.
class DeleteButton : public QToolButton {
public:
    // paintEvent centres the circle and the symbol in this fixed size; the accessible name gives
    // the icon-only button its spoken label.
    explicit DeleteButton(QWidget* parent) : QToolButton(parent)
    {
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QObject::tr("Delete"));
        ui::makeKeyboardButton(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The backdrop is faint; the symbol is drawn whole, so it reads at 3:1 or more on it.
        painter.setOpacity(underMouse() ? 0.85 : 0.6);
        const ui::Palette colors = ui::palette(ui::currentColorScheme());
        // The painter opacity multiplies each layer's own 0.6 alpha, so the backdrop shows at 0.85
        // × 0.6 = 0.51 under the mouse and 0.6 × 0.6 = 0.36 otherwise.
        QColor material = colors.background;
        material.setAlphaF(0.6);
        QPainterPath outer;
        outer.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(outer, material);
        QColor circle = colors.cardBackground;
        circle.setAlphaF(0.6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(circle);
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        painter.setOpacity(1.0);
        const QColor ink = underMouse() ? colors.text : colors.secondaryText;
        const QPixmap symbol = ui::symbolPixmap(QStringLiteral("trash"), 14, ink, devicePixelRatioF());
        // The pixmap is measured in device pixels, so dividing by its ratio gives its logical size
        // for centring: for example, 28 device pixels at ratio 2 is 14 wide, placed at (32 − 14) /
        // 2 = 9.
        const QSizeF size = QSizeF(symbol.size()) / symbol.devicePixelRatio();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), symbol);
        if (ui::showsFocusRing(this)) {
            QPainterPath ring;
            ring.addEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
            ui::paintFocusRing(painter, ring);
        }
    }
};

} // namespace

// An empty reason is passed on unchanged rather than indexed; otherwise only its first character
// is raised to upper case.
void reportUnsavedSchedules(const QString& why)
{
    QString detail = why;
    if (!detail.isEmpty())
        detail[0] = detail[0].toUpper();
    platform::alerts::runModal({platform::alerts::Style::critical, QObject::tr("The schedules could not be saved."), detail,
                                {QObject::tr("Okay")}});
}

// The left column holds the trigger row, and rebuildConfigurationView later appends the trigger's
// editor below it. The right column holds the preset row above the switch and the delete button,
// and the stretch between the columns pushes the right one to the card's edge.
ScheduleRowView::ScheduleRowView(const Schedule& schedule, ScheduleStore& scheduleStore,
                                 const std::optional<std::vector<Preset>>& presets, QWidget* parent)
    : QWidget(parent), m_local(schedule), m_scheduleStore(scheduleStore)
{
    setObjectName(QStringLiteral("ScheduleRow"));
    auto* card = new QHBoxLayout(this);
    card->setContentsMargins(20, 20, 20, 21);
    card->setSpacing(20);

    m_left = new QVBoxLayout;
    m_left->setSpacing(12);
    auto* runRow = new QHBoxLayout;
    runRow->setSpacing(8);
    runRow->addWidget(label(tr("Run"), 13, QFont::Normal, Tone::primary, this));
    m_triggerPicker = new PopUpPicker(this);
    m_triggerPicker->setObjectName(QStringLiteral("TriggerPicker"));
    QStringList triggers;
    for (ScheduleTrigger t : ScheduleTriggers::allCases())
        triggers.append(ScheduleTriggers::displayName(t));
    m_triggerPicker->setEntries(triggers);
    // The index maps back through allCases() because the entries were filled from that same
    // sequence in the same order; showState relies on the same mapping.
    connect(m_triggerPicker, &PopUpPicker::chosen, this, [this](int i) { chooseTrigger(ScheduleTriggers::allCases().at(size_t(i))); });
    runRow->addWidget(m_triggerPicker);
    runRow->addStretch(1);
    m_left->addLayout(runRow);
    card->addLayout(m_left);
    card->addStretch(1);

    auto* right = new QVBoxLayout;
    right->setSpacing(12);
    auto* presetRow = new QHBoxLayout;
    presetRow->setSpacing(8);
    presetRow->addStretch(1);
    presetRow->addWidget(label(tr("Preset"), 13, QFont::Normal, Tone::primary, this));
    m_presetPicker = new PopUpPicker(this);
    m_presetPicker->setObjectName(QStringLiteral("PresetPicker"));
    // A long name is cut in the middle, so that names differing at the end still tell apart; the card
    // keeps its width whatever the name.
    m_presetPicker->setElideMode(Qt::ElideMiddle);
    m_presetPicker->setMaximumPreferredWidth(presetPickerWidth);
    // m_presetNames is filled in the same order as the picker's entries in showPresets, so the
    // emitted index names the matching preset.
    connect(m_presetPicker, &PopUpPicker::chosen, this, [this](int i) { choosePreset(m_presetNames.at(size_t(i))); });
    presetRow->addWidget(m_presetPicker);
    right->addLayout(presetRow);
    right->addStretch(1);
    auto* controls = new QHBoxLayout;
    controls->setSpacing(12);
    controls->addStretch(1);
    m_switch = new ui::Switch(tr("Enabled"), this);
    connect(m_switch, &QAbstractButton::toggled, this, &ScheduleRowView::setScheduleEnabled);
    controls->addWidget(m_switch);
    m_delete = new DeleteButton(this);
    connect(m_delete, &QToolButton::clicked, this, &ScheduleRowView::deleteTapped);
    controls->addWidget(m_delete);
    right->addLayout(controls);
    card->addLayout(right);
    // Tab reads the card line by line: the trigger and the preset first, then what the trigger asks for.
    ui::setTabInReadingOrder(card);

    // The names must be in place before showPresets runs; a missing list (nullopt) gives an empty
    // menu with nothing chosen.
    m_presetNames.clear();
    for (const Preset& p : presets.value_or(std::vector<Preset>{}))
        m_presetNames.push_back(p.name);
    rebuildConfigurationView();
    showPresets();
    showState();
}

// The old editor is hidden at once, so it leaves the screen now, and is deleted later, outside
// whatever call is running. The binding reads m_local on each call and writes only while its
// generation is the latest: once editor 3 is replaced by editor 4, a location arriving for editor
// 3 is dropped.
void ScheduleRowView::rebuildConfigurationView()
{
    if (m_configurationView) {
        m_configurationView->hide();
        m_configurationView->deleteLater();
    }
    // An editor being replaced writes nothing more (a location may still come in before it goes).
    const int generation = ++m_editorGeneration;
    ConfigurationBinding binding{[this] { return m_local.triggerConfiguration; },
                                 [this, generation](const TriggerConfiguration& c) {
                                     if (generation == m_editorGeneration)
                                         setConfiguration(c);
                                 }};
    m_configurationView = new TriggerConfigurationView(m_local.trigger, std::move(binding), this);
    m_left->addWidget(m_configurationView);
}

// The first name that PresetNames::same matches with presetId is chosen, so among duplicates the
// first wins. With no match the index stays −1 and the picker shows no choice.
void ScheduleRowView::showPresets()
{
    QStringList titles;
    int current = -1;
    for (size_t i = 0; i < m_presetNames.size(); ++i) {
        titles.append(ui::isolatedName(m_presetNames[i]));
        if (current < 0 && PresetNames::same(m_presetNames[i], m_local.presetId))
            current = int(i);
    }
    m_presetPicker->setEntries(titles);
    m_presetPicker->setCurrentIndex(current);
}

void ScheduleRowView::showState()
{
    // A trigger missing from allCases() would give an index equal to the list's size, which
    // setCurrentIndex turns into −1.
    const auto& cases = ScheduleTriggers::allCases();
    m_triggerPicker->setCurrentIndex(int(std::find(cases.begin(), cases.end(), m_local.trigger) - cases.begin()));
    {
        // The blocker stops toggled from calling setScheduleEnabled back while the switch only
        // mirrors m_local, for example during adopt.
        const QSignalBlocker quiet(m_switch);
        m_switch->setChecked(m_local.isEnabled);
        m_switch->update();
    }
    const ScheduleEditing::CardLook look = ScheduleEditing::cardLook(m_local.isEnabled);
    // An existing opacity effect is reused; at full opacity the effect is removed rather than kept
    // at 1.0.
    if (look.opacity < 1.0) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(look.opacity);
    } else if (graphicsEffect()) {
        setGraphicsEffect(nullptr);
    }
    update();
}

void ScheduleRowView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Palette colors = ui::palette(ui::currentColorScheme());
    // The half-pixel inset puts the 1-pixel outline on pixel centres, and the extra pixel at the
    // bottom leaves room for the shadow drawn one pixel lower.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5);
    QPainterPath path;
    path.addRoundedRect(card, 12, 12);
    // A faint shadow one point below.
    painter.fillPath(path.translated(0, 1), QColor(0, 0, 0, 13));
    QColor material = colors.background;
    material.setAlphaF(0.6 * 0.8);
    painter.fillPath(path, material);
    QColor fill = colors.cardBackground;
    fill.setAlphaF(0.8 * 0.8);
    painter.fillPath(path, fill);
    const ScheduleEditing::CardLook look = ScheduleEditing::cardLook(m_local.isEnabled);
    QColor outline = look.outlineSecondary ? colors.secondaryText : colors.text;
    outline.setAlphaF(look.outlineSecondary ? 0.3 : 0.1);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(path);
}

void ScheduleRowView::saveLocalSchedule()
{
    // When the save fails, the record is read back from the store.
    const bool saved = m_scheduleStore.updateSchedule(m_local);
    // A record deleted meanwhile is no failure: its card goes away.
    const std::optional<Schedule> stored = m_scheduleStore.schedule(m_local.id);
    if (saved || !stored)
        return;
    // The card shows what is stored, not the change that was refused.
    adopt(*stored);
    reportUnsavedSchedules(m_scheduleStore.lastSaveFailure());
}

void ScheduleRowView::setConfiguration(const TriggerConfiguration& configuration)
{
    // Equal values return early, so an editor handing back the value it was given writes nothing.
    if (configuration == m_local.triggerConfiguration)
        return;
    m_local.triggerConfiguration = configuration;
    saveLocalSchedule();
}

void ScheduleRowView::chooseTrigger(ScheduleTrigger trigger)
{
    if (trigger == m_local.trigger)
        return;
    // The trigger and the configuration it starts with, stored as one record.
    m_local = ScheduleEditing::withTrigger(m_local, trigger);
    showState();
    rebuildConfigurationView();
    saveLocalSchedule();
}

void ScheduleRowView::choosePreset(const QString& name)
{
    // This is exact string equality, unlike the PresetNames::same match in showPresets.
    if (name == m_local.presetId)
        return;
    m_local.presetId = name;
    showPresets();
    saveLocalSchedule();
}

void ScheduleRowView::setScheduleEnabled(bool enabled)
{
    if (enabled == m_local.isEnabled)
        return;
    m_local.isEnabled = enabled;
    showState();
    saveLocalSchedule();
}

void ScheduleRowView::deleteTapped()
{
    if (!m_scheduleStore.deleteSchedule(m_local.id))
        reportUnsavedSchedules(m_scheduleStore.lastSaveFailure());
}

void ScheduleRowView::adopt(const Schedule& stored)
{
    // Records of another schedule, and records that sameRecord finds equal, are ignored, so the
    // card's own save coming back neither redraws it nor rebuilds its editor. A new trigger needs
    // a new editor; otherwise the existing editor refreshes from m_local through its binding.
    if (stored.id != m_local.id || ScheduleEditing::sameRecord(stored, m_local))
        return;
    const bool triggerChanged = stored.trigger != m_local.trigger;
    m_local = stored;
    showState();
    showPresets();
    if (triggerChanged)
        rebuildConfigurationView();
    else
        m_configurationView->refresh();
}

void ScheduleRowView::presetsChanged(const std::optional<std::vector<Preset>>& presets)
{
    m_presetNames.clear();
    for (const Preset& p : presets.value_or(std::vector<Preset>{}))
        m_presetNames.push_back(p.name);
    // Only when replacementPreset yields a name does the card move to it and store it; otherwise
    // only the menu is refreshed and nothing is written.
    if (const std::optional<QString> replacement = ScheduleEditing::replacementPreset(presets, m_local.presetId)) {
        m_local.presetId = *replacement;
        showPresets();
        saveLocalSchedule();
        return;
    }
    showPresets();
}

#include "moc_ScheduleRowView.cpp"
