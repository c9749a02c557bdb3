#pragma once

#include <QString>

// The case- and accent-blind form of a text, for comparing names: compatibility-decomposed, with the
// combining marks dropped, then case-folded. "Pro Dìsplay XDR" and "PRO DISPLAY XDR" fold alike.
QString caseAndAccentFolded(const QString& text);
