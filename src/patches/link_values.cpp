/*
 * Works out what a patch expression is worth before addresses are known: a constant plus terms
 * that each stand for a symbol or a section address, or one 16-bit half of such a sum. evaluate
 * runs through the nodes with a stack of values and hands each operator to apply, which merges
 * sums term by term. place_terms rewrites placed symbols as section base plus offset, which lets
 * terms cancel and a difference become constant. Arithmetic wraps at 32 bits, and a value that
 * cannot be expressed comes back as a failed Evaluation with its reason. put_expression separately
 * turns the same tree into text.
 */
#include "patches/link_values.hpp"

#include <cstdio>

#include "support/console.hpp"

namespace tandrel {

namespace {

constexpr uint32_t none = UINT32_MAX;

// Keeps one entry per distinct term and none with factor zero, because constant_of takes an empty
// list to mean a constant. Factors wrap, so UINT32_MAX serves as -1: a term held once and added
// with that factor reaches 0 and is erased.
void add_term(Sum& sum, Term term, uint32_t factor) {
    if (factor == 0) return;
    for (size_t i = 0; i < sum.terms.size(); ++i) {
        if (sum.terms[i].term == term) {
            sum.terms[i].factor += factor;
            if (sum.terms[i].factor == 0) sum.terms.erase(i);
            return;
        }
    }
    sum.terms.push_back({term, factor});
}

// left + factor * right
Sum combine(const Sum& left, const Sum& right, uint32_t factor) {
    Sum sum = left;
    for (const ScaledTerm& t : right.terms) add_term(sum, t.term, t.factor * factor);
    sum.constant += right.constant * factor;
    return sum;
}

// A value that is a constant once the object's own placements are used.
bool constant_of(const SymbolTable& symbols, const LinkValue& value, uint32_t& constant) {
    // Works on a copy, so the caller's value keeps its symbol terms. With two symbols of one
    // section placed at 0x30 and 0x10, their difference becomes base - base + 0x20, the base
    // cancels, and the constant is 0x20. On false, `constant` is left untouched.
    if (value.shape != ValueShape::Sum) return false;
    Sum sum = value.sum;
    place_terms(symbols, sum);
    if (!sum.terms.empty()) return false;
    constant = sum.constant;
    return true;
}

LinkValue constant_value(uint32_t constant) {
    LinkValue value;
    value.sum.constant = constant;
    return value;
}

bool is_negative(uint32_t value) { return (value & 0x80000000u) != 0; }

// Leaves `ok` at its default; evaluate and apply set it themselves when they succeed.
Evaluation failed(std::string why) {
    Evaluation evaluation;
    evaluation.why = std::move(why);
    return evaluation;
}

// left OP right, or why it cannot be worked out without addresses.
Evaluation apply(const SymbolTable& symbols, LinkOp op, const LinkValue& left, const LinkValue& right) {
    Evaluation result;
    result.ok = true;
    uint32_t a = 0;
    uint32_t b = 0;
    const bool left_constant = constant_of(symbols, left, a);
    const bool right_constant = constant_of(symbols, right, b);
    switch (op) {
        case LinkOp::Add:
        case LinkOp::Sub: {
            const uint32_t sign = op == LinkOp::Add ? 1 : UINT32_MAX;
            if (left.shape == ValueShape::Sum && right.shape == ValueShape::Sum) {
                result.value.sum = combine(left.sum, right.sum, sign);
                // Counted after merging, so terms that cancel do not use up the limit.
                if (result.value.sum.terms.size() > most_terms) return failed("it adds up too many addresses");
            } else if (left.shape != ValueShape::Sum && right_constant) {
                // The constant is kept outside the halved sum because a carry would change the
                // result: (0x1FFFF & 0xFFFF) + 1 is 0x10000, while the low half of 0x20000 is 0.
                result.value = left;
                result.value.added += b * sign;
            } else if (right.shape != ValueShape::Sum && left_constant && op == LinkOp::Add) {
                // Add only: a constant minus a half would need the half negated, which `added`
                // cannot express.
                result.value = right;
                result.value.added += a;
            } else {
                return failed("it combines half an address with another address");
            }
            return result;
        }
        case LinkOp::Div:
            if (!left_constant || !right_constant) return failed("it divides an address");
            if (b == 0) return failed("it divides by zero");
            // Signed and unsigned division agree on these; the format does not say which it means.
            if (is_negative(a) || is_negative(b)) return failed("it divides a negative number");
            result.value = constant_value(a / b);
            return result;
        case LinkOp::And:
            if (left_constant && right_constant) {
                result.value = constant_value(a & b);
                return result;
            }
            // The mask may stand on either side. The half is only recorded here, with the whole
            // sum kept, since the sum still depends on an address.
            if ((left_constant && a == 0xFFFF && right.shape == ValueShape::Sum) ||
                (right_constant && b == 0xFFFF && left.shape == ValueShape::Sum)) {
                result.value.shape = ValueShape::Low;
                result.value.sum = left_constant ? right.sum : left.sum;
                return result;
            }
            return failed("it masks an address with something other than $FFFF");
        case LinkOp::Shr:
            if (left_constant && right_constant) {
                // Shifting a 32-bit value by 32 or more is undefined in C++, so those counts give
                // 0 explicitly.
                result.value = constant_value(b >= 32 ? 0 : a >> b);
                return result;
            }
            // Unlike the mask, the count must be the right operand, as a shift cannot be swapped.
            if (right_constant && b == 16 && left.shape == ValueShape::Sum) {
                result.value.shape = ValueShape::High;
                result.value.sum = left.sum;
                return result;
            }
            return failed("it shifts an address by something other than 16");
        default:
            return failed("unknown operator");
    }
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "$%X", value);
    return text;
}

std::string section_text(const LinkObject& object, uint32_t number) {
    for (const LinkSection& section : object.sections)
        if (section.number == number && section.named && !section.name.empty()) return shown(section.name);
    return std::to_string(number);
}

const char* operator_text(LinkOp op) {
    switch (op) {
        case LinkOp::Add: return " + ";
        case LinkOp::Sub: return " - ";
        case LinkOp::Div: return " / ";
        case LinkOp::And: return " & ";
        case LinkOp::Shr: return " >> ";
        default: return " ? ";
    }
}

// The node after the whole subtree that starts at `node`.
uint32_t subtree_end(const LinkObject& object, uint32_t node) {
    // Counts the nodes still owed: an operator fills one place and opens two, a leaf fills one.
    // For Add, Const, Const the count goes 1, 2, 1, 0, and the result is node + 3. Nothing else
    // bounds the walk, so `node` must start a whole subtree.
    uint64_t open = 1;
    while (open > 0) open += is_binary(object.exprs[node++].op) ? 1 : -1;
    return node;
}

// Bounded depth: a deeper tree shows as "...".
void put_expression(const LinkObject& object, uint32_t node, int depth, std::string& out) {
    const LinkExpr& e = object.exprs[node];
    switch (e.op) {
        case LinkOp::Const: out += hex(e.value); return;
        case LinkOp::Symbol: {
            for (const LinkSymbol& symbol : object.symbols) {
                if (symbol.kind != LinkSymbolKind::Local && symbol.id == e.value) {
                    out += shown(symbol.name);
                    return;
                }
            }
            out += "symbol " + std::to_string(e.value);
            return;
        }
        case LinkOp::SectBase: out += "sectbase(" + section_text(object, e.value) + ")"; return;
        case LinkOp::SectStart: out += "sectstart(" + section_text(object, e.value) + ")"; return;
        case LinkOp::SectEnd: out += "sectend(" + section_text(object, e.value) + ")"; return;
        default: break;
    }
    // Leaves have returned by now, so the limits cut operators only. Depth alone would still let
    // 64 leaves through, hence the check on the length as well.
    if (depth >= 6 || out.size() > 200) {
        out += "(...)";
        return;
    }
    // The right operand is stored first, straight after its operator, so the left one is found by
    // skipping it. Sub, Const 3, Const 10 prints as ($A - $3).
    const uint32_t right = node + 1;
    out += '(';
    put_expression(object, subtree_end(object, right), depth + 1, out);
    out += operator_text(e.op);
    put_expression(object, right, depth + 1, out);
    out += ')';
}

}  // namespace

void place_terms(const SymbolTable& symbols, Sum& sum) {
    // The terms are rebuilt from a copy through add_term, so symbols placed in the same section
    // merge into one base term.
    const Terms terms = sum.terms;
    sum.terms.count = 0;
    for (const ScaledTerm& t : terms) {
        const SymbolSite* place = t.term.kind == TermKind::Symbol ? &symbols.places[t.term.index] : nullptr;
        if (place != nullptr && place->placed()) {
            add_term(sum, Term{TermKind::SectBase, place->section}, t.factor);
            sum.constant += place->offset * t.factor;
        } else {
            add_term(sum, t.term, t.factor);
        }
    }
}

Evaluation evaluate(const LinkObject& object, const SymbolTable& symbols, const LinkPatch& patch,
                    std::vector<LinkValue>& stack) {
    // From the last node back, the operands of a node are worked out before
    // the node is reached: its left-hand operand first, then its right-hand
    // one on top. The stack holds a value per operator that the node
    // reached nests in, plus one.
    stack.clear();
    // The test comes before the decrement, so a root of 0 ends the loop without wrapping. For Sub,
    // Const 3, Const 10 the stack gets 10, then 3, and Sub replaces both with 7.
    for (uint32_t node = patch.end; node-- > patch.root;) {
        const LinkExpr& e = object.exprs[node];
        LinkValue value;
        switch (e.op) {
            case LinkOp::Const: value = constant_value(e.value); break;
            case LinkOp::Symbol: {
                const uint32_t symbol = symbols.symbol_with_id(e.value);
                if (symbol == none) return failed("symbol id " + std::to_string(e.value) + " is not defined");
                value.sum.terms.push_back({Term{TermKind::Symbol, symbol}, 1});
                break;
            }
            case LinkOp::SectBase:
            case LinkOp::SectStart:
            case LinkOp::SectEnd: {
                const uint32_t section = symbols.section_numbered(e.value);
                if (section == none) return failed("section " + std::to_string(e.value) + " does not exist");
                // The kind is part of the term, so the end minus the start of one section stays
                // two terms and does not become a constant.
                const TermKind kind = e.op == LinkOp::SectBase    ? TermKind::SectBase
                                      : e.op == LinkOp::SectStart ? TermKind::SectStart
                                                                  : TermKind::SectEnd;
                value.sum.terms.push_back({Term{kind, section}, 1});
                break;
            }
            default: {
                if (stack.size() < 2) return failed("an operator lacks an operand");
                // apply receives references into the stack, so the operands may be popped only
                // after it returns.
                Evaluation step = apply(symbols, e.op, stack[stack.size() - 2], stack.back());
                if (!step.ok) return step;
                stack.pop_back();
                stack.pop_back();
                value = step.value;
            }
        }
        stack.push_back(value);
    }
    // An empty node range leaves no value, and operands that no operator took leave more than one.
    if (stack.size() != 1) return failed("an expression is not whole");
    Evaluation result;
    result.ok = true;
    result.value = stack.back();
    return result;
}

std::string expression_text(const LinkObject& object, const LinkPatch& patch) {
    std::string text;
    put_expression(object, patch.root, 0, text);
    return text;
}

}  // namespace tandrel
