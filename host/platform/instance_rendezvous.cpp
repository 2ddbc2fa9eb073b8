#include "platform/instance_rendezvous.h"

#include "platform/file_system.h"
#include "platform/sha256.h"

namespace pivoine::platform {

std::string rendezvous_name(const std::filesystem::path& config_folder)
{
    // The folder's own name could be long or hold any character: a digest of it is a safe
    // file and pipe name, the same at every start.
    const std::string path = generic_utf8_of(config_folder);
    Sha256Digest digest;
    digest.update(path.data(), path.size());
    static constexpr char digits[] = "0123456789abcdef";
    std::string name = "pivoine-";
    if (auto bytes = digest.finish())
        for (std::size_t i = 0; i < 12; ++i) {
            name.push_back(digits[(*bytes)[i] >> 4]);
            name.push_back(digits[(*bytes)[i] & 15]);
        }
    return name;
}

}  // namespace pivoine::platform
