#include "platform/GuiApplication.h"

#include "presets/PresetWindows.h"

#include "core/DisplayStore.h"
#include "core/TelemetryStore.h"
#include "platform/DisplayFacts.h"
#include "ui/Animation.h"
#include "ui/WindowEntrance.h"
#include "ui/EffectsView.h"
#include "ui/Scheme.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int macOSWithPresetWindows = 13;

// A rounded card in the scheme's card colour.
class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        const ui::Palette colors = ui::palette(ui::currentColorScheme());
        painter.fillPath(path, colors.cardBackground);
        painter.setPen(QPen(colors.outline, 1));
        painter.drawPath(path);
    }
};

QLabel* plainLabel(const QString& text, int pixelSize, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

// Stands in for the editor: a card naming the preset and, for a new one, the displays it is made from.
QWidget* placeholderContent(const std::optional<Preset>& preset, const QList<DisplayPtr>& displays)
{
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("PresetEditorPlaceholder"));
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(40, 40, 40, 40);
    auto* card = new Card(content);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 32, 24, 32);
    layout->setSpacing(12);
    layout->addStretch(1);
    QLabel* name = plainLabel(preset ? preset->name : QObject::tr("New Preset"), 22, QFont::DemiBold, card);
    name->setObjectName(QStringLiteral("PresetName"));
    layout->addWidget(name);
    if (!preset)
        for (const DisplayPtr& display : displays)
            layout->addWidget(plainLabel(display->name(), 14, QFont::Normal, card));
    layout->addStretch(1);
    outer->addWidget(card);
    return content;
}

} // namespace

PresetWindows& PresetWindows::shared()
{
    static auto* windows = new PresetWindows;
    return *windows;
}

PresetWindows::ContentFactory& PresetWindows::contentFactory()
{
    static ContentFactory factory;
    return factory;
}

void PresetWindows::openPresetsWindow()
{
    if (platform::process::osMajorVersion() < macOSWithPresetWindows)
        return;
    TelemetryStore::shared().send(QStringLiteral("open_presets_v2"));
    if (!m_window) {
        const QList<DisplayPtr> displays = DisplayStore::shared().connectedDisplays();
        QWidget* content = contentFactory() ? contentFactory()(std::nullopt, displays) : placeholderContent(std::nullopt, displays);
        createWindow(QSize(740, 696), tr("Presets"), content);
    }
    showPresetsWindowAnimated();
}

void PresetWindows::openEditPresetWindow(const Preset& preset)
{
    if (platform::process::osMajorVersion() < macOSWithPresetWindows)
        return;
    TelemetryStore::shared().send(QStringLiteral("edit_presets_v2"));
    if (!m_window) {
        QWidget* content = contentFactory() ? contentFactory()(preset, {}) : placeholderContent(preset, {});
        createWindow(QSize(600, 620), tr("Edit Preset %1").arg(preset.name), content);
    }
    showPresetsWindowAnimated();
}

void PresetWindows::createWindow(const QSize& contentSize, const QString& title, QWidget* content)
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("PresetsWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose, false); // released when we forget it, not by the close itself
    window->setWindowTitle(title);
    window->resize(contentSize);
    window->setPalette(ui::qtPalette(ui::currentColorScheme()));
    window->setAutoFillBackground(false);

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* background = new ui::EffectsView(ui::Material::popover, window);
    background->setObjectName(QStringLiteral("PresetsWindowBackground"));
    auto* stack = new QVBoxLayout(background);
    stack->setContentsMargins(0, 0, 0, 0);
    content->setParent(background);
    stack->addWidget(content);
    layout->addWidget(background);

    window->installEventFilter(this);
    m_window = window;
}

void PresetWindows::showPresetsWindowAnimated()
{
    // The size the user left it at; only the place is chosen anew.
    ui::presentWithEntrance(m_window);
}

bool PresetWindows::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched == m_window.data()) {
        QWidget* window = m_window;
        m_window = nullptr;
        // Forgotten at once; released once the close has been handled.
        window->removeEventFilter(this);
        window->deleteLater();
    }
    return QObject::eventFilter(watched, event);
}
