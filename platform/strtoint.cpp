#include "platform/strtoint.h"

#include <cstddef>
#include <limits>

// How the awkward inputs are read:
// - Only the space character counts as a leading blank; a tab, a no-break
//   space or an ideographic space is an ordinary non-digit and fails.
// - A sign may stand before a hex prefix: "-$A" is -10, "+x1F" is 31.
// - Hex digits give the value, not a bit pattern: "$7FFFFFFF" is the largest
//   positive number, "$FFFFFFFF" and "$80000000" are out of range, and
//   "-$80000000" is INT32_MIN. A number then means the same whatever the
//   base, and positive-looking text never turns negative.
// - Leading zeros cost nothing, however many there are.
// - Only the ASCII digits and letters a-f/A-F are digits; Arabic-Indic,
//   fullwidth and other Unicode digits make the text fail.
// - "0x" is a prefix only as the first two characters after the sign;
//   "00x1" is not a number.

namespace {

int digitValue(char16_t ch, unsigned base)
{
    int value = -1;
    if (ch >= u'0' && ch <= u'9')
        value = ch - u'0';
    else if (ch >= u'a' && ch <= u'f')
        value = ch - u'a' + 10;
    else if (ch >= u'A' && ch <= u'F')
        value = ch - u'A' + 10;
    return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

} // namespace

std::optional<std::int32_t> strToInt(std::u16string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == u' ')
        ++pos;

    bool negative = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) {
        negative = text[pos] == u'-';
        ++pos;
    }

    unsigned base = 10;
    const std::u16string_view rest = text.substr(pos);
    if (rest.starts_with(u'$') || rest.starts_with(u'x') || rest.starts_with(u'X')) {
        base = 16;
        pos += 1;
    } else if (rest.starts_with(u"0x") || rest.starts_with(u"0X")) {
        base = 16;
        pos += 2;
    }

    if (pos == text.size())
        return std::nullopt; // nothing, a lone sign or a lone prefix

    // The magnitude of INT32_MIN is one more than INT32_MAX.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const int digit = digitValue(text[pos], base);
        if (digit < 0)
            return std::nullopt;
        // magnitude <= 2^31 here, so this cannot wrap in 64 bits.
        magnitude = magnitude * base + static_cast<unsigned>(digit);
        if (magnitude > limit)
            return std::nullopt;
    }

    if (negative)
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    return static_cast<std::int32_t>(magnitude);
}
