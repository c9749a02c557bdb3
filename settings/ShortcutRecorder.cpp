/*
 * A focusable field that records a key combination into a KeyboardShortcuts::Registry under a
 * name, and shows the current binding, a partial combination, or a refusal. A click, or Space,
 * Return or Enter, starts recording. While recording, event() sends every key press to
 * keyPressEvent. Modifier presses and releases update m_heldModifiers, and any other key is turned
 * by shortcutKeyCode and shortcutModifiers into a Shortcut and handed to record(), which writes it
 * and turns each failure into a refusal. refusalLayout is the single geometry source for
 * heightForWidth, clearHolderRect and paintEvent, so the wrapped message, the field's height and
 * the clickable offer always agree.
 */
#include "settings/ShortcutRecorder.h"

#include "core/DisplayStore.h"
#include "core/DisplayTypes.h"
#include "input/KeyboardManager.h"
#include "platform/KeyEvents.h"
#include "settings/InputShortcutRows.h"
#include "ui/DisplayText.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>
#include <map>

namespace settings {

namespace {

// The clear symbol is a 14-pixel square. The padding sets it and the text in from the field's
// edges, and 26 is the minimum height of one line.
constexpr int recorderClearSize = 14;
constexpr int recorderPadding = 8;
constexpr int recorderLineHeight = 26;
constexpr int recorderWrapPadding = 5; // above and below a wrapped refusal
constexpr qreal recorderRadius = 6;

// The field's fill: the text colour, faintly, over what the field stands on. Dark, the faint light it adds
// leaves the secondary text at 4.5:1 or more on the grey of a form's section.
QColor recorderFill(ui::ColorScheme scheme)
{
    return ui::withOpacity(ui::palette(scheme).text, scheme == ui::ColorScheme::dark ? 0.05 : 0.04);
}

// The refusal's red, in each scheme one that reads at 4.5:1 or more on the field (the system red reads
// at 3:1 on either).
QColor recorderRefusalColor(ui::ColorScheme scheme)
{
    return scheme == ui::ColorScheme::dark ? QColor(255, 130, 120) : QColor(176, 28, 24);
}

// The modifier a key sets; none for an ordinary key.
Qt::KeyboardModifiers recorderModifierOfKey(int key)
{
    // Meta and both Super keys all give MetaModifier, which shortcutModifiers later turns into
    // flagCommand.
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

// Keys that are pressed with others and never make a binding by themselves.
bool recorderIsModifierKey(int key)
{
    // AltGr, Hyper and the lock keys are swallowed as modifiers, but recorderModifierOfKey gives
    // them no flag, so holding one adds nothing to the binding.
    switch (key) {
    case Qt::Key_AltGr:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return recorderModifierOfKey(key) != Qt::NoModifier;
    }
}

// Lays a refusal out in lines of `width`: words kept whole while they fit, long ones broken anywhere.
QTextLayout* recorderLayOut(QTextLayout& layout, int width)
{
    // Lines are created until the text runs out, each placed at the summed height of those above
    // it. The layout is returned so a caller can chain boundingRect() or draw().
    layout.setTextOption(ui::wrappedTextOption(Qt::AlignHCenter));
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return &layout;
}

int recorderWrappedHeight(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    // Rounded up so a fractional last line is never cut. For example, two lines of 15.6 give 31.2,
    // which becomes 32.
    return int(std::ceil(recorderLayOut(layout, width)->boundingRect().height()));
}

} // namespace

// Maps Qt keys to the registry's key codes. Shifted symbols share their unshifted key's code
// (Key_Exclam and Key_1 both give 18), so a combination records the same code whichever of the two
// Qt reports. Return and Enter, and Tab and Backtab, likewise share one code each.
const std::vector<std::pair<int, int64_t>>& shortcutKeyTable()
{
    static const std::vector<std::pair<int, int64_t>> table{
        {Qt::Key_A, 0}, {Qt::Key_S, 1}, {Qt::Key_D, 2}, {Qt::Key_F, 3}, {Qt::Key_H, 4}, {Qt::Key_G, 5},
        {Qt::Key_Z, 6}, {Qt::Key_X, 7}, {Qt::Key_C, 8}, {Qt::Key_V, 9}, {Qt::Key_B, 11}, {Qt::Key_Q, 12},
        {Qt::Key_W, 13}, {Qt::Key_E, 14}, {Qt::Key_R, 15}, {Qt::Key_Y, 16}, {Qt::Key_T, 17},
        {Qt::Key_O, 31}, {Qt::Key_U, 32}, {Qt::Key_I, 34}, {Qt::Key_P, 35}, {Qt::Key_L, 37}, {Qt::Key_J, 38},
        {Qt::Key_K, 40}, {Qt::Key_N, 45}, {Qt::Key_M, 46},
        {Qt::Key_1, 18}, {Qt::Key_2, 19}, {Qt::Key_3, 20}, {Qt::Key_4, 21}, {Qt::Key_5, 23}, {Qt::Key_6, 22},
        {Qt::Key_7, 26}, {Qt::Key_8, 28}, {Qt::Key_9, 25}, {Qt::Key_0, 29},
        {Qt::Key_Equal, 24}, {Qt::Key_Minus, 27}, {Qt::Key_BracketRight, 30}, {Qt::Key_BracketLeft, 33},
        {Qt::Key_Apostrophe, 39}, {Qt::Key_Semicolon, 41}, {Qt::Key_Backslash, 42}, {Qt::Key_Comma, 43},
        {Qt::Key_Slash, 44}, {Qt::Key_Period, 47}, {Qt::Key_QuoteLeft, 50},
        // What the same keys give with Shift held.
        {Qt::Key_Exclam, 18}, {Qt::Key_At, 19}, {Qt::Key_NumberSign, 20}, {Qt::Key_Dollar, 21},
        {Qt::Key_Percent, 23}, {Qt::Key_AsciiCircum, 22}, {Qt::Key_Ampersand, 26}, {Qt::Key_Asterisk, 28},
        {Qt::Key_ParenLeft, 25}, {Qt::Key_ParenRight, 29}, {Qt::Key_Plus, 24}, {Qt::Key_Underscore, 27},
        {Qt::Key_BraceRight, 30}, {Qt::Key_BraceLeft, 33}, {Qt::Key_QuoteDbl, 39}, {Qt::Key_Colon, 41},
        {Qt::Key_Bar, 42}, {Qt::Key_Less, 43}, {Qt::Key_Question, 44}, {Qt::Key_Greater, 47},
        {Qt::Key_AsciiTilde, 50}, {Qt::Key_Backtab, 48},
        {Qt::Key_Return, 36}, {Qt::Key_Enter, 36}, {Qt::Key_Tab, 48}, {Qt::Key_Space, 49},
        {Qt::Key_Backspace, 51}, {Qt::Key_Escape, 53}, {Qt::Key_Delete, 117},
        {Qt::Key_Home, 115}, {Qt::Key_End, 119}, {Qt::Key_PageUp, 116}, {Qt::Key_PageDown, 121},
        {Qt::Key_Left, 123}, {Qt::Key_Right, 124}, {Qt::Key_Down, 125}, {Qt::Key_Up, 126},
        {Qt::Key_F1, 122}, {Qt::Key_F2, 120}, {Qt::Key_F3, 99}, {Qt::Key_F4, 118}, {Qt::Key_F5, 96},
        {Qt::Key_F6, 97}, {Qt::Key_F7, 98}, {Qt::Key_F8, 100}, {Qt::Key_F9, 101}, {Qt::Key_F10, 109},
        {Qt::Key_F11, 103}, {Qt::Key_F12, 111}, {Qt::Key_F13, 105}, {Qt::Key_F14, 107}, {Qt::Key_F15, 113},
        {Qt::Key_F16, 106}, {Qt::Key_F17, 64}, {Qt::Key_F18, 79}, {Qt::Key_F19, 80}, {Qt::Key_F20, 90},
    };
    return table;
}

std::optional<int64_t> shortcutKeyCode(int qtKey)
{
    // Built once, on first call. Any Qt key not in the table yields nullopt, which keyPressEvent
    // turns into a refusal.
    static const std::map<int, int64_t> byKey(shortcutKeyTable().begin(), shortcutKeyTable().end());
    const auto it = byKey.find(qtKey);
    if (it == byKey.end())
        return std::nullopt;
    return it->second;
}

// Only these four modifiers become flags; Keypad and any other modifier are dropped. For example,
// Ctrl+Shift gives flagShift | flagControl.
uint64_t shortcutModifiers(Qt::KeyboardModifiers modifiers)
{
    uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier)
        flags |= platform::keys::flagShift;
    if (modifiers & Qt::ControlModifier)
        flags |= platform::keys::flagControl;
    if (modifiers & Qt::AltModifier)
        flags |= platform::keys::flagOption;
    if (modifiers & Qt::MetaModifier)
        flags |= platform::keys::flagCommand;
    return flags;
}

// Lookup order: the fixed global actions, then preset names, then input-source names that decode
// to a known source. Any other name, including the empty one passed when no holder is found, is
// returned unchanged. The titles are marked with QT_TR_NOOP and translated here, at lookup time.
QString ShortcutRecorder::actionTitle(const QString& name)
{
    static const std::map<QString, const char*> globalTitles{
        {QStringLiteral("decreaseBrightness"), QT_TR_NOOP("Decrease brightness")},
        {QStringLiteral("increaseBrightness"), QT_TR_NOOP("Increase brightness")},
        {QStringLiteral("decreaseContrast"), QT_TR_NOOP("Decrease contrast")},
        {QStringLiteral("increaseContrast"), QT_TR_NOOP("Increase contrast")},
        {QStringLiteral("decreaseVolume"), QT_TR_NOOP("Decrease volume")},
        {QStringLiteral("increaseVolume"), QT_TR_NOOP("Increase volume")},
        {QStringLiteral("mute"), QT_TR_NOOP("Mute")},
    };
    if (const auto it = globalTitles.find(name); it != globalTitles.end())
        return tr(it->second);
    if (const auto preset = KeyboardManager::presetNameOf(name))
        return tr("Activate preset \"%1\"").arg(ui::isolatedName(*preset));
    if (const auto input = KeyboardManager::inputSourceOf(name))
        if (const auto source = DisplayInputSources::fromRawValue(input->second))
            return InputShortcutRows::inputShortcutTitle(input->first, *source, DisplayStore::shared().connectedDisplays());
    return name;
}

// Delegates to the shared registry.
ShortcutRecorder::ShortcutRecorder(const QString& name, QWidget* parent)
    : ShortcutRecorder(name, KeyboardShortcuts::Registry::shared(), parent)
{
}

// StrongFocus lets both Tab and clicks reach the field. With the input method off, keys arrive as
// key events rather than composed text. The connection repaints only for changes to this field's
// own name.
ShortcutRecorder::ShortcutRecorder(const QString& name, KeyboardShortcuts::Registry& registry, QWidget* parent)
    : QWidget(parent), m_registry(registry), m_name(name)
{
    setObjectName(QStringLiteral("ShortcutRecorder"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(&m_registry, &KeyboardShortcuts::Registry::shortcutChanged, this, [this](const QString& changed) {
        if (changed == m_name)
            update();
    });
}

// Any recording and refusal for the old name end before the name changes.
void ShortcutRecorder::setName(const QString& name)
{
    if (name == m_name)
        return;
    setRecording(false);
    m_name = name;
    update();
}

std::optional<KeyboardShortcuts::Shortcut> ShortcutRecorder::shortcut() const
{
    return m_registry.shortcut(m_name);
}

// Priority: a refusal, then the recording state, then the saved binding, then the prompt. The
// partial combination is the description of a shortcut with key code 0, with keyName(0)'s length
// cut from its end, leaving just the modifier symbols, followed by an ellipsis.
QString ShortcutRecorder::displayedText() const
{
    if (!m_refusal.isEmpty())
        return m_refusal;
    if (m_recording) {
        if (m_heldModifiers) {
            // The modifiers as a binding shows them, without a key yet.
            const QString withKey = KeyboardShortcuts::Shortcut{0, m_heldModifiers}.description();
            return withKey.chopped(KeyboardShortcuts::Shortcut::keyName(0).size()) + QStringLiteral("…");
        }
        return tr("Type Shortcut");
    }
    if (const auto current = shortcut())
        return current->description();
    return tr("Record Shortcut");
}

void ShortcutRecorder::startRecording()
{
    // Focus comes first so the next key presses reach this field; setRecording then resets any
    // held modifiers and refusal.
    setFocus(Qt::MouseFocusReason);
    setRecording(true);
}

void ShortcutRecorder::cancelRecording()
{
    setRecording(false);
}

void ShortcutRecorder::clear()
{
    // Recording ends before the removal, so a failure's refusal is not wiped by the reset in
    // setRecording.
    setRecording(false);
    if (m_registry.setShortcut(std::nullopt, m_name) != KeyboardShortcuts::Registry::SetResult::done)
        refuse(tr("The shortcut could not be removed"));
}

bool ShortcutRecorder::record(const KeyboardShortcuts::Shortcut& shortcut)
{
    using Result = KeyboardShortcuts::Registry::SetResult;
    // Only done ends the recording. Each refusal leaves it running, so the next press tries again;
    // the final return covers values outside the enum.
    switch (m_registry.setShortcut(shortcut, m_name)) {
    case Result::done:
        setRecording(false);
        return true;
    case Result::notRecordable:
        // A key with no name gets the generic message. A named key was refused for lacking a
        // modifier, so its description is shown.
        refuse(KeyboardShortcuts::Shortcut::keyName(shortcut.keyCode).isEmpty()
                   ? tr("This key cannot be used in a shortcut")
                   : tr("%1 needs ⌃, ⌥ or ⌘ (or use a function key)").arg(shortcut.description()));
        return false;
    case Result::heldByAnotherName: {
        const std::optional<QString> holder = m_registry.nameHolding(shortcut);
        const QString whole = actionTitle(holder.value_or(QString()));
        // The field keeps to a few lines: what holds the combination is cut in the middle past two lines'
        // width (a display's very long name), and the tooltip has it whole.
        const int lineWidth = std::max(width(), int(minimumWidth)) - 2 * recorderPadding;
        const QString title = ui::elidedName(whole, fontMetrics(), 2 * lineWidth, Qt::ElideMiddle);
        // A display's binding the panes do not list would otherwise be found nowhere.
        const auto input = holder && !KeyboardManager::presetNameOf(*holder) ? KeyboardManager::inputSourceOf(*holder)
                                                                               : std::nullopt;
        const bool unlisted = input && DisplayInputSources::fromRawValue(input->second)
                              && !InputShortcutRows::isListedKey(input->first, DisplayStore::shared().connectedDisplays());
        const QString message = unlisted ? tr("%1 is already used by %2 (display not listed)") : tr("%1 is already used by %2");
        // The field shows the elided title, while the tooltip carries the whole message and the
        // holder is kept for clearHolder.
        refuse(message.arg(shortcut.description(), title), holder, message.arg(shortcut.description(), whole));
        return false;
    }
    case Result::cannotWrite:
        refuse(tr("The shortcut could not be saved"));
        return false;
    }
    return false;
}

// Returns false when nothing holds the combination, or when removing the holder's binding fails,
// which is shown as a new refusal.
bool ShortcutRecorder::clearHolder()
{
    if (!m_holder)
        return false;
    const QString holder = *m_holder;
    if (m_registry.setShortcut(std::nullopt, holder) != KeyboardShortcuts::Registry::SetResult::done) {
        refuse(tr("The shortcut could not be removed"));
        return false;
    }
    // The combination is free: the recording goes on for it to be pressed again.
    setRefusal(QString(), std::nullopt);
    return true;
}

QString ShortcutRecorder::clearHolderText()
{
    return tr("Clear It");
}

void ShortcutRecorder::refuse(const QString& reason, std::optional<QString> holder, const QString& whole)
{
    // Held modifiers are dropped so a stale partial combination does not reappear once the refusal
    // clears.
    m_heldModifiers = 0;
    setRefusal(reason, std::move(holder), whole);
}

void ShortcutRecorder::setRefusal(const QString& reason, std::optional<QString> holder, const QString& whole)
{
    // The change is measured against the old values before they are replaced. A holder is kept
    // only alongside a reason.
    const bool changed = reason != m_refusal || holder != m_holder;
    m_refusal = reason;
    m_holder = reason.isEmpty() ? std::nullopt : std::move(holder);
    // The message names a preset or display: a name that looks like markup must show as typed.
    setToolTip(ui::plainToolTip(whole.isEmpty() ? reason : whole));
    // The tooltip and repaint always happen; the geometry update and signal happen only on a
    // change, since the field's height depends on the message and the offer.
    update();
    if (!changed)
        return;
    updateGeometry();
    Q_EMIT refusalChanged();
}

void ShortcutRecorder::setRecording(bool recording)
{
    // Each attempt starts afresh, and a complaint ends with the attempt it was about.
    m_heldModifiers = 0;
    // The refusal is cleared before recordingChanged is emitted, so listeners see the fresh state.
    setRefusal(QString(), std::nullopt);
    if (m_recording != recording) {
        m_recording = recording;
        Q_EMIT recordingChanged(recording);
    }
    update();
}

QRect ShortcutRecorder::clearButtonRect() const
{
    // The clear symbol shows only when idle, with no refusal and a saved binding.
    if (m_recording || !m_refusal.isEmpty() || !shortcut())
        return {};
    // Right-aligned and vertically centred. For example, at 200 × 26 it sits at (178, 6).
    return {width() - recorderPadding - recorderClearSize, (height() - recorderClearSize) / 2, recorderClearSize,
            recorderClearSize};
}

QRect ShortcutRecorder::clearHolderRect() const
{
    return m_holder ? refusalLayout(width()).offer : QRect();
}

ShortcutRecorder::RefusalLayout ShortcutRecorder::refusalLayout(int width) const
{
    // A line is at least 26 pixels, or the font's height plus 10. For example, font height 20
    // gives 30.
    const int line = std::max(recorderLineHeight, fontMetrics().height() + 10);
    RefusalLayout layout;
    if (m_refusal.isEmpty()) {
        layout.height = line;
        return layout;
    }
    // Kept at 1 or more so the text layout always has a positive width.
    const int textWidth = std::max(1, width - 2 * recorderPadding);
    const int textHeight = recorderWrappedHeight(m_refusal, font(), textWidth);
    int offerHeight = 0;
    int offerWidth = 0;
    if (m_holder) {
        offerHeight = fontMetrics().height() + 4;
        // The offer is its text's advance plus 12, but never wider than the text column.
        offerWidth = std::min(textWidth, fontMetrics().horizontalAdvance(clearHolderText()) + 12);
    }
    const int content = textHeight + (offerHeight ? 2 + offerHeight : 0);
    // The content sits between 5-pixel margins and is centred vertically. For example, text 32 and
    // offer 20 give content 54, height 64 and top 5.
    layout.height = std::max(line, content + 2 * recorderWrapPadding);
    const int top = (layout.height - content) / 2;
    layout.text = QRect(recorderPadding, top, textWidth, textHeight);
    if (offerHeight)
        layout.offer = QRect((width - offerWidth) / 2, top + textHeight + 2, offerWidth, offerHeight);
    return layout;
}

int ShortcutRecorder::heightForWidth(int width) const
{
    // The width is taken as at least minimumWidth, matching the elision in record.
    return refusalLayout(std::max(width, int(minimumWidth))).height;
}

QSize ShortcutRecorder::sizeHint() const
{
    // The width hint is fixed. The height follows the current width, so a wrapped refusal makes
    // the field taller.
    return {minimumWidth, heightForWidth(std::max(width(), int(minimumWidth)))};
}

QSize ShortcutRecorder::minimumSizeHint() const
{
    return sizeHint();
}

bool ShortcutRecorder::event(QEvent* event)
{
    // ShortcutOverride is accepted so window shortcuts never fire. Key presses skip
    // QWidget::event, whose Tab handling would move focus instead of recording Tab.
    if (m_recording) {
        // While recording every key is ours: no window shortcut and no focus move may take it first.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            keyPressEvent(static_cast<QKeyEvent*>(event));
            return true;
        }
    }
    return QWidget::event(event);
}

void ShortcutRecorder::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (!m_recording) {
        // When idle, only these keys start recording. Delete or Backspace with no modifier other
        // than Keypad acts as the clear button, and only while it is shown.
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            startRecording();
            return;
        }
        // The clear button from the keyboard.
        if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && !clearButtonRect().isEmpty()
            && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            clear();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // Keypad is stripped so keypad keys record the same combination as their main-keyboard twins.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (recorderIsModifierKey(key)) {
        // Desktops differ in whether a modifier's own press lists it already.
        m_heldModifiers = shortcutModifiers(modifiers | recorderModifierOfKey(key));
        setRefusal(QString(), std::nullopt);
        update();
        return;
    }
    // Only a bare Escape cancels; Escape with modifiers goes on to be recorded like any other key.
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        cancelRecording();
        return;
    }
    // The offer to clear what holds the combination, from the keyboard: alone these keys make no shortcut.
    if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && modifiers == Qt::NoModifier && m_holder) {
        clearHolder();
        return;
    }
    const auto code = shortcutKeyCode(key);
    if (!code) {
        refuse(tr("This key cannot be used in a shortcut"));
        return;
    }
    // A key without modifiers is still offered to the registry, which decides whether it is
    // recordable.
    record(KeyboardShortcuts::Shortcut{*code, shortcutModifiers(modifiers)});
}

void ShortcutRecorder::keyReleaseEvent(QKeyEvent* event)
{
    // Only modifier releases during recording matter; every other release goes on to the base
    // class.
    if (!m_recording || !recorderIsModifierKey(event->key())) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    // The release event may still list the released modifier.
    const Qt::KeyboardModifiers held = event->modifiers() & ~recorderModifierOfKey(event->key());
    m_heldModifiers = shortcutModifiers(held);
    update();
}

void ShortcutRecorder::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // A left press checks the clear symbol, then the offer, then toggles recording. The clear
    // symbol's rectangle is empty while recording or refusing, so the two never overlap.
    if (clearButtonRect().contains(event->position().toPoint())) {
        clear();
        return;
    }
    if (clearHolderRect().contains(event->position().toPoint())) {
        clearHolder();
        return;
    }
    if (m_recording)
        cancelRecording();
    else
        startRecording();
}

void ShortcutRecorder::mouseReleaseEvent(QMouseEvent* event)
{
    // The press did the work; the release is ours too, so no view behind takes it as a click.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void ShortcutRecorder::focusOutEvent(QFocusEvent* event)
{
    // Clicking elsewhere ends a recording, as Esc does. A popup taking focus for a moment does not.
    if (m_recording && event->reason() != Qt::PopupFocusReason)
        cancelRecording();
    QWidget::focusOutEvent(event);
}

void ShortcutRecorder::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The scheme the window around it wears, so the field never stands out from it, even while the
    // appearance changes under an open window.
    const ui::ColorScheme scheme =
        palette().color(QPalette::Window).lightnessF() < 0.5 ? ui::ColorScheme::dark : ui::ColorScheme::light;
    const ui::Palette colors = ui::palette(scheme);
    // The half-pixel inset puts the one-pixel outline on whole pixels.
    const QRectF field = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    // While recording, the outline uses the accent colour at 1.5 pixels.
    painter.setPen(QPen(m_recording ? colors.accent : colors.outline, m_recording ? 1.5 : 1.0));
    painter.setBrush(recorderFill(scheme));
    painter.drawRoundedRect(field, recorderRadius, recorderRadius);
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), recorderRadius);

    const QRect clearRect = clearButtonRect();
    if (!clearRect.isEmpty())
        painter.drawPixmap(clearRect, ui::symbolPixmap(QStringLiteral("xmark.circle.fill"), recorderClearSize,
                                                       colors.secondaryText, devicePixelRatioF()));

    painter.setFont(font());
    if (!m_refusal.isEmpty()) {
        // The whole message, wrapped, and under it the offer to clear what holds the combination.
        const RefusalLayout layout = refusalLayout(width());
        painter.setPen(recorderRefusalColor(scheme));
        QTextLayout text(m_refusal, font());
        recorderLayOut(text, layout.text.width())->draw(&painter, layout.text.topLeft());
        if (!layout.offer.isEmpty()) {
            QFont link = font();
            link.setUnderline(true);
            painter.setFont(link);
            painter.setPen(colors.accent);
            painter.drawText(layout.offer, Qt::AlignCenter | Qt::TextSingleLine,
                             QFontMetrics(link).elidedText(clearHolderText(), Qt::ElideRight, layout.offer.width()));
        }
        return;
    }

    const QColor textColor = m_recording || !shortcut() ? colors.secondaryText : colors.text;
    // The inset is applied on both sides so the text stays centred even though the symbol is only
    // on the right. For example, 8 + 14 + 4 gives 26.
    const int inset = recorderPadding + (clearRect.isEmpty() ? 0 : recorderClearSize + 4);
    const QRect textRect = rect().adjusted(inset, 0, -inset, 0);
    painter.setPen(textColor);
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(displayedText(), Qt::ElideRight, textRect.width()));
}

} // namespace settings

#include "moc_ShortcutRecorder.cpp"
