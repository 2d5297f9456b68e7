/*
 * Feeds damaged copies of each seed stream through the whole source filter, first prefixes and
 * then copies with random byte edits, drawn from a generator with a fixed start value so that a
 * failing input number can be reproduced.
 */
#include "mpeg_fuzz_run.h"
#include "mpeg_test_media.h"
#include "testing/scoped_env.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace splitter_test;

// Every seed cut at 64 points and with bytes changed at random: each pass ends cleanly.
TEST(MpegFuzz, DamagedSeedsEndCleanly)
{
    test_media::TempFolder folder("mpegfuzz");
    testing_env::ScopedEnv env("XDG_CONFIG_HOME", folder.Path().c_str());
    std::mt19937 random(34);
    for (const std::vector<BYTE>& seed : Seeds(folder)) {
        std::vector<std::vector<BYTE>> inputs;
        // k = 64 gives the undamaged seed; a 6400-byte seed is cut at 100, 200 and so on up to
        // 6400 bytes.
        for (size_t k = 1; k <= 64; ++k)
            inputs.emplace_back(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(seed.size() * k / 64));
        for (int m = 0; m < 24; ++m) {
            std::vector<BYTE> changed = seed;
            const int edits = 1 + static_cast<int>(random() % 16);
            for (int e = 0; e < edits && !changed.empty(); ++e)
                changed[random() % changed.size()] = static_cast<BYTE>(random());
            inputs.push_back(std::move(changed));
        }
        for (size_t i = 0; i < inputs.size(); ++i)
            ASSERT_TRUE(RunMpegSplitterOnBytes(folder.Path(), inputs[i].data(), inputs[i].size()))
                << "seed of " << seed.size() << " bytes, input " << i;
    }
}

} // namespace
