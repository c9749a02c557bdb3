#pragma once

#include "core/SettingsKeys.h"

#include <QObject>
#include <QPointer>
#include <QSignalBlocker>
#include <QWidget>

#include <functional>
#include <vector>

class QAbstractButton;
class QSpinBox;

namespace ui {
class Switch;
}

namespace settings {

class FormSection;
class Stepper;

// Keeps a control in step with a settings key. The control shows the stored value from the start
// without running the handler; a change by the user is written at once; a change of the stored value
// from anywhere (the user, another window, another process) is shown, then handled while the control is
// on screen. The domain announces changes for all its keys at once, so each binding compares the stored
// value with the one it last showed. The binding belongs to its control.
class SettingsKeyBinding : public QObject {
    Q_OBJECT
public:
    QWidget* control() const { return m_control; }
    // On screen: the handler runs for changes only then.
    bool isShown() const { return m_control && m_control->isVisible(); }
    // Shows the stored value when it differs from the one last shown, and handles it while shown.
    virtual void refresh() = 0;

protected:
    explicit SettingsKeyBinding(QWidget* control);
    // Tells the pane the control stands in whether the user's change could be stored; a refused one is
    // said there, once, until a later change goes through.
    void reportWrite(bool stored) const;

private:
    QPointer<QWidget> m_control;
};

template <typename T>
class KeyBinding final : public SettingsKeyBinding {
public:
    using Show = std::function<void(const T& value)>;
    using Handler = std::function<void(const T& value)>;

    // `show` puts a value on the control (its signals are blocked meanwhile); `handler` may be empty.
    KeyBinding(QWidget* control, const SettingsKey<T>& key, Show show, Handler handler = {})
        : SettingsKeyBinding(control)
        , m_key(key)
        , m_show(std::move(show))
        , m_handler(std::move(handler))
        , m_shown(key.read())
    {
        display(m_shown);
    }

    const SettingsKey<T>& key() const { return m_key; }
    // The value the control shows.
    const T& shown() const { return m_shown; }

    // A user change runs `setter` instead of writing the key (a computed binding); the control then
    // shows what is stored again, so it changes only when the key does. The setter answers false when
    // the settings refused a value it stored.
    void setUserSetter(std::function<bool(const T& value)> setter) { m_setter = std::move(setter); }

    // Runs `follow` with every value the control shows from now on, the current one first (to keep other
    // widgets in step, such as a row enabled only while a switch is on).
    void whenShown(std::function<void(const T& value)> follow)
    {
        m_follow.push_back(std::move(follow));
        m_follow.back()(m_shown);
    }

    // What the control's user-change signal calls.
    void userChanged(const T& value)
    {
        bool took = true;
        if (m_setter) {
            took = m_setter(value);
        } else {
            m_key.write(value); // the domain's change notice shows and handles it
            took = m_key.read() == value;
        }
        reportWrite(took);
        // A refused write or a setter that stored nothing leaves the control on the stored value.
        const T stored = m_key.read();
        if (stored == m_shown)
            display(m_shown);
        else
            refresh();
    }

    void refresh() override
    {
        const T stored = m_key.read();
        if (stored == m_shown)
            return;
        m_shown = stored;
        display(m_shown);
        if (m_handler && isShown())
            m_handler(m_shown);
    }

private:
    void display(const T& value)
    {
        QWidget* widget = control();
        if (!widget)
            return;
        {
            const QSignalBlocker blocker(widget);
            m_show(value);
        }
        for (const auto& follow : m_follow)
            follow(value);
    }

    const SettingsKey<T>& m_key;
    Show m_show;
    Handler m_handler;
    std::function<bool(const T& value)> m_setter;
    std::vector<std::function<void(const T& value)>> m_follow;
    T m_shown;
};

using BoolBinding = KeyBinding<bool>;
using IntBinding = KeyBinding<qint64>;

// A switch or checkbox bound to a Boolean key.
BoolBinding* bindBool(QAbstractButton* control, const SettingsKey<bool>& key, BoolBinding::Handler handler = {});
// A stepper or spin box bound to an integer key; the control's range bounds what the user can store.
IntBinding* bindInt(Stepper* control, const SettingsKey<qint64>& key, IntBinding::Handler handler = {});
IntBinding* bindInt(QSpinBox* control, const SettingsKey<qint64>& key, IntBinding::Handler handler = {});

// A switch with `name` as its object name.
ui::Switch* namedSwitch(const QString& label, const char* name);
// A named switch bound to `key`, with `handler` for its changes, as a row of `section`.
BoolBinding* boundSwitchRow(FormSection* section, const QString& label, const char* name, const SettingsKey<bool>& key,
                            BoolBinding::Handler handler = {});

} // namespace settings
