// Circuit element: construction over the Sorvix record and the pole
// membership by model dimension.
#include "fem_Circuit.h"

#include <cstdio>
#include <utility>

namespace {
constexpr const char* kInfoHeader = " Circuit[%d]:\n";
constexpr const char* kInfoBody = "to add other terms \n";
} // namespace

fem_Circuit::fem_Circuit() : next(nullptr), circuit_aux(0), circuit_id(-1) {}

fem_Circuit::fem_Circuit(int dimension_) : next(nullptr), circuit_aux(0), circuit_id(-1)
{
    dimension = dimension_;
}

fem_Circuit::fem_Circuit(const fem_Circuit& other)
    : KORCircuitData(other), next(other.next), circuit_aux(other.circuit_aux),
      circuit_id(other.circuit_id)
{
}

fem_Circuit::fem_Circuit(fem_Circuit&& other) noexcept
    : KORCircuitData(std::move(other)), next(other.next), circuit_aux(other.circuit_aux),
      circuit_id(other.circuit_id)
{
}

fem_Circuit& fem_Circuit::operator=(const fem_Circuit& other)
{
    KORCircuitData::operator=(other);
    next = other.next;
    circuit_aux = other.circuit_aux;
    circuit_id = other.circuit_id;
    return *this;
}

fem_Circuit& fem_Circuit::operator=(fem_Circuit&& other) noexcept
{
    KORCircuitData::operator=(std::move(other));
    next = other.next;
    circuit_aux = other.circuit_aux;
    circuit_id = other.circuit_id;
    return *this;
}

fem_Circuit::~fem_Circuit() = default;

int fem_Circuit::is_domain_id(int id_) const
{
    if (dimension == 2) {
        if (is_circuit_face_pos_id(id_))
            return 1;
        if (is_circuit_face_neg_id(id_))
            return -1;
        return 0;
    }
    if (dimension == 3)
        return is_circuit_domain_id(id_) ? 1 : 0;
    return 0;
}

void fem_Circuit::info() const
{
    std::printf(kInfoHeader, circuit_id);
    std::printf("%s", kInfoBody);
}
