#include "pictures/heif_transforms.h"

#include <optional>
#include <string_view>
#include <vector>

namespace pivoine {

namespace {

using Bytes = std::span<const std::uint8_t>;

// Big-endian fields read one after the other; reading past the end leaves `ok` false.
class FieldReader {
public:
    explicit FieldReader(Bytes data) : m_data(data) {}
    bool ok() const { return m_ok; }
    std::uint64_t read(std::size_t size)
    {
        if (!m_ok || m_data.size() - m_position < size) {
            m_ok = false;
            return 0;
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value = value << 8 | m_data[m_position + i];
        m_position += size;
        return value;
    }

private:
    Bytes m_data;
    std::size_t m_position = 0;
    bool m_ok = true;
};

struct Box {
    std::string_view type;
    Bytes body;
};

// The boxes laid one after the other in `data`; nullopt when one of them overruns it, unless
// `keep_head`: then the boxes before it (a file cut short in its picture data still has
// its "meta" box whole).
std::optional<std::vector<Box>> boxes_in(Bytes data, bool keep_head = false)
{
    std::vector<Box> boxes;
    std::size_t position = 0;
    while (position < data.size()) {
        const std::size_t left = data.size() - position;
        if (left < 8)
            return keep_head ? std::optional(boxes) : std::nullopt;
        FieldReader header(data.subspan(position, left < 16 ? left : 16));
        std::uint64_t size = header.read(4);
        const auto* type = reinterpret_cast<const char*>(data.data() + position + 4);
        std::size_t header_size = 8;
        if (size == 1) {
            header.read(4);
            size = header.read(8);
            header_size = 16;
            if (!header.ok())
                return keep_head ? std::optional(boxes) : std::nullopt;
        } else if (size == 0) {
            size = left;  // to the end
        }
        if (size < header_size || size > left)
            return keep_head ? std::optional(boxes) : std::nullopt;
        boxes.push_back({std::string_view(type, 4), data.subspan(position + header_size, size - header_size)});
        position += size;
    }
    return boxes;
}

const Box* find(const std::vector<Box>& boxes, std::string_view type)
{
    for (const Box& box : boxes)
        if (box.type == type)
            return &box;
    return nullptr;
}

// The 1-based indices (into "ipco") of the properties that "ipma" gives to `item`.
std::optional<std::vector<std::uint32_t>> properties_of(Bytes ipma, std::uint32_t item)
{
    FieldReader reader(ipma);
    const auto version = reader.read(1);
    const auto flags = reader.read(3);
    const auto entries = reader.read(4);
    std::vector<std::uint32_t> indices;
    for (std::uint64_t e = 0; e < entries && reader.ok(); ++e) {
        const auto id = reader.read(version < 1 ? 2 : 4);
        const auto count = reader.read(1);
        for (std::uint64_t a = 0; a < count && reader.ok(); ++a) {
            // The top bit marks an essential property; the rest is the index.
            const auto value = (flags & 1) ? reader.read(2) & 0x7FFF : reader.read(1) & 0x7F;
            if (id == item && value != 0)
                indices.push_back(static_cast<std::uint32_t>(value));
        }
    }
    if (!reader.ok())
        return std::nullopt;
    return indices;
}

}  // namespace

bool heif_primary_image_is_transformed(std::span<const std::uint8_t> file)
{
    auto top = boxes_in(file, true);
    const Box* meta = top ? find(*top, "meta") : nullptr;
    if (!meta || meta->body.size() < 4)
        return true;
    auto children = boxes_in(meta->body.subspan(4));  // after the version and flags
    const Box* pitm = children ? find(*children, "pitm") : nullptr;
    const Box* iprp = children ? find(*children, "iprp") : nullptr;
    if (!pitm || !iprp)
        return true;
    FieldReader pitm_reader(pitm->body);
    const auto pitm_version = pitm_reader.read(1);
    pitm_reader.read(3);
    const auto primary = static_cast<std::uint32_t>(pitm_reader.read(pitm_version == 0 ? 2 : 4));
    auto properties = boxes_in(iprp->body);
    const Box* ipco = properties ? find(*properties, "ipco") : nullptr;
    auto listed = ipco ? boxes_in(ipco->body) : std::nullopt;
    if (!pitm_reader.ok() || !listed)
        return true;
    bool any_association = false;
    for (const Box& box : *properties) {
        if (box.type != "ipma")
            continue;
        auto indices = properties_of(box.body, primary);
        if (!indices)
            return true;
        for (std::uint32_t index : *indices) {
            any_association = true;
            if (index > listed->size())
                return true;
            std::string_view type = (*listed)[index - 1].type;
            if (type == "irot" || type == "imir")
                return true;
        }
    }
    // A primary image without any property (not even its size) is not a sound file.
    return !any_association;
}

}  // namespace pivoine
