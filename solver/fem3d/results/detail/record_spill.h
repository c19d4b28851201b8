// Finished solution records of a long sweep held out of memory while the
// later positions solve: a parked record's all-zero side arrays are
// released for good, its other arrays are written to an unnamed scratch
// file and released, and restore reads them back into new arrays. The
// solution and nodal arrays always come back (zeros included); a released
// side array stays null, which every reader takes as zeros.
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

class Fem3d_Mesh;
class fem3d_Solution;

namespace voluna::detail {

class RecordSpill {
public:
    // The array lengths of records allocated on mesh for problem type t;
    // only the real static problem (t = 2) parks, any other keeps its
    // records as they are.
    RecordSpill(const Fem3d_Mesh& mesh, int t);
    RecordSpill(const RecordSpill&) = delete;
    RecordSpill& operator=(const RecordSpill&) = delete;
    // Restores what restore() has not; a failure is printed, not thrown.
    ~RecordSpill();

    // Parks one finished record that no mesh list points into; with
    // keep_auxiliary its edge_aux array stays as it is (the first record's
    // holds an imposed field). A record whose arrays cannot be written stays
    // whole in memory.
    void park(fem3d_Solution& record, bool keep_auxiliary = false);
    // Every parked record whole again; yException3D (10, 5) when the
    // scratch file cannot be read back.
    void restore();

private:
    struct Parked {
        double** slot;
        long offset;
        int n;
    };
    using File = std::unique_ptr<FILE, int (*)(FILE*)>;

    bool open_file();
    bool write_array(const double* values, int n, long& offset);

    int point_values_ = 0;
    int edge_values_ = 0;
    long end_ = 0; // the scratch file's written length, in bytes
    bool enabled_ = false;
    File file_{nullptr, &std::fclose};
    std::vector<Parked> parked_;
};

} // namespace voluna::detail
