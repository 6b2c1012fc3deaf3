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
        .patch(test::patch_plain, 0x10, ex::symbol(1))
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

inline std::vector<Example> all_examples() {
    return {
        {"demo", "a function with a stack frame, a call, a gp-relative load and a loop; data; reserved space",
         demo_object()},
    };
}

}  // namespace tandrel::examples
