#include "format/operands.hpp"

#include <array>
#include <string_view>
#include <vector>

#include "format/names.hpp"

namespace tandrel {

namespace {

void write_leaf(Program& program, Writer& out, ExprKind kind, uint32_t value) {
    switch (kind) {
        case ExprKind::Const:
            out.put('$');
            out.put_hex(value, 1);
            return;
        case ExprKind::SectBase: {
            // Naming a section the file lacks makes it (code sections that
            // do so are listed by one thread).
            const Section* section = find_section(program, value);
            out.put("sectbase(");
            out.put(section != nullptr ? section->name : find_or_add_section(program, value).name);
            out.put(')');
            return;
        }
        case ExprKind::SymRef: {
            const Symbol* symbol = find_symbol_by_id(program, value);
            if (symbol != nullptr) {
                put_name(out, program, *symbol);
            } else {
                out.put("(null)");
            }
            return;
        }
        case ExprKind::Add: return;  // not a leaf
    }
}

}  // namespace

void format_expr(Program& program, Writer& out, const Patch& patch) {
    if (patch.shape == made_label_shape) {
        put_made_name(out, program.section_list[patch.narrow]->name, patch.value);
        return;
    }
    if (is_leaf_shape(patch.shape)) {
        write_leaf(program, out, ExprKind(patch.shape), patch.value);
        return;
    }
    const PatchTree tree = tree_of(program, patch);
    if (tree.arena == nullptr) {
        // A sum of two leaves kept in the patch: left first.
        const ExprRef left = expr_left(tree, tree.root);
        const ExprRef right = expr_right(tree, tree.root);
        write_leaf(program, out, expr_kind(tree, left), expr_value(tree, left));
        out.put('+');
        write_leaf(program, out, expr_kind(tree, right), expr_value(tree, right));
        return;
    }
    // In-order walk with an explicit stack: trees from a file may nest
    // arbitrarily deep. `plus` entries stand for the "+" between two operands.
    // (Code sections are listed by two threads: the stack is the walk's own.)
    constexpr ExprRef plus = UINT32_MAX;
    std::vector<ExprRef> pending(1, tree.root);
    while (!pending.empty()) {
        const ExprRef e = pending.back();
        pending.pop_back();
        if (e == plus) {
            out.put('+');
        } else if (expr_kind(tree, e) == ExprKind::Add) {
            pending.push_back(expr_right(tree, e));
            pending.push_back(plus);
            pending.push_back(expr_left(tree, e));
        } else {
            write_leaf(program, out, expr_kind(tree, e), expr_value(tree, e));
        }
    }
}

char* put_field_value(char* at, Field field, uint32_t word) {
    const InstrFields f = split_word(word);
    switch (field) {
        case Field::None: return at;
        case Field::Imm: return at + Writer::format_dec(at, f.imm());
        case Field::Uimm:
            *at = '$';
            return at + 1 + Writer::format_hex(at + 1, f.uimm(), 4);
        case Field::Target:
            *at = '$';
            return at + 1 + Writer::format_hex(at + 1, f.target() * 4, 7);
    }
    return at;
}

char* put_displacement(char* at, int32_t displacement) {
    // "*+8" or "*-8": the "-" of a negative one goes over the "+".
    *at++ = '*';
    *at = '+';
    at += displacement >= 0 ? 1 : 0;
    return at + Writer::format_dec(at, displacement);
}

namespace {

// What a patch's form writes around its expression.
struct FormText {
    PackedText before;
    PackedText after;
};
constexpr std::array<FormText, 4> form_texts{{
    {"", ""},         // Plain
    {"_lo(", ")"},    // Lo
    {"_hi(", ")"},    // Hi
    {"", "\t;"},      // GpRel
}};

}  // namespace

void format_operand(Program& program, Writer& out, const Patch& patch, std::span<const PackedText> made_prefixes) {
    const FormText& form = form_texts[static_cast<size_t>(patch.form)];
    if (patch.shape == made_label_shape) {
        // Most operands of code name a made label: written in one go, from
        // the kept prefix where there is one.
        const PackedText* prefix = kept_made_prefix(made_prefixes, patch.narrow);
        const std::string_view section_name =
            prefix != nullptr ? std::string_view{} : std::string_view{program.section_list[patch.narrow]->name};
        char* at = out.room(made_name_room(section_name) + 16);
        at = Writer::put_packed_at(at, form.before);
        at = prefix != nullptr ? put_made_name_at(at, *prefix, patch.value)
                               : put_made_name_at(at, section_name, patch.value);
        out.advance_to(Writer::put_packed_at(at, form.after));
        return;
    }
    out.put(form.before.view());
    format_expr(program, out, patch);
    out.put(form.after.view());
}

void print_raw_word(Writer& out, uint32_t word) {
    out.put("DW\t$");
    out.put_hex(word, 8);
}

}  // namespace tandrel
