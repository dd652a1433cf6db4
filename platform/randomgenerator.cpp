/*
 * Draws bounded integers from one Mersenne Twister engine that randomize() reseeds.
 */
#include "platform/randomgenerator.h"

#include <chrono>

void RandomGenerator::randomize()
{
    // steady_clock is the high-resolution monotonic counter here (nanoseconds).
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    engine.seed(static_cast<std::mt19937::result_type>(ticks ^ (ticks >> 32)));
}

int RandomGenerator::random(int range)
{
    // With range 0 the distribution would get the bounds 0 and -1, which is undefined behaviour.
    if (range <= 0)
        return 0;
    return std::uniform_int_distribution<int>(0, range - 1)(engine);
}
