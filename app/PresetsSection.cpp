/*
 * Builds the popover's Presets section. sectionLists splits the stored presets into buttons shown
 * up front, an overflow for the More menu and a trailing create button, and PresetsContainerView
 * turns that list into widgets in the section's flow layout. Signals from the preset store, the
 * display store and the settings domain all go through queueRefresh, which folds them into one
 * deferred refresh, or into one on the next show while the section is hidden. refresh keeps each
 * preset button whose preset is unchanged, makes new More and create buttons, and deletes the rest
 * later. PresetButton applies its preset on a click and stays lit for highlightMs, and
 * createPreset checks the displays, the name and duplicates before asking the store to save.
 */
#include "platform/GuiApplication.h"

#include "app/PresetsSection.h"

#include "core/DisplayStore.h"
#include "core/SettingsKeys.h"
#include "panel/ActionButton.h"
#include "panel/MenuRows.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/DisplayFacts.h"
#include "platform/Screens.h"
#include "ui/DisplayText.h"
#include "ui/ElidedLabel.h"
#include "presets/PresetStore.h"
#include "presets/PresetWindows.h"
#include "ui/FlowLayout.h"
#include "ui/KeyboardFocus.h"
#include "ui/ModalDialogs.h"
#include "ui/PopoverLayout.h"
#include "ui/Scheme.h"

#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <utility>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

using namespace presetsection;

namespace presetsection {

// A stored count is held to the range 1 to 20: 0 or a negative value shows one preset, and 50
// shows twenty.
int visiblePresetCount(qint64 stored)
{
    return int(std::clamp<qint64>(stored, 1, 20));
}

Lists sectionLists(const std::optional<std::vector<Preset>>& presets, qint64 maxVisiblePresets)
{
    Lists lists;
    // Presets are split in stored order. For example, with 25 presets and a setting of 5, the
    // first 5 become visible and the other 20 overflow, and items reads five preset entries, then
    // more, then create.
    const size_t shown = size_t(visiblePresetCount(maxVisiblePresets));
    if (presets) {
        for (size_t i = 0; i < presets->size(); ++i)
            (i < shown ? lists.visible : lists.overflow).push_back((*presets)[i]);
    }
    for (const Preset& p : lists.visible)
        lists.items.append({ItemKind::preset, p.name});
    if (!lists.overflow.empty())
        lists.items.append({ItemKind::more, {}});
    // The create entry always comes last, even when the presets cannot be read.
    lists.items.append({ItemKind::create, {}});
    // Unreadable and empty lists both count as none, and only then does the create button spell
    // out its label; otherwise it shows just the plus.
    const bool none = !presets || presets->empty();
    lists.createTitle = none ? QStringLiteral("+ ") + QCoreApplication::translate("PresetsContainerView", "Create Preset")
                             : QStringLiteral("+ ");
    return lists;
}

namespace {

// Runs a modal name dialog held on the stack. The field is read only after the dialog was
// accepted; Cancel or closing the dialog yields nullopt. An accepted empty name is returned as is
// and left for the caller to refuse.
std::optional<QString> askForName()
{
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Lumivo"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* message = new QLabel(QCoreApplication::translate("PresetsContainerView", "Please enter a name for this preset"), &dialog);
    message->setTextFormat(Qt::PlainText);
    layout->addWidget(message);
    auto* field = new QLineEdit(&dialog);
    field->setFixedSize(300, 24);
    field->setPlaceholderText(QCoreApplication::translate("PresetsContainerView", "Example: Night Time, Dim"));
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* save = buttons->addButton(QCoreApplication::translate("PresetsContainerView", "Save"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QCoreApplication::translate("PresetsContainerView", "Cancel"), QDialogButtonBox::RejectRole);
    save->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();
    if (ui::execInFront(dialog, ui::alertOwner()) != QDialog::Accepted)
        return std::nullopt;
    return field->text();
}

} // namespace

NamePrompt& namePrompt()
{
    // Initialised once with the dialog and returned by reference, so a caller can assign another
    // prompt, or an empty one, which createPreset treats as a cancel.
    static NamePrompt prompt = askForName;
    return prompt;
}

} // namespace presetsection

namespace {

// The OS major version from which editing and creating presets go through PresetWindows instead of
// the menu and the name dialog.
constexpr int macOSWithPresetWindows = 13;
// The padding between a button's edge and its text, used both for sizing and for drawing.
constexpr int hInset = 8;
constexpr int vInset = 4;

QFont bodyFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(13);
    return font;
}

bool darkScheme()
{
    return ui::currentColorScheme() == ui::ColorScheme::dark;
}

// Strokes a rounded outline of radius 10 in the scheme's text colour at the given alpha; both
// button kinds pass 0.4.
void drawOutline(QPainter& painter, const QRectF& frame, double opacity)
{
    QColor outline = ui::palette(darkScheme() ? ui::ColorScheme::dark : ui::ColorScheme::light).text;
    outline.setAlphaF(float(opacity));
    QPainterPath shape;
    shape.addRoundedRect(frame, 10, 10);
    painter.setPen(QPen(outline, 0.6));
    painter.drawPath(shape);
}

// A preset's name: centred lines, broken between words and, for a word too long for the line, anywhere.
constexpr Qt::Alignment nameAlignment = Qt::AlignCenter;

} // namespace

// maxWidth caps the width the button asks for. Every clicked signal runs activate.
PresetButton::PresetButton(const Preset& preset, int maxWidth, QWidget* parent)
    : QAbstractButton(parent), m_preset(preset), m_maxWidth(maxWidth)
{
    setObjectName(QStringLiteral("PresetButton"));
    setCursor(Qt::PointingHandCursor);
    ui::makeKeyboardButton(this);
    setAccessibleName(preset.name);
    setToolTip(ui::plainToolTip(preset.name));
    setFont(bodyFont());
    connect(this, &QAbstractButton::clicked, this, &PresetButton::activate);
}

QStringList PresetButton::shownLines(int width) const
{
    // Wraps the shown name to the text area, which is the width less both insets and never below 1
    // pixel, matching what paintEvent draws.
    return ui::wrappedLines(shownName(width), font(), std::max(width - 2 * hInset, 1));
}

QString PresetButton::shownName(int width) const
{
    // A name as long as it likes, but never wider than the section: a longer one wraps onto a second
    // line and past that ends in "…" (the tooltip has it whole).
    const int room = std::max(width - 2 * hInset, 1);
    const auto fits = [&](const QString& text) { return ui::wrappedLines(text, font(), room).size() <= 2; };
    const QString name = ui::singleLine(m_preset.name);
    // The whole name is used whenever it fits in two lines; only otherwise is it cut.
    if (fits(ui::isolatedName(name)))
        return ui::isolatedName(name);
    const auto cut = [&](qsizetype length) {
        if (length > 0 && name.at(length - 1).isHighSurrogate()) // never half a character
            --length;
        return ui::isolatedName(name.left(length) + QChar(0x2026));
    };
    // Binary search on the kept length: kept is taken to fit (0 gives a bare ellipsis) and tooMany
    // never fits, since the whole name has just failed. The loop stops when the two are adjacent.
    // For a 40-character name, the tries at 20, then 10 or 30, and so on settle in about six
    // steps.
    qsizetype kept = 0;
    qsizetype tooMany = name.size();
    while (tooMany - kept > 1) {
        const qsizetype middle = (kept + tooMany) / 2;
        (fits(cut(middle)) ? kept : tooMany) = middle;
    }
    return cut(kept);
}

// The width is the single-line name plus the insets and a 1-pixel frame on each side, at least 24
// and at most maxWidth. The height is as many text lines as shownLines gives at that width: with a
// 16-pixel line height, a two-line name asks for 2*16+8+2 = 42.
QSize PresetButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int oneLine = metrics.horizontalAdvance(ui::isolatedName(ui::singleLine(m_preset.name))) + 2 * hInset + 2;
    const int width = std::min(std::max(oneLine, 2 * hInset + 8), m_maxWidth);
    const int lines = std::max(int(shownLines(width).size()), 1);
    return {width, lines * metrics.height() + 2 * vInset + 2};
}

void PresetButton::activate()
{
    // The button lights up at once, before the store applies the preset.
    m_active = true;
    update();
    // Someone clicked: a power-off in the preset can ask them to accept its warning.
    PresetStore::shared().activatePreset(m_preset, PowerOffOrigin::person);
    // Not cancelled by another click: the light goes 0.8 s after the first.
    QPointer<PresetButton> self(this);
    // The QPointer lets the timer end quietly when the button has been deleted in the meantime, as
    // refresh may do.
    platform::Clock::shared().after(std::chrono::milliseconds(highlightMs), [self] {
        if (self) {
            self->m_active = false;
            self->update();
        }
    });
}

QMenu* PresetButton::makeContextMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("PresetContextMenu"));
    ui::followScheme(menu);
    if (platform::process::osMajorVersion() >= macOSWithPresetWindows) {
        // The preset is copied into the action, so editing opens the preset as it was when this
        // menu was made. Below that version nothing is added and the menu stays empty.
        const Preset preset = m_preset;
        addMenuRow(menu, ContextMenuItem{tr("Edit Preset"), QStringLiteral("pencil"),
                                         [preset] { PresetWindows::shared().openEditPresetWindow(preset); }});
    }
    return menu;
}

void PresetButton::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = makeContextMenu();
    // The menu deletes itself when closed. An empty menu is deleted at once instead of popping up
    // blank.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(event->globalPos());
}

void PresetButton::enterEvent(QEnterEvent* event)
{
    // The hover state only selects the faint fill in paintEvent.
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PresetButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PresetButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = darkScheme();
    const ui::Palette colors = ui::palette(dark ? ui::ColorScheme::dark : ui::ColorScheme::light);
    const QColor lit = popover::litFill(dark);
    // The frame is drawn 1 pixel inside the widget so the 1-pixel ring is not clipped. While
    // active the shape is filled with the accent and ringed in it at 0.8 alpha; otherwise a 5%
    // text tint marks hover and the 0.4 outline is drawn.
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(frame, 10, 10);
    if (m_active) {
        painter.fillPath(shape, lit);
        QColor ring = lit;
        ring.setAlphaF(0.8f);
        painter.setPen(QPen(ring, 1));
        painter.drawPath(shape);
    } else {
        if (m_hovered) {
            QColor hover = colors.text;
            hover.setAlphaF(0.05f);
            painter.fillPath(shape, hover);
        }
        drawOutline(painter, frame, 0.4);
    }
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, frame, 10);
    painter.setFont(font());
    painter.setPen(m_active ? popover::litText(dark) : colors.text);
    // The name goes through shownName at the current width, so it is cut by the same two-line rule
    // sizeHint measured with.
    painter.drawText(QRectF(rect().adjusted(hInset, vInset, -hInset, -vInset)), shownName(width()),
                     ui::wrappedTextOption(nameAlignment));
}

MorePresetsButton::MorePresetsButton(const std::vector<Preset>& presets, QWidget* parent) : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("MorePresets"));
    setText(tr("More"));
    setCursor(Qt::PointingHandCursor);
    ui::makeKeyboardButton(this);
    setFont(bodyFont());
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("MorePresetsMenu"));
    ui::followScheme(m_menu);
    // Each overflow preset is copied into a menu row that applies it as a person's action without
    // lighting any button. A click pops the menu up just under the button's lower-left corner.
    for (const Preset& preset : presets)
        addMenuRow(m_menu, ContextMenuItem{ui::isolatedName(preset.name), std::nullopt, [preset] {
                       PresetStore::shared().activatePreset(preset, PowerOffOrigin::person);
                   }});
    connect(this, &QAbstractButton::clicked, this, [this] {
        m_menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

QSize MorePresetsButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The text plus 7 pixels on each side and the 1-pixel frame. The height padding matches a
    // one-line preset button.
    return {metrics.horizontalAdvance(text()) + 2 * 7 + 2, metrics.height() + 2 * vInset + 2};
}

void MorePresetsButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    drawOutline(painter, frame, 0.4);
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, frame, 10);
    painter.setFont(font());
    painter.setPen(ui::palette(darkScheme() ? ui::ColorScheme::dark : ui::ColorScheme::light).text);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

PresetsContainerView::PresetsContainerView(QWidget* parent) : popover::PopoverSection(tr("Presets"), parent)
{
    setObjectName(QStringLiteral("PresetsContainerView"));
    PresetStore& presets = PresetStore::shared();
    // Every change that can alter what is shown queues a refresh instead of rebuilding at once.
    // The first refresh runs synchronously, so the buttons exist as soon as the section is
    // constructed.
    connect(&presets, &PresetStore::onChange, this, [this] { queueRefresh(); });
    connect(&presets, &PresetStore::objectWillChange, this, [this] { queueRefresh(); });
    DisplayStore& displays = DisplayStore::shared();
    connect(&displays, &DisplayStore::onChange, this, [this] { queueRefresh(); });
    connect(&displays, &DisplayStore::connectedDisplaysChanged, this, [this] { queueRefresh(); });
    // The presets and the number shown live in the settings.
    connect(&platform::DefaultsDomain::standard(), &platform::DefaultsDomain::changed, this, [this] { queueRefresh(); });
    refresh();
}

void PresetsContainerView::queueRefresh()
{
    // Off screen (the panel closed) the section renders when it comes on screen.
    if (!isVisible()) {
        m_staleWhileHidden = true;
        return;
    }
    // Several signals in one turn of the event loop, such as onChange followed by
    // objectWillChange, collapse into a single refresh run by a zero-delay timer; m_refreshQueued
    // stays set until that timer fires.
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        refresh();
    });
}

void PresetsContainerView::showEvent(QShowEvent* event)
{
    popover::PopoverSection::showEvent(event);
    // std::exchange clears the flag and reports whether any change arrived while the section was
    // hidden, so showing an unchanged section does no rebuild.
    if (std::exchange(m_staleWhileHidden, false))
        refresh();
}

void PresetsContainerView::refresh()
{
    // The stored presets and the setting are read afresh on every call, not cached.
    const Lists lists = sectionLists(PresetStore::shared().loadPresets(), SettingsKeys::presetsShownUpfront().read());
    // "More" and the create button are made anew: the focus moves on to the new one of the same kind.
    std::optional<ItemKind> focusedKind;
    // Only a focused widget inside this section counts. Preset buttons are not recorded here.
    if (QWidget* focused = QApplication::focusWidget(); focused && m_itemWidgets.contains(focused)) {
        if (qobject_cast<MorePresetsButton*>(focused))
            focusedKind = ItemKind::more;
        else if (qobject_cast<ActionButton*>(focused))
            focusedKind = ItemKind::create;
    }
    // A lit button stays as it is while its preset is still shown: the highlight runs its course.
    QList<QWidget*> widgets;
    // reuse starts as every current widget and ends as those that no new item claimed, which are
    // then deleted.
    QList<QWidget*> reuse = m_itemWidgets;
    size_t visibleIndex = 0;
    for (const FlowItem& item : lists.items) {
        QWidget* widget = nullptr;
        switch (item.kind) {
        case ItemKind::preset: {
            const Preset& preset = lists.visible[visibleIndex++];
            for (QWidget* old : reuse) {
                auto* b = qobject_cast<PresetButton*>(old);
                // A button is kept only for a preset equal in its whole JSON form, so an edited or
                // renamed preset gets a new button. removeOne lets two identical presets each
                // claim a different old button.
                if (b && b->preset().toJson() == preset.toJson()) {
                    widget = b;
                    reuse.removeOne(old);
                    break;
                }
            }
            if (!widget)
                widget = new PresetButton(preset, ui::popoverContentWidth(), flowArea());
            break;
        }
        case ItemKind::more:
            widget = new MorePresetsButton(lists.overflow, flowArea());
            break;
        case ItemKind::create: {
            ActionButtonOptions options;
            options.title = lists.createTitle;
            options.backgroundColor = QColor::fromRgbF(0, 0, 0, 0.001f);
            options.activeTextColor = QColor(Qt::white);
            options.activeBackgroundColor = QColor(46, 204, 113);
            options.includeStyledBorder = true;
            options.action = [this] { createPreset(); };
            auto* create = new ActionButton(options, flowArea());
            create->setObjectName(QStringLiteral("CreatePreset"));
            create->setFont(bodyFont());
            // The label reads in the text colour, not the faint one: of the scheme of the moment.
            ui::followSchemeColors(create, [create] {
                QPalette palette = create->palette();
                palette.setColor(QPalette::PlaceholderText, ui::palette(ui::currentColorScheme()).text);
                create->setPalette(palette);
            });
            widget = create;
            break;
        }
        }
        widgets.append(widget);
    }
    // Every widget is taken out and put back in the order of the items, so reused buttons move to
    // their new places instead of keeping their old ones.
    for (QWidget* w : widgets)
        flow()->removeWidget(w);
    for (QWidget* w : widgets) {
        flow()->addWidget(w);
        w->show();
    }
    // Focus moves only when the widget that had it is among those about to be deleted, and it goes
    // to the new widget at the index of the matching item; each list holds at most one more item
    // and one create item.
    if (focusedKind) {
        for (qsizetype i = 0; i < lists.items.size(); ++i)
            if (lists.items[i].kind == *focusedKind && reuse.contains(QApplication::focusWidget()))
                widgets[i]->setFocus(Qt::OtherFocusReason);
    }
    // Leftover widgets are hidden now and deleted on a later turn of the event loop.
    for (QWidget* old : reuse) {
        flow()->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    m_itemWidgets = widgets;
    m_items = lists.items;
    // Both geometries are invalidated, so the flow area's height-for-width hint and the section's
    // size are worked out again for the new rows.
    flowArea()->updateGeometry();
    updateGeometry();
}

QList<PresetButton*> PresetsContainerView::presetButtons() const
{
    QList<PresetButton*> out;
    // Collected from m_itemWidgets in display order.
    for (QWidget* w : m_itemWidgets)
        if (auto* b = qobject_cast<PresetButton*>(w))
            out.append(b);
    return out;
}

MorePresetsButton* PresetsContainerView::moreButton() const
{
    // The first widget of that kind, or nullptr. After any refresh a create button is always
    // present, while More exists only with overflow.
    for (QWidget* w : m_itemWidgets)
        if (auto* b = qobject_cast<MorePresetsButton*>(w))
            return b;
    return nullptr;
}

ActionButton* PresetsContainerView::createButton() const
{
    for (QWidget* w : m_itemWidgets)
        if (auto* b = qobject_cast<ActionButton*>(w))
            return b;
    return nullptr;
}

void PresetsContainerView::createPreset()
{
    namespace alerts = platform::alerts;
    const QList<DisplayPtr> displays = DisplayStore::shared().connectedDisplays();
    const auto stop = [](const QString& message) {
        alerts::runModal({alerts::Style::critical, message, QString(), {tr("Okay")}});
    };
    // The checks run in order: connected displays, the version's own window, the prompt, name
    // refusal, then duplicates; each failure shows one critical alert and stops.
    if (displays.isEmpty()) {
        stop(tr("No external displays are connected.\n\nPlease connect an external display to create presets."));
        return;
    }
    // Where preset windows exist, a preset is created in that window and no name is asked for
    // here.
    if (platform::process::osMajorVersion() >= macOSWithPresetWindows) {
        PresetWindows::shared().openPresetsWindow();
        return;
    }
    // An empty prompt counts as a cancel.
    const std::optional<QString> name = namePrompt() ? namePrompt()() : std::nullopt;
    if (!name)
        return;
    if (const auto refusal = PresetNames::refusal(*name)) {
        // A blank name gets its own wording; every other refusal shows the refusal's message.
        stop(refusal->kind == PresetNames::Refusal::Kind::blank ? tr("Please enter a valid name for your preset.")
                                                                 : refusal->message());
        return;
    }
    const auto stored = PresetStore::shared().loadPresets();
    // An exact, case-sensitive comparison against the stored names; presets that cannot be read
    // skip this check.
    if (stored && std::any_of(stored->begin(), stored->end(), [&](const Preset& p) { return p.name == *name; })) {
        stop(tr("A preset with the same name already exists.\n\nYou can manage your existing presets in %1")
                 .arg(presetsSettingsLocation()));
        return;
    }
    const PresetStoreResult result = PresetStore::shared().createPresetFromCurrentDisplays(*name, displays);
    // Any result other than done is explained in an alert that names the preset.
    if (result != PresetStoreResult::done)
        stop(PresetStore::describe(result, *name));
}

#include "moc_PresetsSection.cpp"
