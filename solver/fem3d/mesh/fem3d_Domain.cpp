// A 3-D domain: its cached volume, its panels and their centroid.
#include "fem3d_Domain.h"

#include "fem3d_Element.h"
#include "fem3d_Facet.h"
#include "fem3d_Panel.h"
#include "fem3d_PanelList.h"
#include "fem3d_Point.h"

fem3d_Domain::fem3d_Domain()
{
    aux_int_a = 0; // the conductor-group number
}

fem3d_Domain::~fem3d_Domain()
{
    delete[] pair_matrix;
}

// The sum is kept in volume, and zero means not yet computed, so later calls return at once. The
// walk stops at the first element of another domain, so sort_elements_by_domain must first have
// set first_element and made the domain's elements one unbroken run.
double fem3d_Domain::calc_volume()
{
    if (volume != 0.0)
        return volume;
    for (const fem3d_Element* el = first_element; el != nullptr && el->domain_id == id;
         el = el->next)
        volume += el->volume;
    return volume;
}

void fem3d_Domain::collect_panels(const fem3d_PanelList* list)
{
    for (fem3d_Panel* p = list ? list->head : nullptr; p != nullptr; p = p->next)
        if (p->side_index[0] == id || p->side_index[1] == id)
            panels.push_back(p);
}

// Averages the facets' corner means without weighting by area, so a finely meshed panel pulls the
// result towards itself. The panels must be collected beforehand; with no facets the centroid is
// set to zero.
void fem3d_Domain::calc_centroid()
{
    double sum[3] = {0.0, 0.0, 0.0};
    int n = 0;
    for (const fem3d_Panel* p : panels) {
        const fem3d_Facet* f = p->first_facet;
        for (int k = 0; k < p->n_facets && f != nullptr; ++k, f = f->bem_next) {
            for (int v = 0; v < 3; ++v) {
                const fem3d_Point* q = f->points[v];
                sum[0] += q->x / 3.0;
                sum[1] += q->y / 3.0;
                sum[2] += q->z / 3.0;
            }
            ++n;
        }
    }
    for (int c = 0; c < 3; ++c)
        centroid[c] = n > 0 ? sum[c] / n : 0.0;
}
