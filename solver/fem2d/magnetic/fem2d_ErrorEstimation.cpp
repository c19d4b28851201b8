// Construction, copy and release of the error estimator's owned buffers.
#include "fem2d_ErrorEstimation.h"

#include "detail/element_matrix_buffer.h"

#include <cstring>
#include <memory>

namespace {

std::unique_ptr<char[]> copy_text(const char* text)
{
    // A null name stays null, so an unset file name is copied as unset and strlen never sees a
    // null pointer.
    if (text == nullptr)
        return nullptr;
    // The terminator is counted: "ab" gives n = 3, and memcpy carries the closing zero along.
    const std::size_t n = std::strlen(text) + 1;
    auto copy = std::make_unique<char[]>(n);
    std::memcpy(copy.get(), text, n);
    return copy;
}

}  // namespace

fem2d_ErrorEstimation::fem2d_ErrorEstimation(const char* base_name_, int kind_)
    : fem2d_ErrorEstimation(base_name_, kind_, 1)
{
}

fem2d_ErrorEstimation::fem2d_ErrorEstimation(const char* base_name_, int kind_, int num_steps_)
    : kind(kind_), num_steps(num_steps_), base_name(base_name_)
{
    elm_mtx_allocation();
}

fem2d_ErrorEstimation& fem2d_ErrorEstimation::operator=(const fem2d_ErrorEstimation& other)
{
    if (this == &other)
        return *this;
    // Both copies are made before anything is released: if the second throws, this object still
    // holds its old buffers and the unique_ptr frees the new name.
    auto name = copy_text(other.file_name);
    double** const buffer = planix_detail::copy_element_matrix(other.elm_mtx);
    delete[] file_name;
    elm_mtx_delete();
    sys = other.sys;
    mesh = other.mesh;
    kind = other.kind;
    num_steps = other.num_steps;
    base_name = other.base_name;
    // Ownership passes to the raw pointer here; the array form of make_unique matches the delete[]
    // in the destructor.
    file_name = name.release();
    file = other.file;
    part = other.part;
    cmplx = other.cmplx;
    elm_mtx = buffer;
    return *this;
}

fem2d_ErrorEstimation::~fem2d_ErrorEstimation()
{
    delete[] file_name;
    elm_mtx_delete();
}

void fem2d_ErrorEstimation::elm_mtx_allocation()
{
    // Allocating first means a throw leaves the current buffer in place.
    double** const buffer = planix_detail::allocate_element_matrix();
    elm_mtx_delete();
    elm_mtx = buffer;
}

void fem2d_ErrorEstimation::elm_mtx_delete()
{
    planix_detail::free_element_matrix(elm_mtx);
}
