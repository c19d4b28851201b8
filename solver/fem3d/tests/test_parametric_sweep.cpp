// The parameter sweep shared by the 3-D formulations: the host's positions
// per sample, one record per sample behind the list's head, and the chain's
// last record marked as the list's tail when the host cancels or a solve
// fails.
#include "mesh_reading.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Solution.h"
#include "fem3d_SolutionList.h"
#include "fem_Param.h"
#include "formulations/solve/parametric_sweep.h"
#include "null_progress.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

namespace vd = voluna::detail;

const char* const kTwoTetra =
    "Node {5}\n 0 0 0 0\n 1 1 0 0\n 2 0 1 0\n 3 0 0 1\n 4 1 1 1\n"
    "Element {2}\n 0 TETLIN 1 0 1 2 3 0 0 0 0\n 1 TETLIN 1 1 2 3 4 0 0 0 0\n";

// Positions the host is given, and a cancel answer that turns true at the
// n-th question (never for n = 0).
class RecordingProgress : public ombrelix_test::NullProgress {
public:
    explicit RecordingProgress(int cancel_at) : cancel_at_(cancel_at) {}
    void setMessage(const char* text) override { messages.push_back(text); }
    bool isCanceled() override { return cancel_at_ > 0 && ++asked_ >= cancel_at_; }
    void setPosition(int position) override { positions.push_back(position); }
    std::vector<std::string> messages;
    std::vector<int> positions;

private:
    int cancel_at_;
    int asked_ = 0;
};

// A system of one swept parameter with n samples and a fresh solution list.
struct SweepCase {
    std::unique_ptr<Fem3d_Mesh> mesh = voluna_test::read_prbmsh_text(kTwoTetra);
    Fem3d_Sys sys{0};
    double target = 0.0;

    explicit SweepCase(int n)
    {
        auto* p = new fem_Param;
        p->is_bound = true;
        p->value_ptr = &target;
        std::vector<double> samples;
        for (int i = 0; i < n; ++i)
            samples.push_back(i + 1.0);
        p->sampling("table", samples.data(), n);
        sys.parameters.push_back(p);
        sys.problem_type = 0;
        sys.solution_list = new fem3d_SolutionList;
        sys.solution_list->head = new fem3d_Solution;
        sys.solution_list->tail = sys.solution_list->head;
    }
    int records() const
    {
        int n = 0;
        for (const fem3d_Solution* s = sys.solution_list->head; s; s = s->next)
            ++n;
        return n;
    }
};

TEST(ParametricSweep, PositionsPerSample)
{
    struct Case {
        int samples;
        std::vector<int> positions;
    };
    const Case cases[] = {{3, {33, 66, 100}}, {7, {14, 28, 42, 57, 71, 85, 100}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        SweepCase s(c.samples);
        RecordingProgress progress(0);
        s.sys.progress = &progress;
        std::vector<double> seen;
        testing::internal::CaptureStdout();
        const int status =
            vd::run_parametric_sweep(&s.sys, s.mesh.get(), vd::kSharedSweep, [&](fem3d_Solution*) {
                seen.push_back(s.target);
                return vd::SampleOutcome{0, false};
            });
        testing::internal::GetCapturedStdout();
        s.sys.progress = nullptr;
        EXPECT_EQ(status, 0);
        EXPECT_EQ(progress.positions, c.positions);
        EXPECT_EQ(static_cast<int>(seen.size()), c.samples);
        EXPECT_EQ(seen.back(), c.samples * 1.0);
        EXPECT_EQ(s.records(), c.samples);
        EXPECT_EQ(progress.messages.front(), "-----------Solving with 1 th parameters -----------");
    }
}

// A cancel at the second sample's stage line keeps the first sample's record
// and the second one, not solved, marked as the chain's end; a failed
// solve ends the sweep at its own record with its status.
TEST(ParametricSweep, CancelAndFailureEndTheChainAtTheirRecord)
{
    struct Case {
        const char* name;
        int cancel_at, fail_at, status, records, solved;
    };
    const Case cases[] = {{"cancel at sample 2", 2, -1, 0, 2, 1},
                          {"failure at sample 3", 0, 2, 7, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SweepCase s(5);
        RecordingProgress progress(c.cancel_at);
        s.sys.progress = &progress;
        int solved = 0;
        fem3d_Solution* last = nullptr;
        testing::internal::CaptureStdout();
        const int status = vd::run_parametric_sweep(
            &s.sys, s.mesh.get(), vd::kSharedSweep, [&](fem3d_Solution* record) {
                last = record;
                return vd::SampleOutcome{solved++ == c.fail_at ? 7 : 0, false};
            });
        testing::internal::GetCapturedStdout();
        s.sys.progress = nullptr;
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(solved, c.solved);
        EXPECT_EQ(s.records(), c.records);
        const fem3d_Solution* tail = s.sys.solution_list->tail;
        ASSERT_NE(tail, nullptr);
        EXPECT_EQ(tail->next, nullptr);
        EXPECT_EQ(tail->id, c.records - 1);
        if (c.fail_at >= 0) {
            EXPECT_EQ(tail, last);
        }
    }
}

// The eigen-analyses' sweep: each sample's solve hangs two more records
// behind the one it is handed (three modes), the next sample starts
// behind them; afterwards the nine records are numbered 0 .. 8 in chain
// order, carry their sample's label row (0 0 0 1 1 1 2 2 2), the list
// counts nine and its tail is the last mode of the last sample. A cancel
// at the third sample's stage line labels that sample's unsolved record
// with its own row.
TEST(ParametricSweep, ChainedSweepLabelsEveryRecordWithItsSample)
{
    struct Case {
        const char* name;
        int cancel_at;
        std::vector<int> rows;
    };
    const Case cases[] = {{"three samples", 0, {0, 0, 0, 1, 1, 1, 2, 2, 2}},
                          {"cancel at sample 3", 3, {0, 0, 0, 1, 1, 1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SweepCase s(3);
        RecordingProgress progress(c.cancel_at);
        s.sys.progress = &progress;
        std::vector<double> seen;
        testing::internal::CaptureStdout();
        const int status =
            vd::run_chained_sweep(&s.sys, s.mesh.get(), vd::kSharedSweep, [&](fem3d_Solution* r) {
                seen.push_back(s.target);
                for (int mode = 1; mode < 3; ++mode) {
                    r->next = new fem3d_Solution;
                    r = r->next;
                    r->set_id(mode);
                }
                return vd::SampleOutcome{0, false};
            });
        testing::internal::GetCapturedStdout();
        s.sys.progress = nullptr;
        EXPECT_EQ(status, 0);
        const fem3d_SolutionList& list = *s.sys.solution_list;
        const int n = static_cast<int>(c.rows.size());
        EXPECT_EQ(s.records(), n);
        EXPECT_EQ(list.n_combinations, n);
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.cancel_at ? 2 : 3));
        int k = 0;
        for (const fem3d_Solution* r = list.head; r; r = r->next, ++k) {
            EXPECT_EQ(r->id, k);
            ASSERT_LT(k, n);
            EXPECT_EQ(list.labels[k][0], c.rows[static_cast<std::size_t>(k)]) << k;
            if (r->next == nullptr) {
                EXPECT_EQ(list.tail, r);
            }
        }
    }
}

} // namespace
