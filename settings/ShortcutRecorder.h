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

// Records the key combination bound to one shortcut name of the registry. Click to record, Esc to cancel,
// the clear button removes the binding. What it shows is read from the registry whenever it draws, so
// every recorder of a name shows the same binding as soon as the registry reports a change.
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
    // Why the last combination pressed was not taken; empty when the last one was, or none was tried.
    const QString& refusal() const { return m_refusal; }

    void startRecording();
    void cancelRecording();
    // Removes the binding.
    void clear();
    // Takes a combination as if it were pressed while recording; true when it was stored.
    bool record(const KeyboardShortcuts::Shortcut& shortcut);

    // Where the clear button sits; empty while there is nothing to clear.
    QRect clearButtonRect() const;

    // What a name's binding is for, as the refusal of a taken combination names it.
    static QString actionTitle(const QString& name);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void recordingChanged(bool recording);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setRecording(bool recording);
    void refuse(const QString& reason);

    KeyboardShortcuts::Registry& m_registry;
    QString m_name;
    bool m_recording = false;
    uint64_t m_heldModifiers = 0; // while recording, the modifiers held down so far
    QString m_refusal;
};

} // namespace settings
