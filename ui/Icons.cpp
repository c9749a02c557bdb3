/*
 * Turns symbol names into tinted icons and pixmaps. iconSource picks, in order, a symbolic theme
 * icon listed in themeNames, a bundled SVG from resources, or the fallback drawing. symbolPixmap
 * renders from that source in the requested colour at device pixels and caches the result in
 * QPixmapCache. SymbolIconEngine backs symbolIcon and looks up the current scheme's palette on
 * every paint, so icons follow a scheme change. Variable symbols draw a faint copy of the full
 * symbol with the layer for a value on top.
 */
#include "ui/Icons.h"

#include "ui/Scheme.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace ui {
namespace {

// Drawn when neither the theme nor the bundled resources have the symbol.
const QString fallbackSymbol = QStringLiteral("questionmark.square.dashed");

// Only symbolic (monochrome) theme icons, so that tinting keeps their look.
const QHash<QString, QString>& themeNames()
{
    // Keys are the names callers pass; a name missing here has no theme source and goes straight
    // to the bundled drawings.
    static const QHash<QString, QString> names{
        {QStringLiteral("display"), QStringLiteral("video-display-symbolic")},
        {QStringLiteral("display.2"), QStringLiteral("video-joined-displays-symbolic")},
        {QStringLiteral("gear"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh-symbolic")},
        {QStringLiteral("sun.max"), QStringLiteral("display-brightness-symbolic")},
        {QStringLiteral("speaker.wave.2"), QStringLiteral("audio-volume-medium-symbolic")},
        {QStringLiteral("speaker.slash"), QStringLiteral("audio-volume-muted-symbolic")},
        {QStringLiteral("moon"), QStringLiteral("weather-clear-night-symbolic")},
        {QStringLiteral("plus"), QStringLiteral("list-add-symbolic")},
        {QStringLiteral("minus"), QStringLiteral("list-remove-symbolic")},
        {QStringLiteral("ellipsis"), QStringLiteral("view-more-horizontal-symbolic")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("power"), QStringLiteral("system-shutdown-symbolic")},
        {QStringLiteral("calendar.badge.clock"), QStringLiteral("x-office-calendar-symbolic")},
        {QStringLiteral("eye"), QStringLiteral("view-reveal-symbolic")},
        {QStringLiteral("arrow.counterclockwise.icloud"), QStringLiteral("software-update-available-symbolic")},
        {QStringLiteral("questionmark.circle"), QStringLiteral("help-about-symbolic")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("person.crop.circle.badge.checkmark"), QStringLiteral("avatar-default-symbolic")},
    };
    return names;
}

QString bundledPath(const QString& symbolName)
{
    return QStringLiteral(":/lumivo/symbols/%1.svg").arg(symbolName);
}

// Our drawings are black strokes with white cut-outs: black becomes the tint, white becomes transparent.
QImage renderBundled(const QString& symbolName, int px, const QColor& color)
{
    QImage image(px, px, QImage::Format_ARGB32);
    // Starting transparent leaves zero alpha wherever the SVG draws nothing.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(bundledPath(symbolName));
    {
        // The painter ends at the closing brace, before the scanlines are rewritten pixel by
        // pixel.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, px, px));
    }
    for (int y = 0; y < px; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < px; ++x) {
            const QRgb pixel = line[x];
            // Ink is how dark the pixel is. With full pixel alpha and a fully opaque tint, black
            // keeps alpha 255, a grey of 128 gets 1 − 128/255 ≈ 0.498, so about 127, and white
            // gets 0.
            const double ink = 1.0 - qGray(pixel) / 255.0;
            const int alpha = int(std::lround(qAlpha(pixel) * ink * color.alphaF()));
            // qRgba writes straight colour and alpha, which matches the non-premultiplied
            // Format_ARGB32.
            line[x] = qRgba(color.red(), color.green(), color.blue(), alpha);
        }
    }
    return image;
}

QImage renderTheme(const QString& themeName, int px, const QColor& color)
{
    const QPixmap pm = QIcon::fromTheme(themeName).pixmap(QSize(px, px));
    // An empty image tells symbolPixmap to use a bundled drawing instead.
    if (pm.isNull())
        return {};
    QImage image = pm.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.size() != QSize(px, px))
        image = image.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&image);
    // SourceIn keeps each pixel's alpha and replaces its colour with the tint, so the symbolic
    // icon becomes a flat silhouette.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

class SymbolIconEngine final : public QIconEngine {
public:
    explicit SymbolIconEngine(QString symbolName) : m_symbolName(std::move(symbolName)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // The square on the shorter side is centred in rect and rendered at the device's pixel
        // ratio.
        const int side = std::min(rect.width(), rect.height());
        const QPixmap pm = symbolPixmap(m_symbolName, side, colorFor(mode), dpr);
        const QRect target(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2, side, side);
        painter->drawPixmap(target, pm);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return symbolPixmap(m_symbolName, std::min(size.width(), size.height()), colorFor(mode));
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return symbolPixmap(m_symbolName, std::min(size.width(), size.height()), colorFor(mode), scale);
    }

    // Only the name is copied, because the colour is worked out anew at each paint.
    QIconEngine* clone() const override { return new SymbolIconEngine(m_symbolName); }
    QString key() const override { return QStringLiteral("lumivo-symbol"); }
    QString iconName() override { return m_symbolName; }
    // Never null: a symbol with no drawing still shows the fallback.
    bool isNull() override { return false; }

private:
    static QColor colorFor(QIcon::Mode mode)
    {
        // Read from the current scheme on every call; the icon state is ignored.
        const Palette p = palette(currentColorScheme());
        switch (mode) {
        case QIcon::Disabled:
            return p.secondaryText;
        case QIcon::Selected:
            return p.activeText; // on the highlighted row of a menu
        default:
            return p.text;
        }
    }

    QString m_symbolName;
};

// Drawings of a variable symbol from empty to full.
const QHash<QString, QStringList>& variableLayers()
{
    // Layers go from empty to full, and the last one is the full symbol itself.
    static const QHash<QString, QStringList> layers{
        {QStringLiteral("speaker.wave.2"),
         {QStringLiteral("speaker"), QStringLiteral("speaker.wave.1"), QStringLiteral("speaker.wave.2")}},
    };
    return layers;
}

int pixelSide(int pointSize, qreal dpr)
{
    // The point size is clamped to at least 1, then scaled and rounded: 16 pt at 1.5 gives 24 px,
    // and 0 pt at 1.0 gives 1 px.
    return std::max(1, int(std::lround(std::max(pointSize, 1) * dpr)));
}

} // namespace

QString themeIconName(const QString& symbolName)
{
    return themeNames().value(symbolName);
}

bool hasBundledSymbol(const QString& symbolName)
{
    // A name with a slash is never looked up, so only files directly in the symbols folder count.
    return !symbolName.isEmpty() && !symbolName.contains(QLatin1Char('/')) && QFile::exists(bundledPath(symbolName));
}

IconSource iconSource(const QString& symbolName, const std::function<bool(const QString&)>& themeHas)
{
    const QString themeName = themeIconName(symbolName);
    // The theme is asked only about names listed in themeNames, and themeHas decides whether it
    // has them.
    if (!themeName.isEmpty() && themeHas(themeName))
        return IconSource::theme;
    if (hasBundledSymbol(symbolName))
        return IconSource::bundled;
    return IconSource::fallback;
}

IconSource iconSource(const QString& symbolName)
{
    return iconSource(symbolName, [](const QString& name) { return QIcon::hasThemeIcon(name); });
}

QIcon symbolIcon(const QString& symbolName)
{
    return QIcon(new SymbolIconEngine(symbolName));
}

QPixmap symbolPixmap(const QString& symbolName, int pointSize, const QColor& color, qreal devicePixelRatio)
{
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const int px = pixelSide(pointSize, dpr);
    const IconSource source = iconSource(symbolName);
    // The key includes the source, so an image cached while the theme lacked an icon is not reused
    // once it has one; HexArgb keeps the tint's alpha in the key.
    const QString cacheKey = QStringLiteral("lumivo-symbol|%1|%2|%3|%4")
                                 .arg(symbolName, QString::number(px), color.name(QColor::HexArgb),
                                      QString::number(int(source)));
    QPixmap pm;
    if (!QPixmapCache::find(cacheKey, &pm)) {
        QImage image;
        switch (source) {
        case IconSource::theme:
            image = renderTheme(themeIconName(symbolName), px, color);
            // A theme entry that draws nothing still shows our own drawing.
            if (image.isNull() || image.size().isEmpty())
                image = renderBundled(hasBundledSymbol(symbolName) ? symbolName : fallbackSymbol, px, color);
            break;
        case IconSource::bundled:
            image = renderBundled(symbolName, px, color);
            break;
        case IconSource::fallback:
            image = renderBundled(fallbackSymbol, px, color);
            break;
        }
        pm = QPixmap::fromImage(image);
        QPixmapCache::insert(cacheKey, pm);
    }
    // The ratio is set after the lookup, so the cache key needs only the pixel size.
    pm.setDevicePixelRatio(dpr);
    return pm;
}

QString variableSymbolLayer(const QString& symbolName, double value)
{
    const auto it = variableLayers().constFind(symbolName);
    if (it == variableLayers().constEnd())
        return symbolName;
    // parts counts the steps between layers. With three layers it is 2: a value of 0.3 gives
    // round(0.6) = 1, the middle layer, and 0.8 gives round(1.6) = 2. NaN and infinities count as
    // 0.
    const int parts = int(it->size()) - 1;
    const double level = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    return it->at(int(std::lround(level * parts)));
}

QPixmap variableSymbolPixmap(const QString& symbolName, double value, int pointSize, const QColor& color,
                             qreal devicePixelRatio)
{
    if (!variableLayers().contains(symbolName))
        return symbolPixmap(symbolName, pointSize, color, devicePixelRatio);
    // Our own drawings for every layer, so the parts line up.
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const int px = pixelSide(pointSize, dpr);
    const QString layer = variableSymbolLayer(symbolName, value);
    // The key holds the layer, not the value, so all values that round to one layer share a single
    // pixmap.
    const QString cacheKey = QStringLiteral("lumivo-variable|%1|%2|%3").arg(layer, QString::number(px),
                                                                           color.name(QColor::HexArgb));
    QPixmap pm;
    if (!QPixmapCache::find(cacheKey, &pm)) {
        QColor faint = color;
        faint.setAlphaF(color.alphaF() * 0.3);
        // The full symbol underneath, at 30% of the tint's alpha, shows the parts not yet reached;
        // the layer for the value is drawn over it at full tint.
        QImage image = renderBundled(symbolName, px, faint);
        {
            QPainter painter(&image);
            painter.drawImage(0, 0, renderBundled(layer, px, color));
        }
        pm = QPixmap::fromImage(image);
        QPixmapCache::insert(cacheKey, pm);
    }
    pm.setDevicePixelRatio(dpr);
    return pm;
}

} // namespace ui
