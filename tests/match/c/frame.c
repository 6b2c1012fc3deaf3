/* The frame: counts frames and draws into the program's frame buffer, whose
   size the program keeps. */
#include "kit.h"

static int frame_dirty;

void frame_tick(void) {
    frame_count++;
    if (frame_dirty && (frame_count & 1) == 0) {
        frame_dirty = 0;
        mem_fill(frame_buffer, 0, 32);
    }
}

void frame_clear(int colour) {
    u32 pixels = (u32)screen_width * (u32)screen_height;
    u16 value = (u16)colour;
    u16 *p = frame_buffer;
    if (value == 0) {
        mem_fill(p, 0, pixels * 2);
    } else {
        while (pixels--) *p++ = value;
    }
    frame_dirty = 1;
}

void frame_pixel(int x, int y, int colour) {
    if (x < 0 || y < 0 || x >= screen_width || y >= screen_height) return;
    frame_buffer[y * screen_width + x] = (u16)colour;
    frame_dirty = 1;
}
