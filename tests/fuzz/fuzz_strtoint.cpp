// Differential fuzz target: strToInt against a second, deliberately plain
// model that narrows the text to ASCII, strips it down to bare digits and lets
// std::from_chars do the arithmetic.
//
// Input bytes: ASCII bytes stand for themselves, so seeds and dictionary
// entries stay readable. A byte from 0x80 up names one of the non-ASCII
// characters below that look like blanks, digits or prefixes; 0x8F (and every
// byte with the same low nibble) takes the next two bytes as a raw UTF-16 code
// unit, so nothing is out of reach.

#include "platform/strtoint.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::array<char16_t, 15> kLookalikes = {
    u'\u0660', // Arabic-Indic zero
    u'\u0667', // Arabic-Indic seven
    u'\u06F7', // extended Arabic-Indic seven
    u'\u0967', // Devanagari one
    u'\uFF10', // fullwidth zero
    u'\uFF17', // fullwidth seven
    u'\uFF21', // fullwidth A
    u'\uFF58', // fullwidth x
    u'\uFF04', // fullwidth dollar
    u'\uFF0D', // fullwidth hyphen-minus
    u'\u2212', // minus sign
    u'\u00A0', // no-break space
    u'\u3000', // ideographic space
    u'\u2007', // figure space
    u'\u0130', // capital I with dot, folds oddly in some case mappings
};

std::u16string decode(const std::uint8_t *data, std::size_t size)
{
    std::u16string text;
    text.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = data[i];
        if (byte < 0x80) {
            text.push_back(static_cast<char16_t>(byte));
        } else if ((byte & 0x0F) < kLookalikes.size()) {
            text.push_back(kLookalikes[byte & 0x0F]);
        } else if (i + 2 < size) {
            text.push_back(static_cast<char16_t>(data[i + 1] | (data[i + 2] << 8)));
            i += 2;
        }
    }
    return text;
}

std::optional<std::int32_t> referenceStrToInt(std::u16string_view wide)
{
    // Every number is pure ASCII, so anything else settles the matter early.
    std::string s;
    for (const char16_t ch : wide) {
        if (ch > 0x7F)
            return std::nullopt;
        s.push_back(static_cast<char>(ch));
    }

    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::nullopt;
    s.erase(0, first);

    bool negative = false;
    if (s[0] == '-' || s[0] == '+') {
        negative = s[0] == '-';
        s.erase(0, 1);
    }

    int base = 10;
    if (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0) {
        base = 16;
        s.erase(0, 2);
    } else if (!s.empty() && (s[0] == '$' || s[0] == 'x' || s[0] == 'X')) {
        base = 16;
        s.erase(0, 1);
    }

    const std::string_view allowed =
        base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
    if (s.empty() || s.find_first_not_of(allowed) != std::string::npos)
        return std::nullopt;

    const std::size_t significant = s.find_first_not_of('0');
    if (significant == std::string::npos)
        return 0;
    s.erase(0, significant);
    // Without leading zeros, more digits than INT32_MIN has cannot fit.
    if (s.size() > (base == 16 ? 8u : 10u))
        return std::nullopt;

    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (error != std::errc() || end != s.data() + s.size())
        __builtin_trap(); // the checks above should have made this impossible
    if (negative)
        value = -value;
    if (value < std::numeric_limits<std::int32_t>::min()
        || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::u16string text = decode(data, size);
    if (strToInt(text) != referenceStrToInt(text))
        __builtin_trap();
    return 0;
}
