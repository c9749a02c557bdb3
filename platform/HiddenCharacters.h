#pragma once

#include <QString>

// One definition of the characters that show nothing, or that act on the text around them instead of
// showing: names from outside (presets, displays, inputs, TVs) are checked and printed by it.
namespace platform::text {

// Unicode's Default_Ignorable_Code_Point, and every other format character (Cf) with it: drawn as nothing
// when a font has no picture for it (zero-width spaces and joiners, direction marks, variation selectors,
// the Hangul fillers, the combining grapheme joiner, tags).
bool isDefaultIgnorable(char32_t c);
// A bidirectional embedding, override or isolate (U+202A..U+202E, U+2066..U+2069): it turns the text after it.
bool isDirectionControl(char32_t c);
// A control character (Cc: ESC, BEL, tab, line feed...) or a line or paragraph separator.
bool isControl(char32_t c);
// Looks like a space without being one to a reader: every space separator (Zs) and the blank Braille pattern.
bool isBlankLooking(char32_t c);
// What a terminal must not be handed raw on its own: a control, a direction control, a default-ignorable
// character, or half of a broken surrogate pair.
bool isHidden(char32_t c);

// Shows nothing however it is drawn: a text of controls, default-ignorable and blank-looking characters and
// marks without a letter to sit on (a lone U+0301). The empty text shows nothing too.
bool showsNothing(const QString& text);

// The text for a terminal or a console line, with the characters that change the terminal or hide text
// spelled as \uXXXX (upper-case hexadecimal, one per UTF-16 unit, so a character beyond the first plane is
// written as its surrogate pair): controls, direction controls, and default-ignorable characters that are
// not part of an emoji sequence or a word. Emoji sequences (joined by U+200D, tagged flags), a joiner or
// non-joiner (U+200D, U+200C) inside a word (right after a letter or its marks, of a script where it
// shapes the letters, not in a run of them), variation selectors after a letter or symbol and combining
// marks print as typed. A text that shows
// nothing is spelled whole, so it still reads as something.
QString spelledOut(const QString& text);

// A text from outside of any length as a short quote: whole when it has at most `length` characters (a
// broken surrogate counts as one), else its head of `length` characters followed by "\u2026 (N characters)",
// cut between two characters as a reader sees them (an emoji's parts stay together). The quote, or its
// head, goes through `shown` (spelledOut, say) when one is given. Only the head is looked at, so a text
// of megabytes costs little more than a short one.
QString elided(const QString& text, qsizetype length, QString (*shown)(const QString&) = nullptr);

// Calls `visit(codePoint, offset, length)` for each character of `text`; a broken surrogate is one character.
template <typename Visit>
void forEachCodePoint(const QString& text, Visit&& visit)
{
    for (qsizetype i = 0; i < text.size();) {
        qsizetype length = 1;
        char32_t c = text.at(i).unicode();
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            length = 2;
        }
        visit(c, i, length);
        i += length;
    }
}

} // namespace platform::text
