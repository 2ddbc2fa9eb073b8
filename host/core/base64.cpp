#include "core/base64.h"

#include <array>
#include <cstdint>

namespace pivoine {

namespace {

constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> digit_values()
{
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(digits[i])] = static_cast<std::int8_t>(i);
    return values;
}

constexpr auto values = digit_values();

}  // namespace

std::string base64_of(std::string_view bytes)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        std::uint32_t group = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        if (left > 1)
            group |= std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (left > 2)
            group |= static_cast<unsigned char>(bytes[i + 2]);
        text.push_back(digits[(group >> 18) & 63]);
        text.push_back(digits[(group >> 12) & 63]);
        text.push_back(left > 1 ? digits[(group >> 6) & 63] : '=');
        text.push_back(left > 2 ? digits[group & 63] : '=');
    }
    return text;
}

Result<std::string> bytes_of_base64(std::string_view text)
{
    if (text.size() % 4 != 0)
        return Error{"base64 text of a length that is not a multiple of 4"};
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=') : 0;
        std::uint32_t group = 0;
        for (int k = 0; k < 4 - padding; ++k) {
            const std::int8_t value = values[static_cast<unsigned char>(text[i + k])];
            if (value < 0)
                return Error{"not a base64 text"};
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        group <<= 6 * padding;
        // Bits set under the padding: another text would give the same bytes.
        if ((padding == 1 && (group & 0xFF)) || (padding == 2 && (group & 0xFFFF)))
            return Error{"not a base64 text"};
        bytes.push_back(static_cast<char>(group >> 16));
        if (padding < 2)
            bytes.push_back(static_cast<char>(group >> 8 & 0xFF));
        if (padding < 1)
            bytes.push_back(static_cast<char>(group & 0xFF));
    }
    return bytes;
}

}  // namespace pivoine
