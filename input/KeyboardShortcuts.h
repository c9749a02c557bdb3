#pragma once

#include "platform/Defaults.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// Global keyboard shortcuts: named slots, one stored key combination per name, and handlers bound to
// names that run when the combination is pressed anywhere in the session.
namespace KeyboardShortcuts {

// A key with the modifiers held with it (shift, control, option, command; platform::keys flags).
struct Shortcut {
    int64_t keyCode = 0;
    uint64_t modifiers = 0;
    bool operator==(const Shortcut&) const = default;

    // The combination of a key event, keeping only the modifiers that make combinations.
    static Shortcut fromEvent(int64_t keyCode, uint64_t flags);
    // Whether a recorder may take it: a function key alone, or any key with control, option or command.
    bool isRecordable() const;
    // As a recorder shows it: modifiers in the order ⌃⌥⇧⌘, then the key ("⌃⌥B", "F5", "⌘Space").
    QString description() const;
    // The key's own name ("B", "F5", "Space", "←"); empty for a key code without one.
    static QString keyName(int64_t keyCode);

    // The stored form {"keyCode": n, "modifiers": n}, and back (none for anything else).
    QVariantMap stored() const;
    static std::optional<Shortcut> fromStored(const QVariant& value);
};

// A named slot; every name here is made without a default combination.
struct Name {
    QString rawValue;
    std::optional<Shortcut> defaultShortcut;
    explicit Name(QString raw, std::optional<Shortcut> defaultValue = std::nullopt)
        : rawValue(std::move(raw)), defaultShortcut(defaultValue)
    {
    }
    bool operator==(const Name& other) const { return rawValue == other.rawValue; }
};

// Keeps the bindings in a defaults domain, one key per name, and claims the bound combinations as
// global hot keys while a handler is bound to their name. Main thread only.
class Registry : public QObject {
    Q_OBJECT
public:
    static Registry& shared();
    static void setSharedForTesting(Registry* registry);

    explicit Registry(platform::DefaultsDomain& domain = platform::DefaultsDomain::standard(), QObject* parent = nullptr);
    ~Registry() override;

    // Where a name's binding is kept.
    static QString storageKey(const QString& name);

    // The stored combination of a name (its default while none is stored; none when neither).
    std::optional<Shortcut> shortcut(const QString& name) const;
    enum class SetResult { done, notRecordable, heldByAnotherName, cannotWrite };
    // Stores the combination for the name, or removes it with none. A combination another name holds is refused.
    SetResult setShortcut(const std::optional<Shortcut>& shortcut, const QString& name);
    // The name whose stored binding is this combination; none when no name has it.
    std::optional<QString> nameHolding(const Shortcut& shortcut) const;
    // Every stored binding by name, in name order (names with a default and nothing stored left out).
    std::vector<std::pair<QString, Shortcut>> storedShortcuts() const;

    // Binds one more handler to the name's key release, kept while `context` lives.
    void onKeyUp(const Name& name, QObject* context, std::function<void()> handler);
    // Live handlers bound to the name.
    int handlerCount(const QString& name) const;
    // Whether the name's combination is claimed as a hot key now.
    bool isActive(const QString& name) const;

Q_SIGNALS:
    void shortcutChanged(const QString& name);

private:
    struct Slot {
        Name name{QString()};
        std::vector<std::pair<QPointer<QObject>, std::function<void()>>> keyUp;
        int hotKey = 0;
        std::optional<Shortcut> claimed;
        std::optional<Shortcut> refused; // held by another program when last tried
    };
    // Claims, moves or lets go of the name's hot key to match its binding and handlers.
    void sync(const QString& name);
    void syncAll();
    void released(const QString& name);

    platform::DefaultsDomain& m_domain;
    std::map<QString, Slot> m_slots;
};

} // namespace KeyboardShortcuts
