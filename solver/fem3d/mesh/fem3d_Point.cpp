// Mesh points: copies, owned links, neighbour arrays, label chains and
// rotations about an axis.
#include "fem3d_Point.h"

#include "fem3d_Dof.h"
#include "fem3d_MatchingPoint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

int fem3d_Point::max_num_dof = 0;

namespace {

// A new array of n entries holding the first `used` entries of old.
template <class T> T** grown(T** old, int used, int n)
{
    T** array = new T*[n];
    if (used > 0)
        std::memcpy(array, old, sizeof(T*) * used);
    return array;
}

// Appends item to the counted array (array, count), whose capacity is
// `capacity` while the array is the one recorded in `grown_from`; an array
// set from outside counts as full.
template <class T>
void push_counted(T**& array, int& count, int& capacity, T**& grown_from, T* item)
{
    const int room = array == grown_from ? capacity : count;
    if (array == nullptr || count >= room) {
        const int n = std::max(4, 2 * count);
        T** bigger = grown(array, count, n);
        delete[] array;
        array = bigger;
        capacity = n;
        grown_from = bigger;
    }
    array[count++] = item;
}

} // namespace

fem3d_Point::fem3d_Point(const fem3d_Point& other)
    : fem_Point3(other), next(other.next), bem_next(other.bem_next), bem_id(other.bem_id),
      ref(other.ref), label(other.label),
      self_image(other.self_image), bem_dof_no{other.bem_dof_no[0], other.bem_dof_no[1]},
      bem_dof(other.bem_dof), nb_edge_v(other.nb_edge_v), nb_facet_v(other.nb_facet_v),
      aux_index(other.aux_index), image(other.image), gauge_region(other.gauge_region),
      gauge_interior(other.gauge_interior), grounded(other.grounded), mesh_tag(other.mesh_tag),
      moved(other.moved), visible(other.visible), in_moving_part(other.in_moving_part),
      n_dof(other.n_dof)
{
    std::copy(std::begin(other.dof_no_buf), std::end(other.dof_no_buf), dof_no_buf);
    std::copy(std::begin(other.dof_buf), std::end(other.dof_buf), dof_buf);
    // Numbers kept elsewhere than in the source's own buffers stay shared.
    dof_no = other.dof_no == other.dof_no_buf ? dof_no_buf : other.dof_no;
    dof = other.dof == other.dof_buf ? dof_buf : other.dof;
    std::copy(std::begin(other.force), std::end(other.force), force);
    std::copy(std::begin(other.stress), std::end(other.stress), stress);
    // Owned records are copied; a label record stays with its owner.
    lab = other.label == 1 ? nullptr : other.lab;
    if (other.initial)
        initial = new fem3d_Point(*other.initial);
    if (other.nb_edge) {
        nb_edge = grown(other.nb_edge, other.n_nb_edge, std::max(other.n_nb_edge, 1));
        n_nb_edge = other.n_nb_edge;
    }
    if (other.nb_facet) {
        nb_facet = grown(other.nb_facet, other.n_nb_facet, std::max(other.n_nb_facet, 1));
        n_nb_facet = other.n_nb_facet;
    }
    if (other.master)
        master = new fem3d_MatchingPoint(*other.master);
    for (const fem3d_MatchingPoint* link : other.slaves)
        slaves.push_back(new fem3d_MatchingPoint(*link));
}

fem3d_Point::~fem3d_Point()
{
    release_owned();
}

void fem3d_Point::release_owned()
{
    delete initial;
    initial = nullptr;
    clear_neighbor_edge();
    clear_neighbor_facet();
    delete master;
    master = nullptr;
    for (fem3d_MatchingPoint* link : slaves)
        delete link;
    slaves.clear();
    delete_lab();
}

void fem3d_Point::set_number_of_avilable_dofs(int n)
{
    n_dof = n;
    max_num_dof = std::max(max_num_dof, n);
}

int fem3d_Point::get_max_num_dof()
{
    return max_num_dof;
}

void fem3d_Point::link_to_dof(fem3d_Dof* d, int no)
{
    dof[0] = d;
    if (d) {
        d->attach_to = fem3d_Dof::attach_point;
        d->add_pt(this);
    }
    dof_no[0] = no;
}

bool fem3d_Point::check_neighbour_edge(const fem3d_Edge* e) const
{
    return std::find(nb_edge, nb_edge + n_nb_edge, e) != nb_edge + n_nb_edge;
}

bool fem3d_Point::check_neighbour_facet(const fem3d_Facet* f) const
{
    return std::find(nb_facet, nb_facet + n_nb_facet, f) != nb_facet + n_nb_facet;
}

void fem3d_Point::clear_neighbor_edge()
{
    delete[] nb_edge;
    nb_edge = nullptr;
    nb_edge_grown_ = nullptr;
    nb_edge_capacity_ = 0;
    n_nb_edge = 0;
}

void fem3d_Point::clear_neighbor_facet()
{
    delete[] nb_facet;
    nb_facet = nullptr;
    nb_facet_grown_ = nullptr;
    nb_facet_capacity_ = 0;
    n_nb_facet = 0;
}

void fem3d_Point::push_neighbour_edge(fem3d_Edge* e)
{
    push_counted(nb_edge, n_nb_edge, nb_edge_capacity_, nb_edge_grown_, e);
}

void fem3d_Point::push_neighbour_facet(fem3d_Facet* f)
{
    push_counted(nb_facet, n_nb_facet, nb_facet_capacity_, nb_facet_grown_, f);
}

void fem3d_Point::new_lab(int value)
{
    lab = new labs{value, nullptr, nullptr};
    lab->head = lab;
}

void fem3d_Point::delete_lab()
{
    if (label == 1 && lab != nullptr) {
        lab->head = nullptr;
        lab->next = nullptr;
        delete lab;
        label = 0;
    }
    lab = nullptr;
}

void fem3d_Point::connect_lab(labs* other)
{
    const int value = lab->lab;
    labs* const head = lab->head;
    labs* last = head;
    for (labs* r = head; r != nullptr; r = r->next) {
        r->lab = value;
        last = r;
    }
    last->next = other->head;
    for (labs* r = other->head; r != nullptr; r = r->next)
        r->head = head;
}

void fem3d_Point::add_slave(fem3d_Point* slave, int sign, bool mortar)
{
    slaves.push_back(new fem3d_MatchingPoint(slave, static_cast<double>(sign), mortar));
}

void fem3d_Point::delete_mortar_slaves()
{
    std::erase_if(slaves, [](fem3d_MatchingPoint* link) {
        if (!link->mortar)
            return false;
        delete link;
        return true;
    });
}

void fem3d_Point::replace_mortar_slave(fem3d_Point* slave, int sign)
{
    delete_mortar_slaves();
    add_slave(slave, sign, true);
}

void fem3d_Point::set_slave_pt_dof(int no)
{
    for (fem3d_MatchingPoint* link : slaves)
        link->point()->dof_no[0] = no;
}

void fem3d_Point::set_slave_pt_label(int l)
{
    for (fem3d_MatchingPoint* link : slaves)
        link->point()->label = l;
}

fem3d_Point* fem3d_Point::translation(double dx, double dy, double dz) const
{
    auto* p = new fem3d_Point;
    p->set_coor(x + dx, y + dy, z + dz);
    return p;
}

fem3d_Point* fem3d_Point::rotation(double phi, double psi, double cx, double cy, double) const
{
    auto* p = new fem3d_Point;
    const double u = x - cx;
    const double v = y - cy;
    p->set_coor(u * std::cos(phi) - v * std::sin(phi), u * std::sin(phi) + v * std::cos(phi),
                std::cos(psi) * v + std::sin(psi) * u);
    return p;
}

void fem3d_Point::point_rotate_to(double angle, const fem3d_Point* c, const double* a,
                                  double* out) const
{
    // Rotation about the axis through c with unit direction (u, v, w).
    const double u = a[0], v = a[1], w = a[2];
    const double cs = std::cos(angle), sn = std::sin(angle), one_c = 1.0 - cs;
    const double dot = u * x + v * y + w * z;
    out[0] = (c->x * (v * v + w * w) - u * (c->y * v + c->z * w - dot)) * one_c + x * cs +
             (-c->z * v + c->y * w - w * y + v * z) * sn;
    out[1] = (c->y * (u * u + w * w) - v * (c->x * u + c->z * w - dot)) * one_c + y * cs +
             (c->z * u - c->x * w + w * x - u * z) * sn;
    out[2] = (c->z * (u * u + v * v) - w * (c->x * u + c->y * v - dot)) * one_c + z * cs +
             (-c->y * u + c->x * v - v * x + u * y) * sn;
}

void fem3d_Point::self_rotation(double angle, const fem3d_Point* c, const double* a)
{
    double out[3];
    point_rotate_to(angle, c, a, out);
    set_coor(out[0], out[1], out[2]);
    moved = 1;
}
