// Compiled source expressions on the shared expression engine. The compiled
// slots keep a handle on the caller's symbol table, whose variables stay
// owned by the caller.
#include "detail/sorvix_expression.h"

#include "expression_engine.h"

namespace sorvix::detail {

namespace {

namespace engine = ombrelix::expression;

} // namespace

// Owns one expression object per slot and a handle on the symbol table. An expression object
// exists for every slot, and present tells which of them hold a compiled text.
struct CompiledSourceExpressions {
    explicit CompiledSourceExpressions(const SymbolTable& caller_table)
        : table(engine::share_symbol_table(caller_table))
    {
        for (engine::Expression*& slot : slots)
            slot = engine::make_expression();
    }
    // The raw pointers are freed in the destructor, so a copy would free them twice.
    CompiledSourceExpressions(const CompiledSourceExpressions&) = delete;
    CompiledSourceExpressions& operator=(const CompiledSourceExpressions&) = delete;
    ~CompiledSourceExpressions()
    {
        // The expressions are destroyed before the table handle they were compiled against.
        for (engine::Expression* slot : slots)
            engine::destroy(slot);
        engine::destroy(table);
    }

    SymbolTable* table;
    engine::Expression* slots[kSlotCount];
    bool present[kSlotCount] = {false, false, false, false};
};

// Defined here because deleting needs the complete type, which this source file defines.
void CompiledSourceExpressionsDeleter::operator()(CompiledSourceExpressions* compiled) const
{
    delete compiled;
}

namespace {

bool compile_one(const std::string& text, SymbolTable& table, engine::Expression& expression,
                 std::string& error)
{
    // Binds the expression to the table before compiling, so that the names in the text can be
    // resolved.
    engine::reset(expression, &table);
    std::string diagnostic;
    if (engine::compile(text, expression, &diagnostic))
        return true;
    error = "source expression \"" + text + "\": ";
    error += diagnostic.empty() ? std::string("does not compile") : diagnostic;
    return false;
}

} // namespace

CompiledPtr compile_source_expressions(const std::string (&texts)[kSlotCount], SymbolTable& table,
                                       std::string& error)
{
    // Owned from the start, so the early return on a failed text releases the table handle and all
    // slots.
    CompiledPtr compiled(new CompiledSourceExpressions(table));
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // An empty text is not an error; its slot stays absent and has_slot tells callers to use
        // their stored value.
        if (texts[slot].empty())
            continue;
        if (!compile_one(texts[slot], *compiled->table, *compiled->slots[slot], error))
            return nullptr;
        compiled->present[slot] = true;
    }
    return compiled;
}

bool recompile_slot(CompiledSourceExpressions& compiled, int slot, const std::string& text,
                    std::string& error)
{
    // Cleared first, so an empty or failing text leaves the slot absent and the old expression is
    // no longer used. Other slots are not touched.
    compiled.present[slot] = false;
    if (text.empty())
        return true;
    if (!compile_one(text, *compiled.table, *compiled.slots[slot], error))
        return false;
    compiled.present[slot] = true;
    return true;
}

bool has_slot(const CompiledSourceExpressions& compiled, int slot)
{
    return compiled.present[slot];
}

// Call only for a slot that has_slot reports as present. The result follows the current values of
// the caller's variables.
double evaluate_slot(const CompiledSourceExpressions& compiled, int slot)
{
    return engine::evaluate(*compiled.slots[slot]);
}

} // namespace sorvix::detail
