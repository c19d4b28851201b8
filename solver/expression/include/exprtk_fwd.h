// Forward declarations of the expression library's class templates, so that
// headers can hold pointers to them without the heavy library header. Only
// solver/expression/expression_engine.cpp includes the library itself.
#pragma once

namespace exprtk {
template <typename T> class expression;
template <typename T> class parser;
template <typename T> class symbol_table;
} // namespace exprtk
