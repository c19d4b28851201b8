// Figures a benchmark program records while it runs, held against their
// goals and printed after the table when the program ends.
#pragma once

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ombrelix_bench {

// The report is printed by the destructor, so an object of static storage prints it at program
// exit. Copying is deleted because each copy would print a report of its own.
class GoalVerdicts {
public:
    // The goal: figure `over` divided by figure `under` at most `limit`.
    struct Goal {
        std::string what, over, under;
        double limit;
    };

    explicit GoalVerdicts(std::vector<Goal> goals) : goals_(std::move(goals)) {}
    GoalVerdicts(const GoalVerdicts&) = delete;
    GoalVerdicts& operator=(const GoalVerdicts&) = delete;
    ~GoalVerdicts() { print(); }

    // A repeated size and figure replaces the earlier value, so the last run of a benchmark
    // counts.
    void record(const std::string& size, const std::string& figure, double value)
    {
        figures_[size][figure] = value;
    }

    void print() const
    {
        // Both output streams are flushed first, so that text already written stays above the
        // goals.
        std::cout.flush();
        std::fflush(stdout);
        if (figures_.empty())
            return;
        std::printf("\nGoals:\n");
        for (const auto& [size, f] : figures_) {
            for (const auto& [name, value] : f)
                std::printf("  %s: %s = %.6g\n", size.c_str(), name.c_str(), value);
            for (const Goal& g : goals_) {
                const auto a = f.find(g.over), b = f.find(g.under);
                // A denominator of zero or less counts as not measured, which keeps the division
                // below defined.
                if (a == f.end() || b == f.end() || b->second <= 0.0) {
                    std::printf("  %s: %s: not measured in this run\n", size.c_str(),
                                g.what.c_str());
                    continue;
                }
                // Figures 3 and 4 give 0.75, which meets a limit of 0.8; a ratio equal to the
                // limit is also met.
                const double ratio = a->second / b->second;
                std::printf("  %s: %s: %s / %s = %.4f (goal at most %.4g): %s\n", size.c_str(),
                            g.what.c_str(), g.over.c_str(), g.under.c_str(), ratio, g.limit,
                            ratio <= g.limit ? "met" : "NOT met");
            }
        }
        std::fflush(stdout);
    }

private:
    std::vector<Goal> goals_;
    // Keyed by size, then figure name. Sizes print in text order, so "100" comes before "20".
    std::map<std::string, std::map<std::string, double>> figures_;
};

} // namespace ombrelix_bench
