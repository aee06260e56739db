// BodyRateFloor: which sequences of reads end a body as too slow, and when.
#include "http/bodies/body_rate.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <vector>

namespace caravell::http {
namespace {

using namespace std::chrono_literals;

// Feeds hand-made read sequences to a BodyRateFloor and checks at which step, if any, it first
// reports the body as too slow. Each case is a list of Steps, noted in order on a fresh floor with
// a 30 s window. The 1-based number of the first refused step is compared with the expected one.
// Waiting time is passed in as data, so nothing sleeps.
struct Step {
    std::uint64_t bytes;
    std::chrono::milliseconds waited;
};

/// `times` reads of `bytes`, each after waiting `waited`.
std::vector<Step> repeated(std::size_t times, std::uint64_t bytes,
                           std::chrono::milliseconds waited) {
    return std::vector<Step>(times, Step{bytes, waited});
}

std::vector<Step> joined(std::vector<Step> first, const std::vector<Step>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Zero is free to mean no refusal because step numbers start at 1.
constexpr std::size_t never = 0;

TEST(BodyRateFloor, EndsABodyOnlyWhenAWholeWindowOfWaitingBroughtTooLittle) {
    struct Case {
        const char* name;
        std::uint64_t floor;
        std::vector<Step> steps;
        std::size_t refused_at; // 1-based step whose note gives false; never: none does
    };
    // At 2048 bytes a second a 30 s window needs 61,440 bytes, so 29 reads of 2048 and one of 2047
    // miss it by one byte at step 30. The burst case brings 122,881 bytes in 59 s, where 120,832
    // are enough.
    const std::array cases = {
        Case{"a phone link at 20 KB/s", 2048, repeated(95, 20'000, 1s), never},
        Case{"exactly the floor", 2048, repeated(60, 2048, 1s), never},
        Case{"one byte short of the floor", 2048, joined(repeated(29, 2048, 1s), {Step{2047, 1s}}),
             30},
        Case{"a trickle of 1 KiB/s, cut when the first window ends", 2048, repeated(40, 1024, 1s),
             30},
        Case{"one byte after a long wait", 2048, {Step{1, 59s}}, 1},
        Case{"a burst, then a long wait: averaged over both",
             2048,
             {Step{122'880, 0s}, Step{1, 59s}},
             never},
        Case{"windows start again: a fast first one does not pay for a slow second", 2048,
             joined(repeated(30, 20'000, 1s), repeated(30, 100, 1s)), 60},
        Case{"short waits add up to a window", 2048, repeated(3001, 10, 10ms), 3000},
        Case{"no floor", 0, {Step{1, 59s}, Step{1, 59s}}, never},
    };
    for (const auto& c : cases) {
        BodyRateFloor floor(c.floor, 30s);
        std::size_t refused_at = never;
        // Stops at the first refusal, so no step is noted after it.
        for (std::size_t i = 0; i < c.steps.size() && refused_at == never; ++i) {
            if (!floor.note(c.steps[i].bytes, c.steps[i].waited)) {
                refused_at = i + 1;
            }
        }
        EXPECT_EQ(refused_at, c.refused_at) << c.name;
    }
}

} // namespace
} // namespace caravell::http
