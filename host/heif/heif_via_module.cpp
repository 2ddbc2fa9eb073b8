// The program's decode_heif_file: the decoder itself lives in a module, loaded by the first
// HEIC/HEIF picture. Tests and benchmarks link the decoder directly instead.
#include "pictures/heif_decoder.h"
#include "heif/heif_entry.h"
#include "platform/platform.h"

namespace pivoine {

Result<DecodedPicture> decode_heif_file(const std::filesystem::path& path)
{
    auto entry = platform::load_program_module(PIVOINE_HEIF_MODULE, heif_decode_entry_name);
    if (!entry)
        return Error{"cannot read HEIC/HEIF pictures: " + entry.error().message};
    Result<DecodedPicture> answer = Error{"no answer"};
    reinterpret_cast<HeifDecodeEntry>(*entry)(&path, &answer);
    return answer;
}

}  // namespace pivoine
