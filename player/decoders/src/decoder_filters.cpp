#include "decoders/decoder_filters.h"

int GreatestCommonDivisor(int a, int b)
{
    if (a == 0 || b == 0)
        return 1;
    // Euclid's remainders reach the same divisor as repeated subtraction.
    while (b != 0) {
        int r = a % b;
        a = b;
        b = r;
    }
    return a;
}
