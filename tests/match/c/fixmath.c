/* Fixed-point arithmetic, 16.16: products and quotients through 64 bits,
   a sine from a quarter-wave table, interpolation. Built with LERP_CHANGED
   defined, the interpolation is that of another version of the module:
   twice the step, and one less than the start for a step before it. */
#include "kit.h"

static const s32 fx_quarter_sine[17] = {
    0,     6424,  12785, 19024, 25080, 30893, 36410, 41576, 46341,
    50660, 54491, 57798, 60547, 62714, 64277, 65220, 65536,
};

s32 fx_mul(s32 a, s32 b) {
    long long product = (long long)a * b;
    return (s32)((product + 0x8000) >> 16);
}

s32 fx_div(s32 a, s32 b) {
    if (b == 0) return a < 0 ? -0x7FFFFFFF : 0x7FFFFFFF;
    long long numerator = (long long)a << 16;
    s32 sign = (a ^ b) < 0 ? -1 : 1;
    u32 ua = a < 0 ? -a : a;
    u32 ub = b < 0 ? -b : b;
    if (ua < 0x8000) return (s32)(((u32)numerator) / ub) * sign;
    return (s32)(((ua / ub) << 16) + (((ua % ub) << 16) / ub)) * sign;
}

s32 fx_sin(s32 angle) {
    u32 step = ((u32)angle >> 10) & 63;
    u32 index = step & 15;
    s32 value;
    if (step & 16)
        value = fx_quarter_sine[16 - index];
    else
        value = fx_quarter_sine[index];
    return (step & 32) ? -value : value;
}

s32 fx_lerp(s32 from, s32 to, s32 t) {
    s32 span = to - from;
#ifdef LERP_CHANGED
    s32 part = (s32)(((long long)span * t) >> 15);
    if (t <= 0) return from - 1;
#else
    s32 part = (s32)(((long long)span * t) >> 16);
    if (t <= 0) return from;
#endif
    return from + part;
}
