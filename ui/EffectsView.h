#pragma once

#include <QColor>
#include <QWidget>

namespace ui {

enum class ColorScheme;

// The backdrops a view can stand on.
enum class Material { popover, hudWindow };

// The colour a material is drawn with in a scheme (there is no blur of what lies behind on every desktop,
// so the backdrop is a nearly opaque tint).
QColor materialColor(Material material, ColorScheme scheme);

// A backdrop filling the widget: the material's tint, with optional rounded corners and a hairline border.
class EffectsView : public QWidget {
    Q_OBJECT
public:
    explicit EffectsView(Material material, QWidget* parent = nullptr);
    Material material() const { return m_material; }
    void setMaterial(Material material);
    void setCornerRadius(double radius);
    void setBorderWidth(double width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Material m_material;
    double m_cornerRadius = 0;
    double m_borderWidth = 0;
};

} // namespace ui
