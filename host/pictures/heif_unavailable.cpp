// Where the HEIC/HEIF decoder (libheif and its codecs, a module of the Linux program) is not
// built: such a photograph is refused as any undecodable file is.
#include "pictures/heif_decoder.h"

namespace pivoine {

Result<DecodedPicture> decode_heif_file(const std::filesystem::path&)
{
    return Error{"cannot decode the HEIC/HEIF picture: this system has no decoder for it"};
}

}  // namespace pivoine
