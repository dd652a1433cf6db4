#pragma once

#include <random>

// The program's random source: reseeded from a high-resolution clock on
// request, uniform integers in [0, range). Tests derive from it to fix the seed.
class RandomGenerator
{
public:
    virtual ~RandomGenerator() = default;
    virtual void randomize();
    int random(int range);

protected:
    std::mt19937 engine;
};
