// The link algebra of the cut builder: an edge's links as a sparse map from
// cut number (from 1) to coefficient, read from and written back to the
// edge's link record, and the two process-wide counters of the builds (the
// cut count CUT and the next point-label value LABEL).
#pragma once

#include <vector>

class fem3d_Edge;
class fem3d_EdgeLink;
class fem3d_EdgeList;

namespace voluna::detail {

struct CutTerm {
    int id;
    double coeff;
};
using CutTerms = std::vector<CutTerm>;

// The process-wide counters (not guarded: one build at a time).
int& cut_counter();
int& label_counter();
void reset_cut_counters();

CutTerms terms_of(const fem3d_Edge& e);
CutTerms terms_of(const fem3d_EdgeLink* link);
// A new link record of the terms; null for none.
fem3d_EdgeLink* new_link(const CutTerms& t);
// Replaces the edge's links; no term leaves it without a link record.
void set_terms(fem3d_Edge& e, const CutTerms& t);
bool has_links(const fem3d_Edge& e);
// Coefficient of cut id, 0 when absent.
double coefficient(const CutTerms& t, int id);
// Adds x to the coefficient of id, dropping a term whose sum is exactly 0.
void add_link_term(CutTerms& t, int id, double x);
// x b A + a b B, by copying A, scaling, then adding B term by term.
CutTerms combine_links(const CutTerms& A, double x, const CutTerms& B, double a, double b);
CutTerms scale_link(const CutTerms& A, double x);
// The relation R = 0 removes R's first cut from every edge, lowers the
// higher cut numbers by one and lowers CUT.
void eliminate_cut(fem3d_EdgeList& edges, CutTerms R);

} // namespace voluna::detail
