// Never run: compiled with the flags of the program so that the hardening
// check can find, in its object code, the marks each protection leaves.
#include <cstddef>
#include <cstring>

// A copy of a length known only at run time into a buffer of known size:
// fortified, it goes through __memcpy_chk; the local array makes
// -fstack-protector-strong guard the frame with a canary.
extern "C" std::size_t vindoka_probe_copy(const char *text, std::size_t size)
{
    char buffer[16];
    std::memcpy(buffer, text, size);
    return std::strlen(buffer);
}

// A frame of several pages: with -fstack-clash-protection each page is
// touched on the way down.
extern "C" int vindoka_probe_large_frame(int index)
{
    volatile char pages[3 * 4096];
    pages[index] = 1;
    return pages[0];
}
