#pragma once

// The bundled example objects, written with the project's own object builder.
// `make_examples` writes each one to examples/NAME.obj together with what
// Tandrel prints for it; a test keeps the checked-in files equal to both.

#include <string>
#include <vector>

#include "object_builder.hpp"

namespace tandrel::examples {

using test::Bytes;
using test::ObjectBuilder;
namespace ex = test::ex;

struct Example {
    std::string name;
    std::string description;
    Bytes object;
};

// Section numbers used by the examples.
enum : uint16_t { text = 1, data = 2, sbss = 3, bss = 4, rdata = 5, sdata = 6 };

inline Bytes demo_object() {
    ObjectBuilder b;
    b.cpu()
        .section_name(text, ".text")
        .section_name(data, ".data")
        .section_name(sbss, ".sbss")
        .section_name(bss, ".bss")
        .external(1, "draw_table")
        .section(text)
        .words({
            0x27BDFFE8,  // 00 addiu sp,sp,-24
            0xAFBF0010,  // 04 sw    ra,16(sp)
            0xAFB00014,  // 08 sw    s0,20(sp)
            0x3C040000,  // 0C lui   a0,_hi(.data+0x10)
            0x0C000000,  // 10 jal   draw_table
            0x24840000,  // 14 addiu a0,a0,_lo(.data+0x10)
            0x24100008,  // 18 li    s0,8
            0x8F820000,  // 1C lw    v0,frame_count(gp)
            0x2610FFFF,  // 20 addiu s0,s0,-1
            0x1600FFFD,  // 24 bnez  s0,1C
            0x00000000,  // 28 nop
            0x8FB00014,  // 2C lw    s0,20(sp)
            0x8FBF0010,  // 30 lw    ra,16(sp)
            0x03E00008,  // 34 jr    ra
            0x27BD0018,  // 38 addiu sp,sp,24
        })
        .patch(test::patch_hi, 0x0C, ex::add(ex::sectbase(data), ex::constant(0x10)))
        .patch(test::patch_jump, 0x10, ex::symbol(1))
        .patch(test::patch_lo, 0x14, ex::add(ex::sectbase(data), ex::constant(0x10)))
        .patch(test::patch_gprel, 0x1C, ex::symbol(3))
        .exported(2, text, 0, "main")
        .section(data)
        .words({0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF})
        .bytes({0x01, 0x00, 0x02, 0x00, 0x04, 0x00, 0x08, 0x00, 'o', 'k', 0})
        .exported(6, data, 0, "palette")
        .reserved(3, sbss, 4, "frame_count")
        .reserved(4, bss, 1024, "buffer")
        .reserved(5, bss, 64, "scratch")
        .end();
    return b.build();
}

// A function with a stack frame that calls two external functions and reads
// and writes variables of .sdata and an external one through gp.
inline Bytes calls_object() {
    ObjectBuilder b;
    b.cpu()
        .section_name(text, ".text")
        .section_name(sdata, ".sdata")
        .external(1, "read_pad")
        .external(2, "draw_sprite")
        .external(3, "frame_count")
        .section(text)
        .words({
            0x27BDFFE8,  // 00 addiu sp,sp,-24
            0xAFBF0014,  // 04 sw    ra,20(sp)
            0xAFB00010,  // 08 sw    s0,16(sp)
            0x0C000000,  // 0C jal   read_pad
            0x00000000,  // 10 nop
            0x10400006,  // 14 beqz  v0,30
            0x8F900000,  // 18 lw    s0,player_x(gp)
            0x02028021,  // 1C addu  s0,s0,v0
            0xAF900000,  // 20 sw    s0,player_x(gp)
            0x8F850000,  // 24 lw    a1,player_y(gp)
            0x0C000000,  // 28 jal   draw_sprite
            0x02002021,  // 2C move  a0,s0
            0x8F880000,  // 30 lw    t0,frame_count(gp)
            0x00000000,  // 34 nop
            0x25080001,  // 38 addiu t0,t0,1
            0xAF880000,  // 3C sw    t0,frame_count(gp)
            0x8FBF0014,  // 40 lw    ra,20(sp)
            0x8FB00010,  // 44 lw    s0,16(sp)
            0x03E00008,  // 48 jr    ra
            0x27BD0018,  // 4C addiu sp,sp,24
        })
        .patch(test::patch_jump, 0x0C, ex::symbol(1))
        .patch(test::patch_gprel, 0x18, ex::symbol(4))
        .patch(test::patch_gprel, 0x20, ex::symbol(4))
        .patch(test::patch_gprel, 0x24, ex::symbol(5))
        .patch(test::patch_jump, 0x28, ex::symbol(2))
        .patch(test::patch_gprel, 0x30, ex::symbol(3))
        .patch(test::patch_gprel, 0x3C, ex::symbol(3))
        .exported(6, text, 0, "update_player")
        .section(sdata)
        .words({64, 120})
        .exported(4, sdata, 0, "player_x")
        .exported(5, sdata, 4, "player_y")
        .end();
    return b.build();
}

// A function that projects a triangle with the GTE, drops it when it faces
// away, stores its screen coordinates, rotates its normal and returns its
// ordering-table depth.
inline Bytes gte_object() {
    ObjectBuilder b;
    b.cpu()
        .section_name(text, ".text")
        .section(text)
        .words({
            0x48C7E800,  // 00 ctc2  a3,zsf3
            0xC8800000,  // 04 lwc2  vxy0,0(a0)
            0xC8810004,  // 08 lwc2  vz0,4(a0)
            0x00000000,  // 0C nop
            0x4A180001,  // 10 rtps
            0xC8800008,  // 14 lwc2  vxy0,8(a0)
            0xC881000C,  // 18 lwc2  vz0,12(a0)
            0x00000000,  // 1C nop
            0x4A180001,  // 20 rtps
            0xC8800010,  // 24 lwc2  vxy0,16(a0)
            0xC8810014,  // 28 lwc2  vz0,20(a0)
            0x00000000,  // 2C nop
            0x4A180001,  // 30 rtps
            0x00000000,  // 34 nop
            0x4B400006,  // 38 nclip
            0x4802C000,  // 3C mfc2  v0,mac0
            0x00000000,  // 40 nop
            0x1840000F,  // 44 blez  v0,84
            0x00001021,  // 48 move  v0,zero
            0xE8AC0000,  // 4C swc2  sxy0,0(a1)
            0xE8AD0004,  // 50 swc2  sxy1,4(a1)
            0xE8AE0008,  // 54 swc2  sxy2,8(a1)
            0x8CC80000,  // 58 lw    t0,0(a2)
            0x8CC90004,  // 5C lw    t1,4(a2)
            0x48880000,  // 60 mtc2  t0,vxy0
            0x48890800,  // 64 mtc2  t1,vz0
            0x00000000,  // 68 nop
            0x4A486012,  // 6C mvmva 1,0,0,3,0 (sf=1, rotation matrix, V0, no translation)
            0xE8C90008,  // 70 swc2  ir1,8(a2)
            0xE8CA000C,  // 74 swc2  ir2,12(a2)
            0xE8CB0010,  // 78 swc2  ir3,16(a2)
            0x4B58002D,  // 7C avsz3
            0x48023800,  // 80 mfc2  v0,otz
            0x03E00008,  // 84 jr    ra
            0x00000000,  // 88 nop
        })
        .exported(1, text, 0, "project_face")
        .end();
    return b.build();
}

// A function that jumps through a table of code addresses in .rdata and
// loads a word, a halfword or a byte of .data.
inline Bytes tables_object() {
    ObjectBuilder b;
    b.cpu()
        .section_name(text, ".text")
        .section_name(rdata, ".rdata")
        .section_name(data, ".data")
        .section(text)
        .words({
            0x2C880003,  // 00 sltiu t0,a0,3
            0x11000010,  // 04 beqz  t0,48
            0x00044080,  // 08 sll   t0,a0,2
            0x3C090000,  // 0C lui   t1,_hi(.rdata+0)
            0x01284821,  // 10 addu  t1,t1,t0
            0x8D290000,  // 14 lw    t1,_lo(.rdata+0)(t1)
            0x00000000,  // 18 nop
            0x01200008,  // 1C jr    t1
            0x00000000,  // 20 nop
            0x3C020000,  // 24 lui   v0,_hi(score_table)
            0x03E00008,  // 28 jr    ra
            0x8C420000,  // 2C lw    v0,_lo(score_table)(v0)
            0x3C020000,  // 30 lui   v0,_hi(sprite_sizes+2)
            0x03E00008,  // 34 jr    ra
            0x94420000,  // 38 lhu   v0,_lo(sprite_sizes+2)(v0)
            0x3C020000,  // 3C lui   v0,_hi(.data+0x28)
            0x03E00008,  // 40 jr    ra
            0x90420000,  // 44 lbu   v0,_lo(.data+0x28)(v0)
            0x03E00008,  // 48 jr    ra
            0x00001021,  // 4C move  v0,zero
        })
        .patch(test::patch_hi, 0x0C, ex::add(ex::sectbase(rdata), ex::constant(0)))
        .patch(test::patch_lo, 0x14, ex::add(ex::sectbase(rdata), ex::constant(0)))
        .patch(test::patch_hi, 0x24, ex::symbol(1))
        .patch(test::patch_lo, 0x2C, ex::symbol(1))
        .patch(test::patch_hi, 0x30, ex::add(ex::symbol(2), ex::constant(2)))
        .patch(test::patch_lo, 0x38, ex::add(ex::symbol(2), ex::constant(2)))
        .patch(test::patch_hi, 0x3C, ex::add(ex::sectbase(data), ex::constant(0x28)))
        .patch(test::patch_lo, 0x44, ex::add(ex::sectbase(data), ex::constant(0x28)))
        .exported(5, text, 0, "lookup")
        // The jump table: three words that the linker sets to .text + 0x24, 0x30, 0x3C.
        .section(rdata)
        .words({0, 0, 0})
        .patch(test::patch_plain, 0, ex::add(ex::sectbase(text), ex::constant(0x24)))
        .patch(test::patch_plain, 4, ex::add(ex::sectbase(text), ex::constant(0x30)))
        .patch(test::patch_plain, 8, ex::add(ex::sectbase(text), ex::constant(0x3C)))
        .section(data)
        .words({100, 250, 500, 1000})                                  // 00 score_table
        .bytes({16, 0, 16, 0, 32, 0, 24, 0, 8, 0, 8, 0})              // 10 sprite_sizes: six halfwords
        .bytes({'P', 'R', 'E', 'S', 'S', ' ', 'S', 'T', 'A', 'R', 'T', 0})  // 1C message
        .bytes({1, 2, 4})                                              // 28 flags: three bytes
        .exported(1, data, 0x00, "score_table")
        .exported(2, data, 0x10, "sprite_sizes")
        .exported(3, data, 0x1C, "message")
        .exported(4, data, 0x28, "flags")
        .end();
    return b.build();
}

// Variables without initial values: small ones in .sbss (reached through
// gp), large ones in .bss, and a function that clears some of them.
inline Bytes reserved_object() {
    ObjectBuilder b;
    b.cpu()
        .section_name(text, ".text")
        .section_name(sbss, ".sbss")
        .section_name(bss, ".bss")
        .section(text)
        .words({
            0xAF800000,  // 00 sw    zero,frame_counter(gp)
            0x3C040000,  // 04 lui   a0,_hi(ordering_table)
            0x24840000,  // 08 addiu a0,a0,_lo(ordering_table)
            0x240503FF,  // 0C li    a1,1023
            0xAC800000,  // 10 sw    zero,0(a0)
            0x24A5FFFF,  // 14 addiu a1,a1,-1
            0x04A1FFFD,  // 18 bgez  a1,10
            0x24840004,  // 1C addiu a0,a0,4
            0x03E00008,  // 20 jr    ra
            0x00000000,  // 24 nop
        })
        .patch(test::patch_gprel, 0x00, ex::symbol(2))
        .patch(test::patch_hi, 0x04, ex::symbol(3))
        .patch(test::patch_lo, 0x08, ex::symbol(3))
        .exported(5, text, 0, "clear_frame")
        .reserved(1, sbss, 2, "pad_state")  // .sbss 0, two bytes
        .section(sbss)
        .space(2)                               // two bytes of padding
        .reserved(2, sbss, 4, "frame_counter")  // .sbss 4
        .reserved(3, bss, 4096, "ordering_table")  // .bss 0
        .reserved(4, bss, 8192, "packet_buffer")   // .bss 0x1000
        .section(bss)
        .space(1024)                              // .bss 0x3000, named by a local symbol
        .local(bss, 0x3000, "stack_area")
        .end();
    return b.build();
}

// The object of `calls` cut short after 120 bytes, in the middle of its code
// (which runs from byte 79 to byte 158).
inline Bytes truncated_object() {
    Bytes object = calls_object();
    object.resize(120);
    return object;
}

inline std::vector<Example> all_examples() {
    return {
        {"demo", "a function with a stack frame, a call, a gp-relative load and a loop; data; reserved space",
         demo_object()},
        {"calls", "a function with a stack frame, calls to external functions and gp-relative loads and stores",
         calls_object()},
        {"gte", "a function that projects a triangle with the GTE: register moves, loads and stores, commands",
         gte_object()},
        {"tables", "a jump table in .rdata and initialised .data: exported words, halfwords, a string, bytes",
         tables_object()},
        {"reserved", "reserved space in .sbss and .bss, and a function that clears some of it", reserved_object()},
        {"truncated", "a broken file: an object cut short in the middle of its code", truncated_object()},
    };
}

}  // namespace tandrel::examples
