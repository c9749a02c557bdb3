#pragma once

#include <QLabel>
#include <QScrollArea>
#include <QWidget>

class QToolButton;
class QVBoxLayout;

// The pieces every settings pane is built of: a grouped form of rounded sections over the window's
// translucent background, rows inside them, captions below controls.
namespace settings {

class FormSection;

// A grouped form: sections top to bottom in a scroll area that draws no background of its own.
class PaneForm : public QScrollArea {
    Q_OBJECT
public:
    explicit PaneForm(QWidget* parent = nullptr);

    // Appends a section; `header` empty leaves it without a header.
    FormSection* addSection(const QString& header = QString());
    QList<FormSection*> sections() const;
    // At the top of the form, one notice that a change could not be saved; false takes it away.
    void setWriteRefused(bool refused);
    // The notice while it is shown; none otherwise.
    QWidget* writeRefusedNotice() const;

    static constexpr int margin = 20;
    static constexpr int sectionSpacing = 14;

private:
    QVBoxLayout* m_sections;
    QWidget* m_refusedNotice = nullptr;
};

// One rounded section of a form: an optional header above a box of rows divided by hairlines.
class FormSection : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header = QString(), QWidget* parent = nullptr);

    // Appends a row that spans the section and takes `row`.
    QWidget* addRow(QWidget* row);
    // Appends a row with `label` at the leading edge and `control` at the trailing edge; returns the control.
    QWidget* addRow(const QString& label, QWidget* control);
    // Appends a row holding a vertical stack; widgets go into the layout returned and span the row, their
    // content from the leading edge.
    QVBoxLayout* addStack(int spacing = 8);
    QList<QWidget*> rows() const { return m_rows; }
    // None without a header.
    QLabel* header() const { return m_header; }

    static constexpr int radius = 8;
    static constexpr int rowPadding = 10;

private:
    class Box;
    QLabel* m_header = nullptr;
    Box* m_box;
    QList<QWidget*> m_rows;
};

// A caption: the caption font in the secondary colour, wrapping, plain text.
QLabel* captionText(const QString& text, QWidget* parent = nullptr);
// Text in a pane's body font; `weight` for headlines.
QLabel* bodyText(const QString& text, QFont::Weight weight = QFont::Normal, QWidget* parent = nullptr);

// A whole number with a label and two step buttons. The label is `format` with its "%1" replaced by
// the value. The value stays within the range; Up and Down step it from the keyboard.
class Stepper : public QWidget {
    Q_OBJECT
public:
    Stepper(const QString& format, int minimum, int maximum, QWidget* parent = nullptr);

    int value() const { return m_value; }
    // Clamps to the range; emits `valueChanged` when the value changes.
    void setValue(int value);
    void stepBy(int steps) { setValue(m_value + steps); }
    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    QLabel* label() const { return m_label; }
    QToolButton* downButton() const { return m_down; }
    QToolButton* upButton() const { return m_up; }
    // Room around the buttons for the focus ring.
    static constexpr int ringRoom = 3;

Q_SIGNALS:
    void valueChanged(int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showValue();

    QString m_format;
    int m_minimum;
    int m_maximum;
    int m_value;
    QLabel* m_label;
    QToolButton* m_down;
    QToolButton* m_up;
};

} // namespace settings
