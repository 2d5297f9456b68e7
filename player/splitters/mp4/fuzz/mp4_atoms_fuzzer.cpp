// libFuzzer entry: parse the input as an MP4 file and walk everything in it.
#include "../tests/mp4_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    mp4_walk::Walk(data, size);
    return 0;
}
