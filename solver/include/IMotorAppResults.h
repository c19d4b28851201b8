// Results record that the host hands to the 2-D motor-application queries:
// the host creates and frees it, with its tables already made with enough
// value columns; Planix fills the slots below in this order and touches
// nothing else. Field records appended to the two chains belong to the
// record (linked through their next link).
#pragma once

class fem_Table_Multicol;

namespace KOR {

class FieldQuantityValue;

struct IMotorAppResults {
    // A chain of field records: first, last and their number.
    struct FieldChain {
        FieldQuantityValue* first = nullptr;
        FieldQuantityValue* last = nullptr;
        int count = 0;
    };

    FieldQuantityValue* temperature = nullptr; // "Temp" of a coupled thermal problem
    fem_Table_Multicol* torque = nullptr;      // "time" / "Torque", one row per sample
    fem_Table_Multicol* back_emf = nullptr;    // "time" / 3 x "EMF", samples - 1 rows
    void* host_slot_3 = nullptr;               // the host's
    fem_Table_Multicol* current = nullptr;     // "time" / 3 x "Current"
    fem_Table_Multicol* ohmic_loss = nullptr;  // "time" / "Total_OhmLoss"
    fem_Table_Multicol* core_loss = nullptr;   // "time" / "Total_Core_Loss"
    void* host_slot_7 = nullptr;               // the host's
    FieldChain vector_potential;               // "A_Field" per sample
    FieldChain flux_density;                   // "Mag_B" per sample
    double current_amplitude = 0.0;            // factor passed to the current evaluation
    double current_setting = 0.0;              // second setting of the current evaluation
};

} // namespace KOR
