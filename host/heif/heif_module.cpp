// HEIC/HEIF decoding in the program's module libpivoine-heif.so: libheif and the codecs it
// brings (x265, aom, dav1d, de265) are loaded by the first phone photograph, not at every start.
#include <type_traits>

#include "pictures/heif_decoder.h"
#include "heif/heif_entry.h"

extern "C" __attribute__((visibility("default"))) void pivoine_heif_decode(const std::filesystem::path* path,
                                                                           pivoine::Result<pivoine::DecodedPicture>* answer)
{
    static_assert(std::is_same_v<decltype(&pivoine_heif_decode), pivoine::HeifDecodeEntry>);
    *answer = pivoine::decode_heif_file(*path);
}
