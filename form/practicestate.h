#pragma once

#include <cstdint>

// The state of the running practice: all zero or false when the program
// starts, never saved. The chosen table is not here: it is whichever radio
// button is checked.
struct PracticeState
{
    bool SzorzasMod = false;          // true: multiplication, false: division
    std::int32_t HanyszorErtek = 0;   // shown in Hanyszor: multiplier, or dividend
    std::int32_t VeletlenSzam = 0;    // the table in use while "Véletlen" is checked
    std::int32_t TablaSzam = 0;       // the table at the last check
    std::int32_t Eredmeny = 0;        // the expected result
    std::int32_t ValaszErtek = 0;     // the last answer that was a number
    std::int32_t OsszDb = 0;          // questions checked
    std::int32_t JoDb = 0;            // right answers
    std::int32_t RosszDb = 0;         // wrong answers
};
