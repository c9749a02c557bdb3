#include "ui/DisplayText.h"

namespace ui {

QString isolatedName(const QString& name)
{
    // An override or embedding the name leaves open ends at the closing isolate.
    return QChar(0x2068) + name + QChar(0x2069);
}

} // namespace ui
