/*
 * Keeps named keyboard shortcuts in a defaults domain and turns them into system hotkeys. Each
 * shortcut is stored under "KeyboardShortcuts_" plus its name, as a map of keyCode and modifiers.
 * Each name that has handlers has a Slot with its key-up handlers and at most one registered
 * hotkey. onKeyUp adds a handler and calls sync, which registers, replaces or drops the hotkey so
 * it matches the stored shortcut (or the name's default) while live handlers remain. A key release
 * calls released, which runs the handlers whose context still exists. Domain changes resync every
 * name, and setShortcut checks, writes and resyncs one name before emitting shortcutChanged.
 */
#include "input/KeyboardShortcuts.h"

#include "platform/Console.h"
#include "platform/ConsoleLine.h"
#include "platform/KeyEvents.h"
#include "platform/Variants.h"

#include <QVariantMap>

namespace KeyboardShortcuts {

namespace {

const QString storagePrefix = QStringLiteral("KeyboardShortcuts_");

Registry* sharedOverride = nullptr;

// Code 3 maps to "F", which is a single character and so not a function key, while code 96 maps to
// "F5", which is.
bool isFunctionKey(int64_t keyCode)
{
    return Shortcut::keyName(keyCode).startsWith(QLatin1Char('F')) && Shortcut::keyName(keyCode).size() > 1;
}

} // namespace

Shortcut Shortcut::fromEvent(int64_t keyCode, uint64_t flags)
{
    // Flag bits outside combinationFlags are dropped.
    return Shortcut{keyCode, flags & platform::keys::combinationFlags};
}

bool Shortcut::isRecordable() const
{
    // Unmapped codes are never recordable. Function keys are recordable without modifiers; any
    // other key needs control, option or command, so shift+A is refused and command+A is accepted.
    if (keyName(keyCode).isEmpty())
        return false;
    if (isFunctionKey(keyCode))
        return true;
    return modifiers & (platform::keys::flagControl | platform::keys::flagOption | platform::keys::flagCommand);
}

QString Shortcut::keyName(int64_t keyCode)
{
    static const std::map<int64_t, QString> names{
        {0, QStringLiteral("A")},   {1, QStringLiteral("S")},   {2, QStringLiteral("D")},   {3, QStringLiteral("F")},
        {4, QStringLiteral("H")},   {5, QStringLiteral("G")},   {6, QStringLiteral("Z")},   {7, QStringLiteral("X")},
        {8, QStringLiteral("C")},   {9, QStringLiteral("V")},   {11, QStringLiteral("B")},  {12, QStringLiteral("Q")},
        {13, QStringLiteral("W")},  {14, QStringLiteral("E")},  {15, QStringLiteral("R")},  {16, QStringLiteral("Y")},
        {17, QStringLiteral("T")},  {18, QStringLiteral("1")},  {19, QStringLiteral("2")},  {20, QStringLiteral("3")},
        {21, QStringLiteral("4")},  {22, QStringLiteral("6")},  {23, QStringLiteral("5")},  {24, QStringLiteral("=")},
        {25, QStringLiteral("9")},  {26, QStringLiteral("7")},  {27, QStringLiteral("-")},  {28, QStringLiteral("8")},
        {29, QStringLiteral("0")},  {30, QStringLiteral("]")},  {31, QStringLiteral("O")},  {32, QStringLiteral("U")},
        {33, QStringLiteral("[")},  {34, QStringLiteral("I")},  {35, QStringLiteral("P")},  {36, QStringLiteral("↩")},
        {37, QStringLiteral("L")},  {38, QStringLiteral("J")},  {39, QStringLiteral("'")},  {40, QStringLiteral("K")},
        {41, QStringLiteral(";")},  {42, QStringLiteral("\\")}, {43, QStringLiteral(",")},  {44, QStringLiteral("/")},
        {45, QStringLiteral("N")},  {46, QStringLiteral("M")},  {47, QStringLiteral(".")},  {48, QStringLiteral("⇥")},
        {49, QStringLiteral("Space")}, {50, QStringLiteral("`")}, {51, QStringLiteral("⌫")}, {53, QStringLiteral("⎋")},
        {64, QStringLiteral("F17")}, {79, QStringLiteral("F18")}, {80, QStringLiteral("F19")}, {90, QStringLiteral("F20")},
        {96, QStringLiteral("F5")}, {97, QStringLiteral("F6")}, {98, QStringLiteral("F7")}, {99, QStringLiteral("F3")},
        {100, QStringLiteral("F8")}, {101, QStringLiteral("F9")}, {103, QStringLiteral("F11")}, {105, QStringLiteral("F13")},
        {106, QStringLiteral("F16")}, {107, QStringLiteral("F14")}, {109, QStringLiteral("F10")}, {111, QStringLiteral("F12")},
        {113, QStringLiteral("F15")}, {115, QStringLiteral("↖")}, {116, QStringLiteral("⇞")}, {117, QStringLiteral("⌦")},
        {118, QStringLiteral("F4")}, {119, QStringLiteral("↘")}, {120, QStringLiteral("F2")}, {121, QStringLiteral("⇟")},
        {122, QStringLiteral("F1")}, {123, QStringLiteral("←")}, {124, QStringLiteral("→")}, {125, QStringLiteral("↓")},
        {126, QStringLiteral("↑")},
    };
    const auto it = names.find(keyCode);
    // An unmapped code gives an empty string; isRecordable and description rely on that.
    return it == names.end() ? QString() : it->second;
}

QString Shortcut::description() const
{
    QString text;
    // Symbols come in a fixed order: control, option, shift, command. Control+command with code 0
    // gives "⌃⌘A"; unmapped code 52 gives "#52".
    if (modifiers & platform::keys::flagControl)
        text += QStringLiteral("⌃");
    if (modifiers & platform::keys::flagOption)
        text += QStringLiteral("⌥");
    if (modifiers & platform::keys::flagShift)
        text += QStringLiteral("⇧");
    if (modifiers & platform::keys::flagCommand)
        text += QStringLiteral("⌘");
    const QString key = keyName(keyCode);
    return text + (key.isEmpty() ? QStringLiteral("#%1").arg(keyCode) : key);
}

QVariantMap Shortcut::stored() const
{
    return {{QStringLiteral("keyCode"), qlonglong(keyCode)}, {QStringLiteral("modifiers"), qlonglong(modifiers)}};
}

std::optional<Shortcut> Shortcut::fromStored(const QVariant& value)
{
    // Both fields must be whole numbers. The key code must lie in 0..0xFFFF, and modifiers must be
    // non-negative with no bits outside combinationFlags; anything else gives nullopt.
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const auto code = platform::wholeNumber(map.value(QStringLiteral("keyCode")));
    const auto modifiers = platform::wholeNumber(map.value(QStringLiteral("modifiers")));
    if (!code || !modifiers || *code < 0 || *code > 0xFFFF || *modifiers < 0
        || (uint64_t(*modifiers) & ~platform::keys::combinationFlags))
        return std::nullopt;
    return Shortcut{*code, uint64_t(*modifiers)};
}

Registry& Registry::shared()
{
    if (sharedOverride)
        return *sharedOverride;
    // Made on first use and never deleted.
    static auto* registry = new Registry();
    return *registry;
}

void Registry::setSharedForTesting(Registry* registry)
{
    sharedOverride = registry;
}

Registry::Registry(platform::DefaultsDomain& domain, QObject* parent) : QObject(parent), m_domain(domain)
{
    // A binding changed by another program (or the settings file edited by hand) is picked up.
    connect(&m_domain, &platform::DefaultsDomain::changed, this, &Registry::syncAll);
}

Registry::~Registry()
{
    // Gives back every hotkey that is still registered.
    for (auto& [name, slot] : m_slots)
        if (slot.hotKey)
            platform::hotkeys::unregisterHotKey(slot.hotKey);
}

QString Registry::storageKey(const QString& name)
{
    return storagePrefix + name;
}

std::optional<Shortcut> Registry::shortcut(const QString& name) const
{
    const QVariant stored = m_domain.storedObject(storageKey(name));
    // Any stored value takes precedence: an unreadable one gives nullopt, not the default. The
    // default applies only when nothing is stored and the name has a slot.
    if (stored.isValid())
        return Shortcut::fromStored(stored);
    const auto slot = m_slots.find(name);
    return slot == m_slots.end() ? std::nullopt : slot->second.name.defaultShortcut;
}

std::optional<QString> Registry::nameHolding(const Shortcut& shortcut) const
{
    std::optional<QString> holder;
    // update is used only to read the whole map; the callback returns false. QVariantMap iterates
    // in key order, so the first holder by key wins and the search stops there.
    m_domain.update([&](QVariantMap& values) {
        for (auto it = values.begin(); it != values.end() && !holder; ++it)
            if (it.key().startsWith(storagePrefix) && Shortcut::fromStored(it.value()) == shortcut)
                holder = it.key().mid(storagePrefix.size());
        return false; // only reading
    });
    return holder;
}

std::vector<std::pair<QString, Shortcut>> Registry::storedShortcuts() const
{
    std::vector<std::pair<QString, Shortcut>> stored;
    // Stored values that fail to parse are skipped, not reported.
    m_domain.update([&](QVariantMap& values) {
        for (auto it = values.begin(); it != values.end(); ++it)
            if (it.key().startsWith(storagePrefix))
                if (const auto shortcut = Shortcut::fromStored(it.value()))
                    stored.emplace_back(it.key().mid(storagePrefix.size()), *shortcut);
        return false; // only reading
    });
    return stored;
}

Registry::SetResult Registry::setShortcut(const std::optional<Shortcut>& shortcut, const QString& name)
{
    // nullopt clears the binding and skips both checks. A shortcut held by this same name passes,
    // so setting it again is allowed.
    if (shortcut) {
        if (!shortcut->isRecordable())
            return SetResult::notRecordable;
        if (const auto holder = nameHolding(*shortcut); holder && *holder != name)
            return SetResult::heldByAnotherName;
    }
    const bool written = shortcut ? m_domain.setObject(storageKey(name), shortcut->stored())
                                  : m_domain.removeObject(storageKey(name));
    // A failed write returns before sync, so neither the hotkey nor any listener is told.
    if (!written)
        return SetResult::cannotWrite;
    // sync runs before the signal, so listeners see the hotkey state already updated.
    sync(name);
    Q_EMIT shortcutChanged(name);
    return SetResult::done;
}

void Registry::onKeyUp(const Name& name, QObject* context, std::function<void()> handler)
{
    // The first onKeyUp for a name sets the slot's Name, and with it the default shortcut; later
    // calls with other defaults do not change it.
    Slot& slot = m_slots.try_emplace(name.rawValue).first->second;
    if (slot.name.rawValue.isEmpty())
        slot.name = name;
    slot.keyUp.emplace_back(context, std::move(handler));
    // When the context is destroyed, the resync drops its dead entry and unregisters the hotkey if
    // no live handler is left.
    connect(context, &QObject::destroyed, this, [this, raw = name.rawValue] { sync(raw); });
    sync(name.rawValue);
}

int Registry::handlerCount(const QString& name) const
{
    const auto slot = m_slots.find(name);
    if (slot == m_slots.end())
        return 0;
    int count = 0;
    // Dead contexts are not counted, although their entries stay until the next sync.
    for (const auto& [context, handler] : slot->second.keyUp)
        count += context ? 1 : 0;
    return count;
}

bool Registry::isActive(const QString& name) const
{
    const auto slot = m_slots.find(name);
    return slot != m_slots.end() && slot->second.hotKey != 0;
}

void Registry::syncAll()
{
    std::vector<QString> names;
    for (const auto& [name, slot] : m_slots)
        names.push_back(name);
    for (const QString& name : names)
        sync(name);
}

void Registry::sync(const QString& name)
{
    const auto it = m_slots.find(name);
    if (it == m_slots.end())
        return;
    Slot& slot = it->second;
    // Entries whose context was destroyed are removed before deciding.
    std::erase_if(slot.keyUp, [](const auto& entry) { return entry.first.isNull(); });
    // Without live handlers the wanted shortcut is nullopt, which unregisters any hotkey below.
    const std::optional<Shortcut> wanted = slot.keyUp.empty() ? std::nullopt : shortcut(name);
    // Nothing changes if the wanted shortcut is already held, or was refused before and has not
    // changed. A refused shortcut is therefore not retried on every domain change.
    if ((slot.hotKey && slot.claimed == wanted) || (!slot.hotKey && wanted && slot.refused == wanted))
        return;
    // The old hotkey is released before the new one is registered.
    slot.refused.reset();
    if (slot.hotKey) {
        platform::hotkeys::unregisterHotKey(slot.hotKey);
        slot.hotKey = 0;
        slot.claimed.reset();
    }
    if (!wanted)
        return;
    QPointer<Registry> self(this);
    // The callback runs on both press and release; only release runs the handlers, and only while
    // the registry exists.
    slot.hotKey = platform::hotkeys::registerHotKey({wanted->keyCode, wanted->modifiers}, [self, name](bool pressed) {
        if (self && !pressed)
            self->released(name);
    });
    // A zero handle means registration failed. Remembering the refused shortcut lets the check
    // above skip retrying it.
    if (!slot.hotKey) {
        slot.refused = wanted;
        platform::printLine(platform::consoleLine(u"[Shortcuts] %1 for %2 is in use by another program", wanted->description(), name));
        return;
    }
    slot.claimed = wanted;
}

void Registry::released(const QString& name)
{
    const auto it = m_slots.find(name);
    if (it == m_slots.end())
        return;
    // Handlers may bind more handlers: run the ones bound now.
    const auto handlers = it->second.keyUp;
    for (const auto& [context, handler] : handlers)
        if (context)
            handler();
}

} // namespace KeyboardShortcuts

#include "moc_KeyboardShortcuts.cpp"
