/*
 * Builds the onboarding question asking where the user heard of the app: a two-column grid of
 * answer tiles, a free-text box that appears for "Other", and a Continue button. DiscoveryChoice
 * holds the answer; a tile click calls DiscoveryPage::select, which updates the choice and then
 * syncToChoice pushes it to the tiles' selection, the button's enabled state and the free-answer
 * box, built on demand and removed with a transition. Continue runs continueWithChoice, which
 * either refuses (nothing chosen, or "Other" left blank, with a warning alert) or records the
 * answer through trackDiscoverySource and lets the page emit continued. Each tile fits its title
 * with discoveryTileTitle, which wraps and shrinks it to the room it has.
 */
#include "onboarding/DiscoveryPage.h"

#include "core/SettingsKeys.h"
#include "core/TelemetryStore.h"
#include "onboarding/OnboardingComponents.h"
#include "platform/Console.h"
#include "platform/ConsoleLine.h"
#include "platform/Screens.h"
#include "ui/Animation.h"
#include "ui/Icons.h"
#include "ui/KeyboardFocus.h"
#include "ui/Scheme.h"
#include "ui/Transitions.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QResizeEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace onboarding {

namespace {

// Looks strings up in the "Onboarding" context, so this file's texts share one set of
// translations.
QString tr(const char* text)
{
    return QCoreApplication::translate("Onboarding", text);
}

// The tracked value stays the English title; the tile shows the translated one.
QString shownTitle(DiscoverySource source)
{
    switch (source) {
    case DiscoverySource::search: return tr("Search (Google, Bing, etc)");
    case DiscoverySource::ai: return tr("AI (ChatGPT, Gemini, Perplexity, etc)");
    case DiscoverySource::friendOrColleague: return tr("Friend or Colleague");
    case DiscoverySource::social: return tr("Social Media (X, LinkedIn, Facebook, YouTube, etc)");
    case DiscoverySource::reddit: return tr("Reddit");
    case DiscoverySource::blog: return tr("Blog / Article");
    case DiscoverySource::other: return tr("Other");
    }
    // Only reached for a value outside the enumeration: an empty title.
    return {};
}

// A title line at least this fraction of the body size.
constexpr double minimumTitleScale = 0.8;
// Room around the tile's mark and title.
constexpr int tileInset = 12;
// Space between the round mark and the title.
constexpr int markGap = 8;
// Added to the taller of the mark and the title's lines to give a tile's height.
constexpr int tileVerticalPadding = 23;

// The title broken between words into lines of `width` at `font`; none when it takes more than two lines
// or a word is wider than a line.
QStringList titleLines(const QString& title, const QFont& font, double width)
{
    // Lines are made until the text runs out, each set to `width`. A line whose natural width
    // passes the width by more than half a point means a word could not be broken, and the whole
    // result is refused. Each line's text is trimmed of the space it broke at.
    QTextLayout layout(title, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    bool fits = true;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        fits = fits && line.naturalTextWidth() <= width + 0.5;
        lines.append(title.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return fits && lines.size() <= 2 ? lines : QStringList();
}

// Pixel-sized fonts are scaled in whole pixels, at least 1 (13 px at 0.85 gives 11.05, rounded to
// 11); point-sized fonts keep a fractional point size.
QFont scaledFont(const QFont& font, double scale)
{
    QFont scaled = font;
    if (font.pixelSize() > 0)
        scaled.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * scale))));
    else
        scaled.setPointSizeF(font.pointSizeF() * scale);
    return scaled;
}

// The select spring drives selectAmount in setSelected; the hover spring drives hoverAmount in
// enter and leave events.
constexpr ui::Spring tileSelectSpring{0.24, 0.82};
constexpr ui::Spring tileHoverSpring{0.2, 0.84};
constexpr double tileCorner = 10;
// Grid and field holder are both fixed at this width; with the 8-point gap each tile column is
// (600 - 8) / 2 = 296.
constexpr int maxContentWidth = 600;

QLabel* textLabel(const QString& text, const QFont& font, QWidget* parent)
{
    // Plain text, so the translated strings are shown as written and never read as markup; centred
    // and wrapped.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    return label;
}

// The free answer's box comes down from the top edge while fading in, and leaves the same way.
ui::Transition freeAnswerTransition()
{
    // The same step serves both insertion and removal, so the box leaves by the way it came.
    ui::TransitionStep step;
    step.fade = true;
    step.move = ui::Edge::top;
    return {step, step};
}

// The free answer's rounded, faintly filled box, ringed while its field has the keyboard's focus.
class FreeAnswerFrame : public QWidget {
public:
    using QWidget::QWidget;

    void setField(QWidget* field)
    {
        // The filter watches the field's focus changes to repaint the ring; the guarded pointer
        // turns null if the field is deleted.
        m_field = field;
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            update();
        // Always false: the field still receives its focus events.
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = palette().color(QPalette::WindowText);
        QPainterPath path;
        // Inset by 0.75, half the 1.5 pen, so the whole stroke lies inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 10, 10);
        painter.fillPath(path, withOpacity(primary, 0.05));
        painter.setPen(QPen(withOpacity(primary, 0.2), 1.5));
        painter.drawPath(path);
        if (m_field && m_field->hasFocus())
            ui::paintFocusRing(painter, QRectF(rect()).adjusted(1, 1, -1, -1), 10);
    }

private:
    QPointer<QWidget> m_field;
};

} // namespace

const std::vector<DiscoverySource>& allDiscoverySources()
{
    // This order is the grid's: position n goes to row n / 2, column n % 2, and the page builds
    // its tiles in the same order.
    static const std::vector<DiscoverySource> sources{DiscoverySource::search, DiscoverySource::ai,
                                                      DiscoverySource::friendOrColleague, DiscoverySource::social,
                                                      DiscoverySource::reddit, DiscoverySource::blog,
                                                      DiscoverySource::other};
    return sources;
}

QString discoverySourceTitle(DiscoverySource source)
{
    // The untranslated titles, used as the tracked value and for the reverse lookup; shownTitle
    // must cover the same sources.
    switch (source) {
    case DiscoverySource::search: return QStringLiteral("Search (Google, Bing, etc)");
    case DiscoverySource::ai: return QStringLiteral("AI (ChatGPT, Gemini, Perplexity, etc)");
    case DiscoverySource::friendOrColleague: return QStringLiteral("Friend or Colleague");
    case DiscoverySource::social: return QStringLiteral("Social Media (X, LinkedIn, Facebook, YouTube, etc)");
    case DiscoverySource::reddit: return QStringLiteral("Reddit");
    case DiscoverySource::blog: return QStringLiteral("Blog / Article");
    case DiscoverySource::other: return QStringLiteral("Other");
    }
    return {};
}

std::optional<DiscoverySource> discoverySourceFromTitle(const QString& title)
{
    // Linear search on exact English titles; a title that matches none gives no source.
    for (DiscoverySource source : allDiscoverySources())
        if (discoverySourceTitle(source) == title)
            return source;
    return std::nullopt;
}

void DiscoveryChoice::select(DiscoverySource source)
{
    // Picking any other answer drops the typed text; re-picking "Other" keeps it.
    selected = source;
    if (source != DiscoverySource::other)
        otherText.clear();
}

DiscoveryChoice::Check DiscoveryChoice::check() const
{
    if (!selected)
        return Check::nothingSelected;
    // Acceptable when the answer is not "Other", or when its text has something besides
    // whitespace; "   " counts as missing.
    if (*selected != DiscoverySource::other || !otherText.trimmed().isEmpty())
        return Check::ok;
    return Check::missingFreeAnswer;
}

std::optional<QString> DiscoveryChoice::freeAnswer() const
{
    // Only "Other" has a free answer; it is trimmed and may be empty.
    if (selected != DiscoverySource::other)
        return std::nullopt;
    return otherText.trimmed();
}

GridCell discoveryTileCell(DiscoverySource source)
{
    const auto& sources = allDiscoverySources();
    // The source's position in the list: Reddit at 4 lands in row 2, column 0; "Other" at 6 in row
    // 3, column 0.
    const int index = int(std::find(sources.begin(), sources.end(), source) - sources.begin());
    return {index / 2, index % 2};
}

void trackDiscoverySource(DiscoverySource source, const std::optional<QString>& freeAnswer)
{
    // The typed text, when present, is reported in place of the title.
    const QString value = freeAnswer ? *freeAnswer : discoverySourceTitle(source);
    platform::printLine(platform::consoleLine(u"Tracking discovery source: %1", value));
    const auto& reported = SettingsKeys::appDiscoverySourceReported();
    // The console line prints every time, but the event is sent only once; the flag is written
    // before sending, so a failed send is not repeated.
    if (reported.read())
        return;
    // The key alone decides that the question is not asked again, whether or not analytics is on.
    reported.write(true);
    TelemetryStore::shared().send(QStringLiteral("onboarding:discovery_source"), {{QStringLiteral("source"), value}});
}

bool continueWithChoice(const DiscoveryChoice& choice)
{
    // No selection refuses silently, since Continue is disabled then anyway; a blank "Other" shows
    // a modal alert and refuses; otherwise the answer is tracked and accepted.
    switch (choice.check()) {
    case DiscoveryChoice::Check::nothingSelected:
        return false;
    case DiscoveryChoice::Check::missingFreeAnswer: {
        platform::alerts::Alert alert;
        alert.style = platform::alerts::Style::warning;
        alert.messageText = tr("Please specify how you found Lumivo");
        alert.informativeText = tr("You selected 'Other' but didn't enter any text. Please let us know how you "
                                   "discovered our app - this helps us a ton!");
        alert.buttons = {tr("OK")};
        platform::alerts::runModal(alert);
        return false;
    }
    case DiscoveryChoice::Check::ok:
        break;
    }
    trackDiscoverySource(*choice.selected, choice.freeAnswer());
    return true;
}

TileTitle discoveryTileTitle(const QString& title, const QFont& font, double width)
{
    // Fits on one line at full size: used as is.
    if (QFontMetricsF(font).horizontalAdvance(title) <= width)
        return {{title}, 1.0};
    // Tries scales 1.0, 0.95, 0.90, 0.85, 0.80; the 1e-9 slack keeps 0.80 in the run despite
    // rounding in the repeated subtraction. The first scale whose word-wrapped lines fit, two at
    // most, wins.
    for (double scale = 1.0; scale >= minimumTitleScale - 1e-9; scale -= 0.05) {
        const QStringList lines = titleLines(title, scaledFont(font, scale), width);
        if (!lines.isEmpty())
            return {lines, scale};
    }
    // Still too long at the smallest size: the first line as it breaks, the rest cut short.
    const QFont smallest = scaledFont(font, minimumTitleScale);
    const QFontMetricsF metrics(smallest);
    QTextLayout layout(title, smallest);
    QTextOption option;
    // May also break inside a word, so even a word wider than the line yields a first line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    layout.endLayout();
    // The first line's length splits the title: its text becomes line one, and the remainder is
    // squeezed onto a second line with an ellipsis.
    const QString head = title.left(first.textLength()).trimmed();
    const QString rest = title.mid(first.textLength()).trimmed();
    QStringList lines{head};
    if (!rest.isEmpty())
        lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
    return {lines, minimumTitleScale};
}

// --- DiscoveryTile ---

DiscoveryTile::DiscoveryTile(DiscoverySource source, QWidget* parent) : QAbstractButton(parent), m_source(source)
{
    setFont(textStyleFont(TextStyle::body));
    // The screen reader hears the translated title.
    setAccessibleName(shownTitle(source));
    // As tall as the tallest tile of its row.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches every answer and Space chooses it; Enter is the page's "Continue".
    setFocusPolicy(Qt::StrongFocus);
}

void DiscoveryTile::setSelected(bool selected)
{
    // Unchanged state returns early, so the spring and symbol effects are not replayed.
    if (m_selected == selected)
        return;
    m_selected = selected;
    // The screen reader announces "selected" on the chosen tile only.
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    // Springs selectAmount toward 1 or 0; paintEvent uses it for the growth, shadow, fill and
    // outline colour.
    ui::animate(this, "selectAmount", selected ? 1.0 : 0.0, tileSelectSpring);
    playSymbolEffects(this);
    update();
}

void DiscoveryTile::setSymbolSwap(qreal amount)
{
    m_swap = amount;
    update();
}

void DiscoveryTile::setSymbolBounce(qreal amount)
{
    m_bounce = amount;
    update();
}

QSize DiscoveryTile::sizeHint() const
{
    // The mark is one font line high. Width: 12 + mark + 8 + title advance + 12; height: mark +
    // 23, so a 16-point line gives 39.
    const QFontMetrics metrics(font());
    const int mark = metrics.height();
    return {tileInset + mark + markGap + metrics.horizontalAdvance(shownTitle(m_source)) + tileInset,
            mark + tileVerticalPadding};
}

double DiscoveryTile::titleWidth(int tileWidth) const
{
    // The outline stands 2 points in from each side.
    const int mark = QFontMetrics(font()).height();
    // Removes the 2-point outline inset on each side, both insets, the mark and the gap, keeping
    // at least 1. For a 296 column and a 16 mark: 296 - 4 - 12 - 16 - 8 - 12 = 244.
    return std::max(1.0, double(tileWidth) - 4 - tileInset - mark - markGap - tileInset);
}

int DiscoveryTile::heightForWidth(int width) const
{
    const QFontMetrics metrics(font());
    const TileTitle t = discoveryTileTitle(shownTitle(m_source), font(), titleWidth(width));
    const double lineHeight = QFontMetricsF(scaledFont(font(), t.scale)).height();
    // Lines times the scaled line height, rounded up, and never fewer than one line: two lines of
    // 15 give 30, plus 23 padding makes 53.
    const int text = int(std::ceil(lineHeight * std::max<qsizetype>(1, t.lines.size())));
    return std::max(metrics.height(), text) + tileVerticalPadding;
}

void DiscoveryTile::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // The grid sizes its rows by the tiles' own heights: a title on two lines asks for its room here.
    const int needed = heightForWidth(event->size().width());
    if (minimumHeight() != needed)
        setMinimumHeight(needed);
}

TileTitle DiscoveryTile::title() const
{
    return discoveryTileTitle(shownTitle(m_source), font(), titleWidth(width()));
}

QSize DiscoveryTile::minimumSizeHint() const
{
    // Width 10 lets the grid narrow a tile as far as it likes; the height is that of a one-line
    // title.
    return {10, sizeHint().height()};
}

void DiscoveryTile::setSelectAmount(qreal amount)
{
    m_selectAmount = amount;
    update();
}

void DiscoveryTile::setHoverAmount(qreal amount)
{
    m_hoverAmount = amount;
    update();
}

void DiscoveryTile::enterEvent(QEnterEvent* event)
{
    // Springs the hover wash in on entering and out on leaving; the base class still handles its
    // own hover state.
    ui::animate(this, "hoverAmount", 1.0, tileHoverSpring);
    QAbstractButton::enterEvent(event);
}

void DiscoveryTile::leaveEvent(QEvent* event)
{
    ui::animate(this, "hoverAmount", 0.0, tileHoverSpring);
    QAbstractButton::leaveEvent(event);
}

void DiscoveryTile::paintEvent(QPaintEvent*)
{
    const ui::ColorScheme scheme = ui::currentColorScheme();
    const QColor primary = palette().color(QPalette::WindowText);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    // A chosen tile wears the program's one accent.
    const QColor accent = ui::palette(scheme).accent;
    // Clamped, since the spring may pass beyond 0 or 1 on its way.
    const qreal s = std::clamp(m_selectAmount, 0.0, 1.0);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Grows by 1.5 % when chosen; the small margin keeps the outline inside the widget.
    const QRectF r = QRectF(rect()).adjusted(2, 1.5, -2, -1.5);
    // Scaled about the rect's centre, so the tile grows evenly in every direction.
    const double scale = 1.0 + 0.015 * s;
    painter.translate(r.center());
    painter.scale(scale, scale);
    painter.translate(-r.center());

    // The accent shadow is invisible unselected and reaches 14 % when chosen.
    paintSoftShadow(painter, r, tileCorner, withOpacity(accent, 0.14 * s), 12, {0, 6});

    QPainterPath path;
    path.addRoundedRect(r, tileCorner, tileCorner);
    // The hover wash fades as selection grows; once selected, whichever of the accent tint and the
    // wash is stronger fills the tile.
    QColor fill = withOpacity(primary, 0.05 * m_hoverAmount * (1 - s));
    if (s > 0) {
        const QColor selected = withOpacity(accent, 0.12 * s);
        fill = selected.alpha() > fill.alpha() ? selected : fill;
    }
    painter.fillPath(path, fill);
    QColor stroke = withOpacity(primary, 0.1);
    // Each channel blends linearly from the 10 % primary colour to the accent, and the alpha
    // toward 0.34, as s goes from 0 to 1.
    stroke = QColor::fromRgbF(stroke.redF() + (accent.redF() - stroke.redF()) * s,
                              stroke.greenF() + (accent.greenF() - stroke.greenF()) * s,
                              stroke.blueF() + (accent.blueF() - stroke.blueF()) * s,
                              stroke.alphaF() + (0.34f - stroke.alphaF()) * float(s));
    painter.setPen(QPen(stroke, 1.5));
    painter.drawPath(path);
    if (ui::showsFocusRing(this))
        ui::paintFocusRing(painter, path);

    const QFontMetrics metrics(font());
    const int mark = metrics.height();
    // 12 in from the outline, the same as tileInset, and centred vertically.
    const QRectF markRect(r.left() + 12, r.center().y() - mark / 2.0, mark, mark);
    const qreal dpr = devicePixelRatioF();
    // Builds a painter for one state: a filled check in the accent for selected, a plain circle in
    // the secondary colour otherwise.
    auto markOf = [&](bool selected) {
        return [&, selected](QPainter& p, const QRectF& box) {
            p.drawPixmap(box,
                         ui::symbolPixmap(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                          mark, selected ? accent : secondary, dpr),
                         QRectF(0, 0, mark * dpr, mark * dpr));
        };
    };
    // The mark for the opposite state and for the current one are passed in that order, with the
    // swap and bounce amounts.
    paintSymbolSwap(painter, markRect, m_swap, symbolBounceScale(m_bounce), markOf(!m_selected), markOf(m_selected));

    // One line, else two at full size, shrinking only when two lines are not enough.
    const QRectF textRect(markRect.right() + markGap, r.top(), r.right() - tileInset - (markRect.right() + markGap),
                          r.height());
    // Uses the tile's present width, the same fitting heightForWidth measured, so the drawn lines
    // match the height reserved.
    const TileTitle t = title();
    painter.setFont(scaledFont(font(), t.scale));
    painter.setPen(primary);
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, t.lines.join(QLatin1Char('\n')));
}

// --- DiscoveryPage ---

DiscoveryPage::DiscoveryPage(QWidget* parent) : QWidget(parent)
{
    // Nesting: this layout holds the scroll area, whose body carries a centred content column with
    // a stretch below it.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Should the column still be taller than the room (a smaller window), it scrolls rather than squeezing
    // the tiles over each other.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("DiscoveryScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The body takes the viewport's width, so only vertical scrolling is ever needed.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Neither the area nor its viewport paints a background; the page's backdrop shows through.
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Tab stops at the answers, not at the area around them.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(m_scroll);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("DiscoveryBody"));
    auto* page = new QVBoxLayout(body);
    m_page = page;
    page->setSpacing(0);

    m_content = new QWidget(body);
    // Content centred horizontally; the stretch below keeps it at the top when there is spare
    // height.
    page->addWidget(m_content, 0, Qt::AlignHCenter);
    page->addStretch(1);

    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);

    // The heading's gaps are its own, so they can narrow while the free answer shows.
    auto* heading = new QVBoxLayout;
    heading->setSpacing(0);
    // Fixed-height spacers whose heights setCompact sets.
    m_heroGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_titleGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_tilesGap = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    heading->addWidget(new AppIconHero(92, m_content), 0, Qt::AlignHCenter);
    heading->addItem(m_heroGap);
    heading->addWidget(textLabel(tr("How did you find Lumivo?"), textStyleFont(TextStyle::title2, QFont::Bold), m_content));
    heading->addItem(m_titleGap);
    heading->addWidget(textLabel(tr("Help us understand how you discovered our app"), textStyleFont(TextStyle::title3),
                                 m_content));
    heading->addItem(m_tilesGap);
    m_column->addLayout(heading);

    auto* grid = new QWidget(m_content);
    grid->setFixedWidth(maxContentWidth);
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setHorizontalSpacing(8);
    cells->setVerticalSpacing(8);
    cells->setColumnStretch(0, 1);
    cells->setColumnStretch(1, 1);
    // The columns' width is fixed, so each tile knows its height before the first layout: a title on two
    // lines is given its room from the start instead of after a resize.
    const int columnWidth = (maxContentWidth - cells->horizontalSpacing()) / 2;
    for (DiscoverySource source : allDiscoverySources()) {
        auto* tile = new DiscoveryTile(source, grid);
        // Sized before the first layout, so two-line titles get their room at once.
        tile->setMinimumHeight(tile->heightForWidth(columnWidth));
        const GridCell cell = discoveryTileCell(source);
        cells->addWidget(tile, cell.row, cell.column);
        // Each tile's click selects its own source through the page.
        connect(tile, &QAbstractButton::clicked, this, [this, source] { select(source); });
        m_tiles.push_back(tile);
    }
    m_column->addWidget(grid, 0, Qt::AlignHCenter);

    // The free-answer field comes and goes here, below the grid.
    m_fieldHolder = new QWidget(m_content);
    (new QVBoxLayout(m_fieldHolder))->setContentsMargins(0, 0, 0, 0);
    m_fieldHolder->setFixedWidth(maxContentWidth);
    // Hidden until "Other" is chosen; its margin-free layout lets the answer box fill it.
    m_fieldHolder->hide();
    m_column->addWidget(m_fieldHolder, 0, Qt::AlignHCenter);

    m_continue = new NiceButton(tr("Continue"), m_content);
    // The button's shadow margin is subtracted, so the visible gap above it is 8.
    m_column->addSpacing(8 - NiceButton::shadowMargins().top());
    m_continue->setEnabled(false);
    // The default button, so Enter presses Continue.
    ui::setDefaultButton(m_continue);
    connect(m_continue, &QAbstractButton::clicked, this, &DiscoveryPage::continueTapped);
    m_column->addWidget(m_continue, 0, Qt::AlignHCenter);

    m_scroll->setWidget(body);
    body->setAutoFillBackground(false);
    // Applies the full gaps, then syncs with the empty choice: no tile selected, Continue
    // disabled, no field.
    setCompact(false);
    syncToChoice();
}

DiscoveryTile* DiscoveryPage::tile(DiscoverySource source) const
{
    // Linear search; null when no tile shows that source.
    for (DiscoveryTile* t : m_tiles)
        if (t->source() == source)
            return t;
    return nullptr;
}

void DiscoveryPage::select(DiscoverySource source)
{
    m_choice.select(source);
    syncToChoice();
}

void DiscoveryPage::setFreeAnswer(const QString& text)
{
    m_choice.otherText = text;
    // The field is written only when its text differs; setText does not emit textEdited, so this
    // does not loop back.
    if (m_field && m_field->text() != text)
        m_field->setText(text);
}

void DiscoveryPage::continueTapped()
{
    // Continued is emitted only after the choice passed and was tracked.
    if (!continueWithChoice(m_choice))
        return;
    Q_EMIT continued();
}

void DiscoveryPage::syncToChoice()
{
    // Exactly the tile matching the choice is selected; with nothing chosen, none is.
    for (DiscoveryTile* t : m_tiles)
        t->setSelected(m_choice.selected == t->source());
    m_continue->setEnabled(m_choice.continueEnabled());

    // Built only on the way into "Other"; while it already exists, repeated syncs leave it be.
    if (m_choice.showsFreeAnswer() && !m_field) {
        m_field = new QLineEdit;
        m_field->setPlaceholderText(tr("Please specify"));
        m_field->setFont(textStyleFont(TextStyle::title3));
        m_field->setFrame(false);
        m_field->setText(m_choice.otherText);
        QPalette colours = m_field->palette();
        // A transparent base and no frame let FreeAnswerFrame's painting show through the field.
        colours.setColor(QPalette::Base, Qt::transparent);
        m_field->setPalette(colours);
        // textEdited fires for user edits only, which keep the choice's text current.
        connect(m_field, &QLineEdit::textEdited, this, [this](const QString& t) { m_choice.otherText = t; });
        auto* frame = new FreeAnswerFrame(m_fieldHolder);
        auto* inset = new QVBoxLayout(frame);
        inset->setContentsMargins(12, 12, 12, 12);
        inset->addWidget(m_field);
        frame->setField(m_field);
        m_fieldHolder->layout()->addWidget(frame);
        // Chosen from the keyboard, the field takes the typing at once.
        DiscoveryTile* other = tile(DiscoverySource::other);
        // The gaps narrow before the holder shows, making room for the box.
        setCompact(true);
        m_fieldHolder->show();
        // Focus moves to the field only when the "Other" tile has it, that is when it was chosen
        // from the keyboard.
        if (other && other->hasFocus())
            m_field->setFocus(Qt::OtherFocusReason);
        ui::playInsertion(frame, freeAnswerTransition());
        // Once laid out, the field and "Continue" are brought into view.
        QTimer::singleShot(0, this, [this] { revealFreeAnswer(); });
    } else if (!m_choice.showsFreeAnswer() && m_field) {
        // The leaving widget is the box holding the field.
        QWidget* leaving = m_field->parentWidget();
        // Nulling first means a later return to "Other" builds a new field, and the destroyed
        // handler can tell whether that happened.
        m_field = nullptr;
        // The box goes back up while fading; its room closes once it has gone, unless "Other" came back.
        connect(leaving, &QObject::destroyed, this, [this] {
            // Only when no new field came in meanwhile does the holder hide and the full gaps
            // return.
            if (!m_field) {
                m_fieldHolder->hide();
                setCompact(false);
            }
        });
        ui::removeWithTransition(leaving, freeAnswerTransition());
    }
}

void DiscoveryPage::setCompact(bool compact)
{
    // The hero's glow leaves room enough above the icon and below it; the tiles and the field themselves
    // keep their sizes.
    m_page->setContentsMargins(0, compact ? 0 : 24, 0, 0);
    // Compact against full: top margin 0 or 24, hero gap 4 or 16, title gap 8 or 16, gap above the
    // tiles 0 or 10.
    m_heroGap->changeSize(0, compact ? 4 : 16, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_titleGap->changeSize(0, compact ? 8 : 16, QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_tilesGap->changeSize(0, compact ? 0 : 10, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Invalidating both layouts makes the new spacer sizes take effect.
    m_column->invalidate();
    m_page->invalidate();
}

void DiscoveryPage::revealFreeAnswer()
{
    // The answer may have changed before this deferred call ran; with no field there is nothing to
    // show.
    if (!m_field)
        return;
    // Forces the pending layout so geometry is current before scrolling.
    if (QLayout* layout = m_scroll->widget()->layout())
        layout->activate();
    // Continue sits below the field, so scrolling it into view with no margin brings the field up
    // as well.
    m_scroll->ensureWidgetVisible(m_continue, 0, 0);
}

void DiscoveryPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show animates; later shows leave the content as it is.
    if (m_revealed)
        return;
    m_revealed = true;
    ui::TransitionStep from;
    from.fade = true;
    // The content rises 12 points while fading in, on its own spring.
    from.offset = QPointF(0, 12);
    from.ownSpring = ui::Spring{0.6, 0.88};
    ui::playInsertion(m_content, ui::Transition{from, from});
}

QWidget* makeDiscoveryPage(QWidget* parent)
{
    return new DiscoveryPage(parent);
}

QWidget* makeDiscoveryPage(QWidget* parent, std::function<void()> continued)
{
    auto* page = new DiscoveryPage(parent);
    // Tied to the page, so the callback goes away with it; an empty callback is skipped.
    QObject::connect(page, &DiscoveryPage::continued, page, [continued = std::move(continued)] {
        if (continued)
            continued();
    });
    return page;
}

} // namespace onboarding

#include "moc_DiscoveryPage.cpp"
