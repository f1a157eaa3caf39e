// The window's texts are bytes as the satellite and the files give them, one
// character each (Latin-1), and CR LF, a lone CR or a lone LF each end a line,
// as a text box reads them.
#pragma once

#include <QString>
#include <algorithm>
#include <cstddef>
#include <string_view>

namespace quernavil {

inline QString latin1(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Where a line break starts and how many bytes it takes: 2 for CR LF, 1 for a
// lone CR or LF, 0 when the text has none (`at` is then its size).
struct LineBreak {
    std::size_t at = 0;
    std::size_t length = 0;
    std::size_t end() const { return at + length; }
};

// The first line break at or after `from`. A CR that ends the text is a break
// of its own: whoever splits a CR LF must keep the two together.
inline LineBreak nextLineBreak(std::string_view text, std::size_t from) {
    const std::size_t at = std::min(text.find_first_of("\r\n", from), text.size());
    if (at == text.size()) return {at, 0};
    return {at, text.compare(at, 2, "\r\n") == 0 ? std::size_t{2} : std::size_t{1}};
}

}  // namespace quernavil
