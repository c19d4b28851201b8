// Compiled source expressions: one scalar slot and three vector-component
// slots, compiled against a symbol table that the caller filled, through the
// shared expression engine.
#pragma once

#include "KORSourceData.h"

#include <memory>
#include <string>

namespace sorvix::detail {

using SymbolTable = exprtk::symbol_table<double>;
using CompiledPtr = std::unique_ptr<CompiledSourceExpressions, CompiledSourceExpressionsDeleter>;

inline constexpr int kScalarSlot = 0; // slots 1..3 are vector components 0..2
inline constexpr int kSlotCount = 4;

// Compiles the non-empty texts against table (kept by the result, so that
// later recompiles use the same variables). Null, with error set, when a
// text does not compile.
CompiledPtr compile_source_expressions(const std::string (&texts)[kSlotCount], SymbolTable& table,
                                       std::string& error);

// Recompiles one slot against the kept table; an empty text empties the slot.
// On failure the slot is emptied and error set.
bool recompile_slot(CompiledSourceExpressions& compiled, int slot, const std::string& text,
                    std::string& error);

bool has_slot(const CompiledSourceExpressions& compiled, int slot);
double evaluate_slot(const CompiledSourceExpressions& compiled, int slot);

} // namespace sorvix::detail
