// The scratch file holds the parked arrays back to back, each written once;
// the entries remember where. Lengths are those the static problem's
// allocation gives: values per point times the point-id span, the edge-id
// span for every edge array.
#include "results/detail/record_spill.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Edge.h"
#include "fem3d_EdgeList.h"
#include "fem3d_Point.h"
#include "fem3d_PointList.h"
#include "fem3d_Solution.h"
#include "yException3D.h"

#include "detail/error_codes.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace {

constexpr int kStaticMagnetic = 2;
constexpr const char* kReadBackFailed =
    "Reading the parked solution records back failed: %d of %d arrays are lost (set to zero)";

// Largest id + 1 over a list, at least its count.
template <class Entity> int record_spill_id_span(const Entity* head, int count)
{
    // Ids may have gaps: three entities with ids 0, 1 and 7 give a span of 8, the length an array
    // indexed by id needs.
    int span = count;
    for (const Entity* e = head; e != nullptr; e = e->next)
        span = std::max(span, e->id + 1);
    return span;
}

// The slot is the address of the record's own pointer, so a parked record must neither move nor be
// destroyed before restore has run.
struct SpillSlot {
    double** slot;
    int n;
    bool kept_when_zero; // read by every consumer without a null check
};

bool all_zero(const double* values, int n)
{
    // Negative zero counts as zero; a NaN does not, so an array holding one is written to the
    // file.
    return std::all_of(values, values + n, [](double v) { return v == 0.0; });
}

} // namespace

namespace voluna::detail {

RecordSpill::RecordSpill(const Fem3d_Mesh& mesh, int t)
    : enabled_(t == kStaticMagnetic && mesh.points != nullptr)
{
    if (!enabled_)
        return;
    const fem3d_PointList& points = *mesh.points;
    // The first point's n_dof stands for all points; an empty list counts as one value per point.
    const int per_point = points.head ? points.head->n_dof : 1;
    point_values_ = per_point * record_spill_id_span(points.head, points.count);
    edge_values_ = mesh.edges ? record_spill_id_span(mesh.edges->head, mesh.edges->count) : 0;
}

RecordSpill::~RecordSpill()
{
    // An exception leaving a destructor would end the program, so it is printed here. The records
    // must still exist at this point, because restore writes into them.
    try {
        restore();
    } catch (const yExceptionBase& e) {
        e.print();
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
    }
}

bool RecordSpill::open_file()
{
    // The file is created at the first park, and again if parking resumes after a restore.
    if (!file_)
        file_.reset(std::tmpfile());
    return file_ != nullptr;
}

bool RecordSpill::write_array(const double* values, int n, long& offset)
{
    // The end moves only after a complete write, so the next array overwrites a partial one. An
    // array of 100 doubles at offset 0 puts the next at 800.
    offset = end_;
    if (std::fseek(file_.get(), end_, SEEK_SET) != 0 ||
        std::fwrite(values, sizeof(double), static_cast<std::size_t>(n), file_.get()) !=
            static_cast<std::size_t>(n))
        return false;
    end_ += static_cast<long>(n * sizeof(double));
    return true;
}

void RecordSpill::park(fem3d_Solution& record, bool keep_auxiliary)
{
    if (!enabled_ || !open_file())
        return;
    const int P = point_values_, E = edge_values_;
    const SpillSlot slots[] = {
        {&record.nodal, P, true},
        {&record.nodal_source, P, false},
        {&record.edge, E, true},
        {&record.edge_source, E, false},
        {&record.edge_aux, E, false},
        {&record.edge_aux2, E, false},
        {&record.edge_aux3, E, false},
        {&record.edge_imag, E, false},
        {&record.edge_source_imag, E, false},
    };
    // Everything is written before anything is released: a failed write
    // leaves the record whole.
    std::vector<Parked> written;
    std::vector<double**> zeros;
    for (const SpillSlot& s : slots) {
        // Null arrays need no entry: restore leaves their slots null.
        if (*s.slot == nullptr || s.n <= 0 || (keep_auxiliary && s.slot == &record.edge_aux))
            continue;
        if (!s.kept_when_zero && all_zero(*s.slot, s.n)) {
            zeros.push_back(s.slot);
            continue;
        }
        long offset = 0;
        // Leaving here keeps the zero arrays too, since they are only noted so far.
        if (!write_array(*s.slot, s.n, offset))
            return;
        written.push_back({s.slot, offset, s.n});
    }
    for (double** slot : zeros) {
        delete[] * slot;
        *slot = nullptr;
    }
    for (const Parked& p : written) {
        delete[] * p.slot;
        *p.slot = nullptr;
        parked_.push_back(p);
    }
}

void RecordSpill::restore()
{
    int lost = 0;
    const int total = static_cast<int>(parked_.size());
    // Each slot gets a new array, so a pointer to the old one taken before park is no longer
    // valid.
    for (const Parked& p : parked_) {
        auto values = std::make_unique<double[]>(static_cast<std::size_t>(p.n));
        const bool read = file_ && std::fseek(file_.get(), p.offset, SEEK_SET) == 0 &&
                          std::fread(values.get(), sizeof(double), static_cast<std::size_t>(p.n),
                                     file_.get()) == static_cast<std::size_t>(p.n);
        // A failed read gives zeros and the loop goes on, so no slot stays null and the error is
        // thrown only after all records are usable.
        if (!read) {
            std::fill(values.get(), values.get() + p.n, 0.0);
            ++lost;
        }
        *p.slot = values.release();
    }
    // Cleared before the throw, so the destructor's own restore finds nothing left to do. Closing
    // the file also deletes it.
    parked_.clear();
    file_.reset();
    end_ = 0;
    if (lost > 0)
        throw yException3D(kInputErrorType, kFileErrorCode, kReadBackFailed, lost, total);
}

} // namespace voluna::detail
