/*
 * Keeps the offset, full length and leading bytes of the first watched read; later reads only
 * raise the count.
 */
#include "install/engine/archive/read_recorder.h"

#include <algorithm>
#include <cstring>

namespace zipmerge {

void ReadRecorder::watch(std::uint64_t offset, const unsigned char* data, std::size_t length)
{
    if (watched_.count++ > 0)
        return;
    watched_.offset = offset;
    watched_.length = length;
    std::memcpy(watched_.bytes.data(), data, std::min(length, watched_.bytes.size()));
}

}  // namespace zipmerge
