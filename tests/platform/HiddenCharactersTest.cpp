#include "platform/HiddenCharacters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace platform::text;

TEST(HiddenCharactersTest, EachKindOfCharacter)
{
    struct Case {
        char32_t c;
        bool ignorable, direction, control, blank;
    };
    const std::vector<Case> cases{
        {U'N', false, false, false, false},
        {U' ', false, false, false, true},
        {0x00A0, false, false, false, true}, // no-break space
        {0x3000, false, false, false, true}, // ideographic space
        {0x2800, false, false, false, true}, // blank Braille pattern
        {0x001B, false, false, true, false}, // ESC
        {0x0007, false, false, true, false}, // BEL
        {0x000D, false, false, true, false},
        {0x0085, false, false, true, false}, // next line
        {0x2028, false, false, true, false}, // line separator
        {0x00AD, true, false, false, false}, // soft hyphen
        {0x034F, true, false, false, false}, // combining grapheme joiner
        {0x115F, true, false, false, false}, // Hangul choseong filler
        {0x3164, true, false, false, false}, // Hangul filler
        {0xFFA0, true, false, false, false}, // halfwidth Hangul filler
        {0x180E, true, false, false, false}, // Mongolian vowel separator
        {0x200B, true, false, false, false},
        {0x200D, true, false, false, false},
        {0x200F, true, false, false, false}, // a mark turns nothing
        {0x202A, true, true, false, false},
        {0x202E, true, true, false, false},
        {0x2066, true, true, false, false},
        {0x2069, true, true, false, false},
        {0x2065, true, false, false, false}, // unassigned, but reserved as ignorable
        {0xFE0F, true, false, false, false},
        {0xFEFF, true, false, false, false},
        {0xE0041, true, false, false, false},   // tag letter A
        {0xE0100, true, false, false, false},   // variation selector 17
        {0x1D173, true, false, false, false},   // musical symbol begin beam
        {0x0600, true, false, false, false},    // a format character outside the list counts too
        {0x0301, false, false, false, false},   // a combining accent shows
        {0x1F319, false, false, false, false},  // an emoji shows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::number(uint(c.c), 16).toStdString());
        EXPECT_EQ(isDefaultIgnorable(c.c), c.ignorable);
        EXPECT_EQ(isDirectionControl(c.c), c.direction);
        EXPECT_EQ(isControl(c.c), c.control);
        EXPECT_EQ(isBlankLooking(c.c), c.blank);
        EXPECT_EQ(isHidden(c.c), c.ignorable || c.control);
    }
}

TEST(HiddenCharactersTest, SpelledOutForATerminal)
{
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("Night"), QStringLiteral("Night")},
        {QStringLiteral(u"Caf\u00E9 \U0001F319 \u663E\u793A\u5668"), QStringLiteral(u"Caf\u00E9 \U0001F319 \u663E\u793A\u5668")},
        {QStringLiteral("Red\x1B[31mALERT\x1B[0m \x1B]0;TITLE\x07"),
         QStringLiteral("Red\\u001B[31mALERT\\u001B[0m \\u001B]0;TITLE\\u0007")},
        {QStringLiteral("a\r\nb\tc"), QStringLiteral("a\\u000D\\u000Ab\\u0009c")},
        {QStringLiteral(u"\u202EthgiN"), QStringLiteral("\\u202EthgiN")},
        {QStringLiteral(u"Night\u200B\uFE0F\u3164"), QStringLiteral("Night\\u200B\\uFE0F\\u3164")},
        // Beyond the first plane: the surrogate pair, as JSON writes it.
        {QStringLiteral(u"x\U000E0041"), QStringLiteral("x\\uDB40\\uDC41")},
        {QString(QChar(0xD83D)) + QStringLiteral("x"), QStringLiteral("\\uD83Dx")},
        {QStringLiteral(u"\u2800 Night\u00A0Day"), QStringLiteral(u"\u2800 Night\u00A0Day")}, // blank, but it moves nothing
        // Parts of emoji and of letters print as typed.
        {QStringLiteral(u"\u2600\uFE0F \U0001F468\u200D\U0001F469\u200D\U0001F467 \u2764\uFE0F\u200D\U0001F525"),
         QStringLiteral(u"\u2600\uFE0F \U0001F468\u200D\U0001F469\u200D\U0001F467 \u2764\uFE0F\u200D\U0001F525")},
        {QStringLiteral(u"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F Scotland"),
         QStringLiteral(u"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F Scotland")},
        {QStringLiteral(u"\u845B\U000E0100"), QStringLiteral(u"\u845B\U000E0100")}, // an ideographic variant
        // Joiners and non-joiners inside words, beside emoji sequences: Persian (U+200C after a letter, one
        // that joins and one that does not), Hindi (after a virama), a Malayalam chillu ending its word and
        // the name, Bengali's ya-phala (U+200D before a virama).
        {QStringLiteral(u"\u0646\u0645\u06CC\u200C\u062F\u0627\u0646\u0645 \U0001F937\u200D\u2640\uFE0F"),
         QStringLiteral(u"\u0646\u0645\u06CC\u200C\u062F\u0627\u0646\u0645 \U0001F937\u200D\u2640\uFE0F")},
        {QStringLiteral(u"\u0915\u094D\u200D\u0937 \U0001F468\u200D\U0001F469\u200D\U0001F467 \u0915\u094D\u200C\u0937"),
         QStringLiteral(u"\u0915\u094D\u200D\u0937 \U0001F468\u200D\U0001F469\u200D\U0001F467 \u0915\u094D\u200C\u0937")},
        {QStringLiteral(u"\u0D05\u0D35\u0D28\u0D4D\u200D \u2764\uFE0F\u200D\U0001F525 \u0D15\u0D23\u0D4D\u200D"),
         QStringLiteral(u"\u0D05\u0D35\u0D28\u0D4D\u200D \u2764\uFE0F\u200D\U0001F525 \u0D15\u0D23\u0D4D\u200D")},
        {QStringLiteral(u"\u06A9\u0627\u0631\u200C\u0647\u0627"), QStringLiteral(u"\u06A9\u0627\u0631\u200C\u0647\u0627")},
        {QStringLiteral(u"\u09B0\u200D\u09CD\u09AF \U0001F44D\U0001F3FD"), QStringLiteral(u"\u09B0\u200D\u09CD\u09AF \U0001F44D\U0001F3FD")},
        // Emoji right after letters of scripts segmented by their syllables (Devanagari, Thai) stay whole.
        {QStringLiteral(u"\u0915\U0001F44D\U0001F3FD \u0E01\u0E32\u0E23\U0001F468\u200D\U0001F469\u200D\U0001F467"),
         QStringLiteral(u"\u0915\U0001F44D\U0001F3FD \u0E01\u0E32\u0E23\U0001F468\u200D\U0001F469\u200D\U0001F467")},
        // The same characters where they belong to no emoji or word: alone, at the start of a name or of a
        // word, in a run, between letters that never join, after a digit, a symbol or a mark with no letter.
        {QStringLiteral(u"Night\u200DDay"), QStringLiteral("Night\\u200DDay")},
        {QStringLiteral(u"Auf\u200Clage"), QStringLiteral("Auf\\u200Clage")},
        {QStringLiteral(u"\u200C"), QStringLiteral("\\u200C")},
        {QStringLiteral(u"\u200D\u0646\u0645\u06CC"), QStringLiteral(u"\\u200D\u0646\u0645\u06CC")},
        {QStringLiteral(u"\u0646\u0645\u06CC \u200C\u062F\u0627"), QStringLiteral(u"\u0646\u0645\u06CC \\u200C\u062F\u0627")},
        {QStringLiteral(u"\u0646\u0645\u06CC\u200C\u200C\u062F\u0627"), QStringLiteral(u"\u0646\u0645\u06CC\\u200C\\u200C\u062F\u0627")},
        {QStringLiteral(u"\u0915\u094D\u200D\u200C\u200D\u0937"), QStringLiteral(u"\u0915\u094D\\u200D\\u200C\\u200D\u0937")},
        {QStringLiteral(u"Night\u200D\u200DDay"), QStringLiteral("Night\\u200D\\u200DDay")},
        {QStringLiteral(u"2\u200C3"), QStringLiteral("2\\u200C3")},
        {QStringLiteral(u"x \u094D\u200Dy"), QStringLiteral(u"x \u094D\\u200Dy")},
        {QStringLiteral(u"\u0646\u200C\u202E\u0645"), QStringLiteral(u"\u0646\u200C\\u202E\u0645")}, // the override is spelled still
        {QStringLiteral(u"\U0001F600\u200D"), QStringLiteral(u"\U0001F600\\u200D")},
        {QStringLiteral(u"\U0001F468\u200D\u202E\U0001F469"), QStringLiteral(u"\U0001F468\\u200D\\u202E\U0001F469")},
        {QStringLiteral(u"\uFE0FNight"), QStringLiteral("\\uFE0FNight")},
        {QStringLiteral(u"Night \uFE0F"), QStringLiteral("Night \\uFE0F")},
        {QStringLiteral(u"Night\U000E0041\U000E0042"), QStringLiteral("Night\\uDB40\\uDC41\\uDB40\\uDC42")}, // text hidden in tags
        // A text that shows nothing reads as its spelling.
        {QStringLiteral(u"\u2800"), QStringLiteral("\\u2800")},
        {QStringLiteral(u"\u0301"), QStringLiteral("\\u0301")},
        {QStringLiteral(u"\u00A0\u3000"), QStringLiteral("\\u00A0\\u3000")},
        {QString(), QString()},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(spelledOut(text), shown) << shown.toStdString();
        EXPECT_EQ(spelledOut(spelledOut(text)), shown) << "spelled once is spelled";
        int controls = 0;
        forEachCodePoint(spelledOut(text), [&](char32_t c, qsizetype, qsizetype) { controls += isControl(c) || isDirectionControl(c); });
        EXPECT_EQ(controls, 0) << shown.toStdString();
    }
}

TEST(HiddenCharactersTest, WhatShowsNothing)
{
    const std::vector<std::pair<QString, bool>> cases{
        {QString(), true},
        {QStringLiteral(" \t\n"), true},
        {QStringLiteral(u"\u2800\u3000\u00A0"), true},
        {QStringLiteral(u"\u200B\uFE0F\u3164\u115F"), true},
        {QStringLiteral(u"\u0301"), true},
        {QStringLiteral(u" \u0301\u0308 "), true},
        {QStringLiteral(u"e\u0301"), false},
        {QStringLiteral(u"\u20E3"), false}, // an enclosing keycap draws its box
        {QStringLiteral(u"\u2764\uFE0F"), false},
        {QStringLiteral("."), false},
    };
    for (const auto& [text, nothing] : cases)
        EXPECT_EQ(showsNothing(text), nothing) << spelledOut(text).toStdString();
}

} // namespace
