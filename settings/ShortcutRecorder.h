#pragma once

#include "input/KeyboardShortcuts.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace settings {

// Qt's keys and the registry's key codes: every key a recorder can take, one row each. Shifted symbols
// (as a US layout reports them) map to the key that makes them.
const std::vector<std::pair<int, int64_t>>& shortcutKeyTable();
// The registry's key code of a Qt key; none for a key a binding cannot hold (modifiers alone included).
std::optional<int64_t> shortcutKeyCode(int qtKey);
// The registry's modifier flags of Qt's: Control, Alt as option, Shift, and Meta (the Super key) as command.
uint64_t shortcutModifiers(Qt::KeyboardModifiers modifiers);

// Records the key combination bound to one shortcut name of the registry. Click (or Space, Enter) to
// record, Esc to cancel, the clear button (or Delete) removes the binding. What it shows is read from the registry whenever it draws, so
// every recorder of a name shows the same binding as soon as the registry reports a change. A refusal
// wraps inside the field, which grows to hold it; a combination another name holds is refused naming
// that name, with an offer to clear it there.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 220;

    explicit ShortcutRecorder(const QString& name, QWidget* parent = nullptr);
    ShortcutRecorder(const QString& name, KeyboardShortcuts::Registry& registry, QWidget* parent = nullptr);

    const QString& name() const { return m_name; }
    // Edits another name's binding from now on (a recording in progress ends).
    void setName(const QString& name);

    std::optional<KeyboardShortcuts::Shortcut> shortcut() const;
    bool isRecording() const { return m_recording; }
    // The text in the field: the binding, the recording prompt, or why a combination was refused.
    QString displayedText() const;
    // Why the last combination of this attempt was not taken, or why the binding could not be removed;
    // empty otherwise. It goes when the attempt ends. Its tooltip has it whole where a very long name
    // was cut short in the field.
    const QString& refusal() const { return m_refusal; }
    // The name holding the combination just refused; none otherwise.
    const std::optional<QString>& holder() const { return m_holder; }

    void startRecording();
    void cancelRecording();
    // Removes the binding.
    void clear();
    // Takes a combination as if it were pressed while recording; true when it was stored.
    bool record(const KeyboardShortcuts::Shortcut& shortcut);
    // Removes the binding of the name that holds the refused combination, so it can be pressed again
    // here; the recording goes on. True when it was removed.
    bool clearHolder();

    // Where the clear button sits; empty while there is nothing to clear.
    QRect clearButtonRect() const;
    // Where the offer to clear the holder's binding sits; empty while there is none.
    QRect clearHolderRect() const;
    // The offer's text.
    static QString clearHolderText();

    // What a name's binding is for, as the refusal of a taken combination names it.
    static QString actionTitle(const QString& name);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    // One line, or what a refusal needs wrapped at that width.
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void recordingChanged(bool recording);
    // A refusal came or went: the field's height follows it.
    void refusalChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct RefusalLayout {
        QRect text;  // the wrapped message
        QRect offer; // the offer to clear the holder; empty without one
        int height = 0;
    };
    RefusalLayout refusalLayout(int width) const;
    void setRecording(bool recording);
    // `whole` is the message for the tooltip when the field shows it shortened.
    void refuse(const QString& reason, std::optional<QString> holder = std::nullopt, const QString& whole = {});
    void setRefusal(const QString& reason, std::optional<QString> holder, const QString& whole = {});

    KeyboardShortcuts::Registry& m_registry;
    QString m_name;
    bool m_recording = false;
    uint64_t m_heldModifiers = 0; // while recording, the modifiers held down so far
    QString m_refusal;
    std::optional<QString> m_holder;
};

} // namespace settings
