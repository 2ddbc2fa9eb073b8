#include "core/utf8.h"

#include <cstdint>
#include <cstring>

namespace pivoine {

bool is_valid_utf8(std::string_view text)
{
    // Most stored text (identifiers, JSON records) is plain ASCII: settle that case cheaply.
    // Eight bytes at a time: any byte with its high bit set needs the full check.
    std::uint64_t high = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        high |= word;
    }
    for (; i < text.size(); ++i)
        high |= static_cast<unsigned char>(text[i]);
    if ((high & 0x8080808080808080ULL) == 0)
        return true;
    // Well-formed UTF-8 as Unicode defines it: no overlong form, no surrogate, nothing above
    // U+10FFFF. A NUL byte is valid (SQLite TEXT may hold one).
    const auto* cursor = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = cursor + text.size();
    while (cursor < end) {
        const unsigned char lead = *cursor;
        if (lead < 0x80) {
            ++cursor;
            continue;
        }
        std::size_t length = 0;
        unsigned char second_low = 0x80, second_high = 0xBF;  // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                second_low = 0xA0;
            else if (lead == 0xED)
                second_high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                second_low = 0x90;
            else if (lead == 0xF4)
                second_high = 0x8F;
        } else
            return false;
        if (static_cast<std::size_t>(end - cursor) < length || cursor[1] < second_low || cursor[1] > second_high)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((cursor[k] & 0xC0) != 0x80)
                return false;
        cursor += length;
    }
    return true;
}

}  // namespace pivoine
