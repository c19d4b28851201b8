// Rigid motion of the model: rotation, translation or levitation, with its
// origin, direction and step, and the levitation geometry. The solver
// libraries derive their motion records from it and read members directly,
// so the member order is fixed. The direction and step are stored as
// direction_vector and step_delta_value (operations take their names).
// velocity (three doubles, new[]) and item_list are owned; a copy gets its
// own velocity array holding the same values.
#pragma once

#include <cstdint>
#include <vector>

class fem_Motion {
public:
    int kind;
    double y_top;
    double object_height;
    double initial_position;
    double y_bottom;
    double x_left1;
    double x_right1;
    double x_left2;
    double x_right2;
    std::vector<std::uintptr_t> item_list; // copied with the record; not read here
    double* velocity;                      // three components (new[]), owned
    double anglevelocity;
    bool rotation_flag;
    bool translation_flag;
    bool levitation_flag;
    bool force_flag;
    double origin[3];
    double direction_vector[3];
    double step_delta_value;
    bool remesh_flag;

    fem_Motion();
    fem_Motion(const fem_Motion& other);
    fem_Motion& operator=(const fem_Motion& other);
    ~fem_Motion();

    // Sets kind, the rotation and translation flags, origin and direction
    // (three values each, copied) and the step; clears force_flag.
    void set_Motion(int kind_, bool rotation, bool translation, const double* origin_,
                    const double* direction_, double step);
    void set_rotation() { rotation_flag = true; }
    void set_translation() { translation_flag = true; }
    void set_levitation() { levitation_flag = true; }
    bool is_rotation() const { return rotation_flag; }
    bool is_translation() const { return translation_flag; }
    bool is_levitation() const { return levitation_flag; }
    bool force_computation() const { return force_flag; }
    bool remesh() const { return remesh_flag; }
    void set_remesh(bool on) { remesh_flag = on; }
    // origin[i] / direction[i]; the index is not checked.
    double origine(int i) const { return origin[i]; }
    double direction(int i) const { return direction_vector[i]; }
    void set_step_delta(double step) { step_delta_value = step; }
    double step_delta() const { return step_delta_value; }

private:
    void copy_members(const fem_Motion& other);
};
