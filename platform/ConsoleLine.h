#pragma once

#include "platform/Console.h"

#include <QString>
#include <QStringView>

#include <concepts>
#include <cstddef>

namespace platform {

namespace detail {

inline QString consoleArgument(const QString& text)
{
    return consoleText(text);
}

template <std::integral Number>
QString consoleArgument(Number number)
{
    return QString::number(number);
}

} // namespace detail

// Every console and log line that quotes a name or any other text from outside is made here. The words are
// the line's own, a literal with %1, %2... where the texts go; each text is quoted through consoleText, so
// it can neither steer the terminal nor run on without end, and all are filled in at once, so a "%1" inside
// a name stays as it is.
//   printLine(consoleLine(u"[ColorProfileStore] Failed to apply %1 to %2", name, display->name()));
template <std::size_t N, typename... Texts>
QString consoleLine(const char16_t (&words)[N], const Texts&... texts)
{
    const QString own = QStringView(words, qsizetype(N - 1)).toString();
    if constexpr (sizeof...(Texts) == 0)
        return own;
    else
        return own.arg(detail::consoleArgument(texts)...);
}

} // namespace platform
