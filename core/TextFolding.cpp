/*
 * Folds text for comparison: NFKD splits accented letters into base and marks, every mark category
 * is dropped, and the rest is case-folded.
 */
#include "core/TextFolding.h"

QString caseAndAccentFolded(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString bare;
    bare.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing
            && c.category() != QChar::Mark_SpacingCombining)
            bare.append(c);
    return bare.toCaseFolded();
}
