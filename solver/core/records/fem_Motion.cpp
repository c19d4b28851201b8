// Motion record: start values and copies that own their velocity array.
#include "fem_Motion.h"

#include <algorithm>

namespace {
// Gives a motion record its start values and deep copies, with velocity either null or an owned
// array of three doubles. Both copy operations go through copy_members, which frees the old array
// before it takes the new one, so velocity must be null or owned before that call. The destructor
// frees the same array.
constexpr int kVelocityComponents = 3;
} // namespace

fem_Motion::fem_Motion()
    : kind(0), y_top(0.0), object_height(0.0), initial_position(0.0), y_bottom(0.0), x_left1(0.0),
      x_right1(0.0), x_left2(0.0), x_right2(0.0), velocity(nullptr), anglevelocity(0.0),
      rotation_flag(false), translation_flag(false), levitation_flag(false),
      force_flag(false), origin{0.0, 0.0, 0.0}, direction_vector{0.0, 0.0, 0.0},
      step_delta_value(0.0), remesh_flag(false)
{
}

// velocity starts as null because copy_members runs delete[] on it, and an unset pointer must not
// reach that line.
fem_Motion::fem_Motion(const fem_Motion& other) : velocity(nullptr)
{
    copy_members(other);
}

fem_Motion& fem_Motion::operator=(const fem_Motion& other)
{
    // Skipping self-assignment also keeps std::copy from getting an output range that begins
    // inside its input.
    if (this != &other)
        copy_members(other);
    return *this;
}

fem_Motion::~fem_Motion()
{
    delete[] velocity;
}

// Every member as it stands, except that velocity becomes a copy of the
// three components (a shared array was released twice).
void fem_Motion::copy_members(const fem_Motion& other)
{
    // The array is allocated before a member changes, so a failed allocation here leaves the
    // record as it was.
    double* velocity_copy = nullptr;
    if (other.velocity != nullptr) {
        velocity_copy = new double[kVelocityComponents];
        std::copy(other.velocity, other.velocity + kVelocityComponents, velocity_copy);
    }
    kind = other.kind;
    y_top = other.y_top;
    object_height = other.object_height;
    initial_position = other.initial_position;
    y_bottom = other.y_bottom;
    x_left1 = other.x_left1;
    x_right1 = other.x_right1;
    x_left2 = other.x_left2;
    x_right2 = other.x_right2;
    item_list = other.item_list;
    delete[] velocity;
    velocity = velocity_copy;
    anglevelocity = other.anglevelocity;
    rotation_flag = other.rotation_flag;
    translation_flag = other.translation_flag;
    levitation_flag = other.levitation_flag;
    force_flag = other.force_flag;
    std::copy(other.origin, other.origin + 3, origin);
    std::copy(other.direction_vector, other.direction_vector + 3, direction_vector);
    step_delta_value = other.step_delta_value;
    remesh_flag = other.remesh_flag;
}

// Reads three doubles from each pointer, so neither may be null. It clears force_flag but leaves
// levitation_flag, velocity and the geometry values alone.
void fem_Motion::set_Motion(int kind_, bool rotation, bool translation, const double* origin_,
                            const double* direction_, double step)
{
    kind = kind_;
    rotation_flag = rotation;
    translation_flag = translation;
    std::copy(origin_, origin_ + 3, origin);
    std::copy(direction_, direction_ + 3, direction_vector);
    step_delta_value = step;
    force_flag = false;
}
