#pragma once

#include <QString>

namespace ui {

// A name from outside (a preset's, a display's) ready to stand among other text: its bidirectional text is
// isolated (first strong isolate ... pop directional isolate), so a right-to-left override inside it cannot
// reverse the text around it, and its own direction follows its first strong letter.
QString isolatedName(const QString& name);

} // namespace ui
