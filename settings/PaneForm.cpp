/*
 * Builds the settings pane form: a frameless scroll area whose content widget holds one vertical
 * layout of sections that ends in a stretch, so sections added later land above the stretch and
 * the form stays packed at the top. A FormSection stacks an optional header above a private Box
 * widget. addRow wraps each row in a padded holder and records that holder in the Box, which
 * paints the rounded background and a hairline at the top of each visible holder after the first.
 * The text helpers set size, role and wrapping through plainText. Stepper keeps a clamped integer,
 * and showValue refreshes its label and button states after every value or enabled change.
 */
#include "settings/PaneForm.h"

#include "settings/SettingsWidgets.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace settings {

// ---- Form ----------------------------------------------------------------------------------------

PaneForm::PaneForm(QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("PaneForm"));
    // The window's translucent background shows through the form.
    setFrameShape(QFrame::NoFrame);
    // The content widget is resized to the viewport, so rows wrap to its width; with the
    // horizontal bar turned off, the form only scrolls vertically.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Tab stops at the form's controls and brings each into view, not at the form around them.
    setFocusPolicy(Qt::NoFocus);
    // Controls that draw their own text (switches, buttons) take the body size of the labels beside them.
    QFont body = font();
    body.setPixelSize(13);
    setFont(body);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("PaneFormContent"));
    content->setAutoFillBackground(false);
    // This layout belongs to the content widget, and addSection and setWriteRefused both insert
    // into it, so it must exist before either is called.
    m_sections = new QVBoxLayout(content);
    m_sections->setContentsMargins(margin, margin, margin, margin);
    m_sections->setSpacing(sectionSpacing);
    // The stretch is always the last item, which is what addSection's index relies on; it keeps
    // sections at the top when the form is shorter than the viewport.
    m_sections->addStretch(1);
    setWidget(content);
}

FormSection* PaneForm::addSection(const QString& header)
{
    // Parented to the content widget so sections() finds it as a direct child.
    auto* section = new FormSection(header, widget());
    // Before the closing stretch.
    m_sections->insertWidget(m_sections->count() - 1, section);
    return section;
}

void PaneForm::setWriteRefused(bool refused)
{
    // Hidden, not deleted, so a later refusal shows the same notice again instead of adding a
    // second one.
    if (!refused) {
        if (m_refusedNotice)
            m_refusedNotice->hide();
        return;
    }
    // Created on the first refusal only and inserted at index 0, above every section.
    if (!m_refusedNotice) {
        m_refusedNotice = settings::writeRefusedNotice(widget());
        m_sections->insertWidget(0, m_refusedNotice);
    }
    m_refusedNotice->show();
    // Said where it is seen, also when the pane had been scrolled down to the switch.
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

QWidget* PaneForm::writeRefusedNotice() const
{
    // A notice that was created and then hidden counts as none, just like one that was never
    // created.
    return m_refusedNotice && !m_refusedNotice->isHidden() ? m_refusedNotice : nullptr;
}

QList<FormSection*> PaneForm::sections() const
{
    // Only direct children of the content widget, i.e. the sections added by addSection; a
    // FormSection placed inside some row is not listed.
    return widget()->findChildren<FormSection*>(QString(), Qt::FindDirectChildrenOnly);
}

// ---- Section -------------------------------------------------------------------------------------

// The rounded box behind a section's rows, with hairlines between them.
class FormSection::Box : public QWidget {
public:
    explicit Box(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("FormSectionBox")); }
    // The holders made by addRow, in order; paintEvent draws each divider at a holder's top edge,
    // so these must be holders and not the callers' rows.
    QList<QWidget*> rows;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const ui::Palette colours = ui::palette(ui::currentColorScheme());
        const bool dark = ui::currentColorScheme() == ui::ColorScheme::dark;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the 1-pixel outline on pixel centres, so the stroke is not cut
        // off at the widget's edges.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter.fillPath(path, dark ? ui::withOpacity(Qt::white, 0.06) : ui::withOpacity(Qt::white, 0.6));
        painter.setPen(QPen(ui::withOpacity(colours.outline, 0.7), 1));
        painter.drawPath(path);
        // Antialiasing is turned off for the dividers so the 1-pixel horizontal lines stay sharp
        // at whole-pixel y positions.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(ui::withOpacity(colours.outline, 0.8), 1));
        // Starting at 1 leaves the first holder without a line above it; a hidden holder gets no
        // line, but the next visible one still does.
        for (int i = 1; i < rows.size(); ++i) {
            if (!rows[i]->isVisibleTo(this))
                continue;
            const int y = rows[i]->geometry().top();
            // At a width of 300 with rowPadding 10, the line runs from x 10 to x 289, leaving 10
            // pixels clear at each end, because drawLine includes its last pixel.
            painter.drawLine(rowPadding, y, width() - rowPadding - 1, y);
        }
    }
};

FormSection::FormSection(const QString& header, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("FormSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // With an empty header no label is made and m_header stays null, which header() reports.
    if (!header.isEmpty()) {
        m_header = bodyText(header, QFont::DemiBold, this);
        m_header->setObjectName(QStringLiteral("FormSectionHeader"));
        // The header gets the same side padding as the rows, so its text lines up with the rows'
        // content.
        m_header->setContentsMargins(rowPadding, 0, rowPadding, 0);
        layout->addWidget(m_header);
    }
    m_box = new Box(this);
    auto* rows = new QVBoxLayout(m_box);
    rows->setContentsMargins(0, 0, 0, 0);
    // Holders touch each other so the hairlines fall on their shared edges; the gaps between rows
    // come from each holder's 8-pixel top and bottom margins.
    rows->setSpacing(0);
    layout->addWidget(m_box);
}

QWidget* FormSection::addRow(QWidget* row)
{
    // Returns the caller's row rather than the holder: rows() lists the callers' widgets, while
    // the Box keeps the holders.
    auto* holder = new QWidget(m_box);
    holder->setObjectName(QStringLiteral("FormRow"));
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(rowPadding, 8, rowPadding, 8);
    row->setParent(holder);
    layout->addWidget(row);
    m_box->layout()->addWidget(holder);
    m_box->rows.append(holder);
    m_rows.append(row);
    return row;
}

QWidget* FormSection::addRow(const QString& label, QWidget* control)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("FormLabelledRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // The label takes stretch 1 and so absorbs any spare width, keeping the control pinned at the
    // trailing edge.
    QLabel* text = bodyText(label, QFont::Normal, row);
    text->setObjectName(QStringLiteral("FormRowLabel"));
    layout->addWidget(text, 1);
    control->setParent(row);
    layout->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    // The labelled row goes through the single-widget addRow, which reparents it into a padded
    // holder.
    addRow(row);
    return control;
}

QVBoxLayout* FormSection::addStack(int spacing)
{
    auto* stack = new QWidget;
    stack->setObjectName(QStringLiteral("FormStack"));
    auto* layout = new QVBoxLayout(stack);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    addRow(stack);
    return layout;
}

// ---- Texts ---------------------------------------------------------------------------------------

QLabel* captionText(const QString& text, QWidget* parent)
{
    QLabel* label = plainText(text, 11, TextRole::secondary, QFont::Normal, parent);
    label->setObjectName(QStringLiteral("Caption"));
    label->setWordWrap(true);
    return label;
}

QLabel* bodyText(const QString& text, QFont::Weight weight, QWidget* parent)
{
    QLabel* label = plainText(text, 13, TextRole::primary, weight, parent);
    label->setWordWrap(true);
    return label;
}

// ---- Stepper -------------------------------------------------------------------------------------

namespace {

QToolButton* paneFormStepButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    // Holding a button down repeats clicked, and every repeat steps the value once through stepBy.
    button->setAutoRepeat(true);
    button->setFixedSize(22, 20);
    // The buttons never take focus: the Stepper itself has StrongFocus, handles the arrow keys and
    // draws the ring around both buttons.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

Stepper::Stepper(const QString& format, int minimum, int maximum, QWidget* parent)
    : QWidget(parent)
    , m_format(format)
    , m_minimum(minimum)
    , m_maximum(std::max(minimum, maximum))
    , m_value(minimum)
{
    setObjectName(QStringLiteral("Stepper"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QHBoxLayout(this);
    // Room above and below the buttons for the focus ring around them, as a switch keeps.
    layout->setContentsMargins(0, ringRoom, 0, ringRoom);
    layout->setSpacing(8);
    m_label = bodyText(QString(), QFont::Normal, this);
    m_label->setObjectName(QStringLiteral("StepperLabel"));
    m_label->setWordWrap(false);
    layout->addWidget(m_label);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(0);
    m_down = paneFormStepButton(QStringLiteral("\u2212"), QStringLiteral("StepDown"), this);
    m_up = paneFormStepButton(QStringLiteral("+"), QStringLiteral("StepUp"), this);
    buttons->addWidget(m_down);
    buttons->addWidget(m_up);
    layout->addLayout(buttons);
    layout->addStretch(1);
    connect(m_down, &QToolButton::clicked, this, [this] { stepBy(-1); });
    connect(m_up, &QToolButton::clicked, this, [this] { stepBy(1); });
    showValue();
}

void Stepper::setValue(int value)
{
    // In a range of 0 to 10, setValue(14) stores 10; if the value was already 10, nothing changes
    // and no signal is emitted.
    value = std::clamp(value, m_minimum, m_maximum);
    if (value == m_value)
        return;
    m_value = value;
    showValue();
    Q_EMIT valueChanged(m_value);
}

void Stepper::showValue()
{
    m_label->setText(m_format.arg(m_value));
    // A button is enabled only while the whole stepper is enabled and there is room in its
    // direction; at the minimum the minus button is disabled.
    m_down->setEnabled(isEnabled() && m_value > m_minimum);
    m_up->setEnabled(isEnabled() && m_value < m_maximum);
}

void Stepper::paintEvent(QPaintEvent*)
{
    // The buttons are what the keys step: the ring goes round them.
    if (!ui::showsFocusRing(this))
        return;
    QPainter painter(this);
    const QRect buttons = m_down->geometry().united(m_up->geometry());
    // The ring goes around both buttons together, grown by ringRoom - 1 on each side so it stays
    // inside the margins the constructor reserved.
    ui::paintFocusRing(painter, QRectF(buttons).adjusted(-ringRoom + 1, -ringRoom + 1, ringRoom - 1, ringRoom - 1), 5);
}

void Stepper::keyPressEvent(QKeyEvent* event)
{
    // Any other key goes to QWidget, so keys the stepper does not handle still reach its parents.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Right)
        stepBy(1);
    else if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Left)
        stepBy(-1);
    else
        QWidget::keyPressEvent(event);
}

void Stepper::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // showValue reads isEnabled(), so the button states are worked out again whenever the stepper
    // is enabled or disabled.
    if (event->type() == QEvent::EnabledChange)
        showValue();
}

} // namespace settings

#include "moc_PaneForm.cpp"
