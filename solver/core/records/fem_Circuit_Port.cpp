// Circuit port: owned name and panel-id arrays, the range-checked id
// setters and the release of the parameter chain.
#include "fem_Circuit_Port.h"

#include "fem_PortParam.h"

#include "detail/record_text.h"
#include "yExceptionLib.h"

#include <algorithm>

namespace {

constexpr int kRangeErrorType = 3;
constexpr int kRangeErrorCode = 1050031;
constexpr const char* kRangeErrorText = "Array exceed the range.\n";

int* copy_ids(const int* ids, int n)
{
    if (ids == nullptr)
        return nullptr;
    int* copy = new int[std::max(n, 0)]();
    std::copy(ids, ids + std::max(n, 0), copy);
    return copy;
}

} // namespace

fem_Circuit_Port::fem_Circuit_Port()
    : param_list(nullptr), port_aux(0), count_0(0), count_1(0), next(nullptr), name(nullptr),
      pid_0(nullptr), pid_1(nullptr), did_0(-1), did_1(-1)
{
}

fem_Circuit_Port::fem_Circuit_Port(const fem_Circuit_Port& other)
    : name(nullptr), pid_0(nullptr), pid_1(nullptr)
{
    copy_members(other);
}

fem_Circuit_Port& fem_Circuit_Port::operator=(const fem_Circuit_Port& other)
{
    if (this != &other)
        copy_members(other);
    return *this;
}

fem_Circuit_Port::~fem_Circuit_Port()
{
    delete[] name;
    delete[] pid_0;
    delete[] pid_1;
}

// Every member as it stands, except that the name and the id arrays are
// copied into buffers of this port's own (shared ones were released twice).
void fem_Circuit_Port::copy_members(const fem_Circuit_Port& other)
{
    char* const name_copy =
        other.name != nullptr ? corvex_detail::zero_filled_copy(other.name) : nullptr;
    int* const pid_0_copy = copy_ids(other.pid_0, other.allocated_0);
    int* const pid_1_copy = copy_ids(other.pid_1, other.allocated_1);
    delete[] name;
    delete[] pid_0;
    delete[] pid_1;
    param_list = other.param_list;
    port_aux = other.port_aux;
    count_0 = other.count_0;
    count_1 = other.count_1;
    next = other.next;
    name = name_copy;
    pid_0 = pid_0_copy;
    pid_1 = pid_1_copy;
    did_0 = other.did_0;
    did_1 = other.did_1;
    allocated_0 = other.allocated_0;
    allocated_1 = other.allocated_1;
}

void fem_Circuit_Port::init_pid()
{
    const int n0 = std::max(count_0, 0);
    const int n1 = std::max(count_1, 0);
    int* const new_0 = new int[n0]();
    int* const new_1 = new int[n1]();
    delete[] pid_0;
    delete[] pid_1;
    pid_0 = new_0;
    pid_1 = new_1;
    allocated_0 = n0;
    allocated_1 = n1;
}

// The index must lie below the count and inside the array init_pid made.
void fem_Circuit_Port::set_pid(int* pid, int count, int allocated, int i, int id)
{
    if (i < 0 || i >= count || i >= allocated || pid == nullptr)
        throw yExceptionLib(kRangeErrorType, kRangeErrorCode, "%s", kRangeErrorText);
    pid[i] = id;
}

void fem_Circuit_Port::set_pid_0(int i, int id)
{
    set_pid(pid_0, count_0, allocated_0, i, id);
}

void fem_Circuit_Port::set_pid_1(int i, int id)
{
    set_pid(pid_1, count_1, allocated_1, i, id);
}

void fem_Circuit_Port::set_name(const char* text)
{
    corvex_detail::replace_text(name, text);
}

void fem_Circuit_Port::delete_param_list()
{
    fem_PortParam* record = param_list;
    while (record != nullptr) {
        fem_PortParam* const following = record->next;
        delete[] record->name;
        delete[] record->pid_0;
        delete[] record->pid_1;
        delete record;
        record = following;
    }
    param_list = nullptr;
}
