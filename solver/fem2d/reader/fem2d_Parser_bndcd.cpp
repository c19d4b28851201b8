// The "Boundary Condition" section: Dirichlet (constant, table, expression),
// Neumann, Mixed, matching, moving-band, mortar and floating entries, the
// coupling record of every mortar and the automatic moving-band mortar
// "gamma1". The reference-list variant takes integer or array "geo_id"s
// into the entries' reference lists. Entries are counted only when they
// carry a domain or panel reference; a chain left without counted entries
// is freed, never dropped. Fixed values are SI in the file; a vector
// potential and a displacement are stored in the model unit.
#include "fem2d_Parser.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "yException2D.h"

#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Coupling.h"
#include "fem2d_CouplingList.h"
#include "fem2d_MasterRef.h"
#include "fem2d_Mortar.h"
#include "fem2d_Motion.h"
#include "fem2d_MotionList.h"
#include "fem2d_MtchBndr.h"

#include "parser_steps.h"

#include "detail/list_chain.h"
#include "detail/scaled_expression.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using planix_reader::json;

namespace {

constexpr const char* kValueMismatch = "The input of value is imcompatible to the value type!";
constexpr int kValueMismatchType = 4;
constexpr int kValueMismatchCode = 1050035;
constexpr const char* kMortarLine = "mortar bnd_id = %d \n";
constexpr const char* kMovingBandName = "gamma1";
constexpr int kNoMotionType = 11;
constexpr int kNoMotionCode = 24;

// Tallies kept apart from the list itself; close() copies them into its num_ fields once reading
// has ended.
struct Counters {
    int dirichlet = 0, neumann = 0, mixed = 0, matching = 0, mortar = 0, floating = 0;
};

// "d" or "p" with "geo_id" into the entry's reference and id; true when
// the entry is counted.
template <class Entry> bool read_reference(Entry& e, const json& g)
{
    const std::string type = g.at("geo_type").get<std::string>();
    if (type == "d") {
        // The id mirrors the reference, so "geo_id": 7 on a domain gives domain_ref 7 and id 7.
        e.domain_ref = e.id = g.at("geo_id").get<planix_reader::Int>();
        return true;
    }
    if (type == "p") {
        e.panel_ref = e.id = g.at("geo_id").get<planix_reader::Int>();
        return true;
    }
    // With another "geo_type" the entry stays in its chain but adds nothing to the tally.
    return false;
}

// An integer or an array of integers into refs and all; other JSON types
// record nothing.
void append_references(const json& geo_id, std::vector<int>& refs, std::vector<int>& all)
{
    if (geo_id.is_number_integer()) {
        refs.push_back(geo_id.get<planix_reader::Int>());
        // Both vectors grow together and in file order: [4, 7] appends 4 and 7 to refs and the
        // same two to all. An element that is not a number makes get() throw.
        all.push_back(refs.back());
    } else if (geo_id.is_array()) {
        for (const json& v : geo_id) {
            refs.push_back(v.get<planix_reader::Int>());
            all.push_back(refs.back());
        }
    }
}

template <class Entry> bool read_reference_lists(Entry& e, const json& g)
{
    // The result rests on "geo_type" alone; how many ids were appended does not affect it.
    const std::string type = g.at("geo_type").get<std::string>();
    if (type == "d")
        append_references(g.at("geo_id"), e.domain_refs, e.all_refs);
    else if (type == "p")
        append_references(g.at("geo_id"), e.panel_refs, e.all_refs);
    else
        return false;
    return true;
}

// The file gives fixed values in SI. The stored unknowns that carry a
// length are kept in the model unit: the vector potential of the magnetic
// A roads as s A (Wb/m times metres per unit) and a displacement in units.
// A value's factor applies to "value" (constant, table rows, expression), a
// component's to "x" and "y".
struct ModelUnitFactors {
    double value = 1.0;
    double component = 1.0;
};

// The problem type decides which factor differs from 1. With mesh.unit 0.001, a "value" of 0.5 for
// types 2 to 4 is stored as 0.0005, and an "x" of 0.002 for types 15 to 17 as 2. The second case
// divides by the unit, which therefore must not be zero.
ModelUnitFactors model_unit_factors(const Fem2d_Sys& system, const Fem2d_Mesh& mesh)
{
    const int type = system.problem_type;
    const double s = mesh.unit;
    if ((type == 2 || type == 3 || type == 4) && system.formulation != 1)
        return {s, 1.0};
    if (type == 15 || type == 16 || type == 17)
        return {1.0, 1.0 / s};
    return {};
}

// Each row is a [time, value] pair. The factor touches only the second column: [[0, 0], [0.01, 2]]
// with factor 0.001 gives times 0, 0.01 and values 0, 0.002. Rows are gathered in local vectors
// first, so a malformed row throws before the entry is changed. An empty array passes with a count
// of 0.
void read_table(fem2d_Dirichlet& d, const json& rows, double factor)
{
    if (!rows.is_array())
        throw yException2D(kValueMismatchType, kValueMismatchCode, "%s", kValueMismatch);
    std::vector<double> times, values;
    for (const json& row : rows) {
        if (!row.is_array() || row.size() != 2)
            throw yException2D(kValueMismatchType, kValueMismatchCode, "%s", kValueMismatch);
        times.push_back(row[0].get<double>());
        values.push_back(row[1].get<double>() * factor);
    }
    d.set_time_table(static_cast<int>(times.size()), times.data(), values.data());
}

// A constant may give any mix of "value", "x" and "y"; absent keys leave the entry as constructed.
// Every kind that is not handled above the last branch is taken as an expression and needs a
// string in "value", and that includes "table" when tables is false.
void read_dirichlet_value(fem2d_Dirichlet& d, const json& g, bool tables, ModelUnitFactors f)
{
    const std::string kind = g.at("v_type").get<std::string>();
    if (kind == "scalar const") {
        if (g.contains("value"))
            d.set_value(g["value"].get<double>() * f.value);
        if (g.contains("x"))
            d.set_component(g["x"].get<double>() * f.component, 0);
        if (g.contains("y"))
            d.set_component(g["y"].get<double>() * f.component, 1);
    } else if (tables && kind == "table") {
        if (g.contains("value"))
            read_table(d, g["value"], f.value);
    } else {
        // An expression has no number to multiply here, so the factor is worked into its text.
        const std::string text =
            ydetail::scaled_expression(g.at("value").get<std::string>(), f.value);
        d.set_expression(text.c_str());
        d.mark_expression();
    }
}

// Turns an absent motion into an exception, so callers may use the result without a null check.
fem2d_Motion* require_motion(Fem2d_Sys* system, const char* what)
{
    fem2d_Motion* m = planix_reader::first_motion(system);
    if (!m)
        throw yException2D(
            kNoMotionType, kNoMotionCode,
            "a %s boundary needs a motion, and the problem has no \"Motion\" section", what);
    return m;
}

// The coupling record of a mortar: the first mortar creates the list.
void register_mortar_coupling(Fem2d_Sys* target, Fem2d_Mesh* mesh)
{
    if (!target->coupling_list) {
        auto* list = new fem2d_CouplingList();
        auto* c = new fem2d_Coupling(target, mesh);
        c->kind = 0;
        c->first_index = 0;
        c->second_index = 1;
        // Stays -1 as long as the system has a single mortar.
        c->third_index = -1;
        list->head = list->tail = c;
        list->count = 1;
        target->coupling_list = list;
        return;
    }
    // A later mortar adds no record of its own. It fills in the third index of the last one:
    // first_index 0 gives 2. An existing list must hold at least one record, since tail is used
    // unchecked.
    fem2d_Coupling* tail = target->coupling_list->tail;
    tail->third_index = tail->first_index + 2;
}

fem2d_MasterRef* master_ref(int reference)
{
    auto* r = new fem2d_MasterRef();
    // id and input_id both start as the number given in the file; the same holds for the slave
    // below.
    r->id = r->input_id = reference;
    return r;
}

fem2d_SlaveRef* slave_ref(int reference)
{
    auto* r = new fem2d_SlaveRef();
    r->id = r->input_id = reference;
    return r;
}

// Closes a chain: counted entries keep it; without any, its entries are freed.
template <class Entry> void close_chain(Entry*& head, Entry*& tail, int& count, int counter)
{
    // The counter, not the chain, decides. Entries without a reference stay linked when others
    // were counted, so count can be lower than the number of links; walk the chain by next, not by
    // count.
    if (counter != 0) {
        if (tail)
            tail->next = nullptr;
        count = counter;
        return;
    }
    planix_detail::delete_chain(head);
    // Resets both ends so that the list keeps no pointer to freed entries.
    head = tail = nullptr;
    count = 0;
}

} // namespace

namespace planix_reader {
namespace {

// The reading shared by the two boundary-condition readers.
class BndcdReader {
public:
    // main supplies the motion; target receives the boundary list and supplies the problem type,
    // the coupling list and the motion list used for attaching. With lists set, ids go into the
    // reference lists, but tables and arrays of matching pairs are not handled.
    BndcdReader(Fem2d_Sys* main, Fem2d_Sys* target, Fem2d_Mesh* mesh, bool lists)
        : main_(main), target_(target), mesh_(mesh), lists_(lists)
    {
    }

    void run(const json& section)
    {
        auto* bc = new fem2d_BndcdList();
        // Stored in the target before anything is read, so the entries stay reachable from the
        // system if reading throws.
        target_->bndcd_list = bc;
        bc_ = bc;
        const int num = section.at("num").get<planix_reader::Int>();
        const json& items = section.at("items");
        const std::size_t size = items.is_array() ? items.size() : 0;
        try {
            // Reads the smaller of "num" and the array length: "num" 5 with 3 items reads 3, "num"
            // 2 with 3 items reads 2. A negative "num" or an "items" that is not an array reads
            // none.
            for (int i = 0; i < num && static_cast<std::size_t>(i) < size; ++i)
                read_item(items[static_cast<std::size_t>(i)]);
            // Has to follow the items, because it looks at the mortar and matching chains they
            // filled.
            add_moving_band_mortar();
        } catch (...) {
            // Closes the chains before the exception leaves, so that counts and chains agree with
            // what was read up to the failure.
            close();
            throw;
        }
        close();
    }

private:
    // The keys are tested one by one, not as alternatives, so one object may carry several kinds
    // of boundary. An item that is not an object is skipped.
    void read_item(const json& item)
    {
        if (!item.is_object())
            return;
        if (item.contains("Dirichlet"))
            read_dirichlet(item["Dirichlet"]);
        if (item.contains("Neumann"))
            read_neumann(item["Neumann"]);
        if (item.contains("Mixed"))
            read_mixed(item["Mixed"]);
        if (item.contains("matching_boundary"))
            read_matching(item["matching_boundary"]);
        if (item.contains("movingband_boundary"))
            read_moving_band(item["movingband_boundary"]);
        if (item.contains("mortar"))
            read_mortar(item["mortar"]);
        // The key differs in case between the two variants, and JSON keys are case-sensitive.
        const char* floating = lists_ ? "floating" : "Floating";
        if (item.contains(floating))
            read_floating(item[floating]);
    }

    void read_dirichlet(const json& g)
    {
        auto* d = new fem2d_Dirichlet();
        // Appended before its keys are read, so a missing "name" or "v_type" throws with the entry
        // already held by the list. The Neumann, Mixed, mortar and floating readers use the same
        // order.
        bc_->add_dirichlet(d);
        if (lists_ ? read_reference_lists(*d, g) : read_reference(*d, g))
            ++n_.dirichlet;
        d->set_name(g.at("name").get<std::string>().c_str());
        if (g.contains("extract"))
            d->extract = g["extract"].get<bool>();
        if (g.contains("phase"))
            d->phase = g["phase"].get<double>();
        // The factors come from the target's problem type, not from the main system's, since the
        // values belong to the target's unknowns.
        read_dirichlet_value(*d, g, !lists_, model_unit_factors(*target_, *mesh_));
    }

    void read_neumann(const json& g)
    {
        auto* n = new fem2d_Neumann();
        bc_->add_neumann(n);
        if (lists_ ? read_reference_lists(*n, g) : read_reference(*n, g))
            ++n_.neumann;
        // Another "v_type" leaves the value as constructed. No model-unit factor is applied to a
        // Neumann or Mixed value.
        if (g.at("v_type").get<std::string>() == "scalar const")
            n->set_value(g.at("value").get<double>());
        n->set_name(g.at("name").get<std::string>().c_str());
    }

    void read_mixed(const json& g)
    {
        auto* m = new fem2d_Mixed();
        bc_->add_mixed(m);
        if (lists_) {
            // The list variant takes panels only; the single-reference variant below also accepts
            // a domain.
            if (g.at("geo_type").get<std::string>() == "p") {
                append_references(g.at("geo_id"), m->panel_refs, m->all_refs);
                ++n_.mixed;
            }
        } else if (read_reference(*m, g)) {
            ++n_.mixed;
        }
        if (g.at("v_type").get<std::string>() == "scalar const") {
            // A constant Mixed entry needs both keys, as at() throws when one is absent.
            m->set_neumann_value(g.at("Mix:Neumann").get<double>());
            m->set_dirichlet_value(g.at("Mix:Dirichlet").get<double>());
        }
        m->set_name(g.at("name").get<std::string>().c_str());
    }

    void add_matching(const json& g, int master, int slave)
    {
        // Owned here until appended: a missing key must not leak the entry.
        auto entry = std::make_unique<fem2d_MtchBndr>();
        entry->set_name(g.at("name").get<std::string>().c_str());
        entry->set_master(master_ref(master));
        entry->set_slave(slave_ref(slave));
        // Master, slave and sign are in place before match_boundaries runs at the end, which is
        // handed nothing but the mesh.
        entry->set_sign(g.at("sign").get<double>());
        // From here the list holds the entry and the tally includes it, so an exception out of
        // match_boundaries neither leaks nor miscounts it.
        fem2d_MtchBndr* m = entry.release();
        bc_->add_matching(m);
        ++n_.matching;
        m->match_boundaries(mesh_);
    }

    void read_matching(const json& g)
    {
        const json& master = g.at("master");
        // Arrays are paired by position, and the pairs share the object's name and sign: master
        // [1, 2] with slave [5, 6] gives 1-5 and 2-6. A shorter slave array makes at() throw after
        // the earlier pairs were added; surplus slaves are ignored.
        if (master.is_array() && !lists_) {
            const json& slave = g.at("slave");
            for (std::size_t i = 0; i < master.size(); ++i)
                add_matching(g, master[i].get<planix_reader::Int>(),
                             slave.at(i).get<planix_reader::Int>());
            return;
        }
        add_matching(g, master.get<planix_reader::Int>(), g.at("slave").get<planix_reader::Int>());
    }

    // Creates no list entry; the band is recorded in the main system's first motion.
    void read_moving_band(const json& g)
    {
        // band_mode counts the objects; the first two name the band lines.
        fem2d_Motion* m = require_motion(main_, "moving-band");
        // The count lives in the motion, not in this reader, so numbering goes on from whatever
        // band_mode already holds. From the third object on, "mvband" is not read.
        const int count = ++m->band_mode;
        if (count == 1)
            m->band_ref = g.at("mvband").get<planix_reader::Int>();
        else if (count == 2)
            m->band2_ref = g.at("mvband").get<planix_reader::Int>();
    }

    void read_mortar(const json& g)
    {
        // Called for its exception alone: without a motion nothing is allocated, counted or
        // registered.
        require_motion(main_, "mortar");
        auto* m = new fem2d_Mortar();
        bc_->add_mortar(m);
        ++n_.mortar;
        m->set_name(g.at("name").get<std::string>().c_str());
        register_mortar_coupling(target_, mesh_);
        // The master is set before the slave step, because duplicate_slave_boundary below receives
        // only the mesh and no reference.
        m->set_master(master_ref(g.at("master").get<planix_reader::Int>()));
        if (g.contains("slave")) {
            m->set_slave(slave_ref(g["slave"].get<planix_reader::Int>()));
            m->set_duplicated_slave(false);
        } else {
            m->duplicate_slave_boundary(mesh_);
        }
        if (g.contains("reverse"))
            m->set_reverse(g["reverse"].get<bool>());
        if (g.contains("motion"))
            m->set_motion_id(g["motion"].get<planix_reader::Int>());
        // Comes last, after the sides, the direction and the motion id have been set.
        m->attach_motion(mesh_, target_->motion_list);
    }

    void read_floating(const json& g)
    {
        auto* f = new fem2d_Floating();
        bc_->add_floating(f);
        ++n_.floating;
        const std::string type = g.at("geo_type").get<std::string>();
        if (type == "d") {
            f->domain_ref = f->id = g.at("geo_id").get<planix_reader::Int>();
            // Tells which of domain_ref and panel_ref holds the id.
            f->on_domain = true;
        } else if (type == "p" && !lists_) {
            f->panel_ref = f->id = g.at("geo_id").get<planix_reader::Int>();
            f->on_domain = false;
        }
        f->set_name(g.at("name").get<std::string>().c_str());
    }

    // Adds a mortar for a magnetic problem with motion when the section gave none. Type 4
    // qualifies in both variants, type 2 only with single references; lorentz_motion in the main
    // system rules it out.
    void add_moving_band_mortar()
    {
        const int type = target_->problem_type;
        const bool magnetic = lists_ ? type == 4 : (type == 4 || type == 2);
        fem2d_Motion* motion = planix_reader::first_motion(main_);
        if (!magnetic || !motion || main_->lorentz_motion)
            return;
        // Any explicit mortar takes precedence. In the single-reference variant a matching
        // boundary also suppresses the automatic one; in the list variant it does not.
        if (bc_->mortar_head || (!lists_ && bc_->matching_head))
            return;
        int reference = 0;
        // The motion finds the boundary number on the mesh and returns it through reference, which
        // then becomes the master.
        motion->find_mortar_boundary(mesh_, &reference);
        std::printf(kMortarLine, reference);
        auto* m = new fem2d_Mortar();
        m->set_name(kMovingBandName);
        bc_->add_mortar(m);
        ++n_.mortar;
        register_mortar_coupling(target_, mesh_);
        m->set_master(master_ref(reference));
        // The slave is made by duplication, as for a "mortar" object without a "slave" key.
        m->duplicate_slave_boundary(mesh_);
        m->set_reverse(false);
        m->set_motion_id(motion->kind);
        m->attach_motion(mesh_, target_->motion_list);
    }

    // Runs once for each read, after success or failure. A new kind of boundary needs its own line
    // here, or its count never reaches the list.
    void close()
    {
        close_chain(bc_->dirichlet_head, bc_->dirichlet_tail, bc_->num_dirichlet, n_.dirichlet);
        close_chain(bc_->neumann_head, bc_->neumann_tail, bc_->num_neumann, n_.neumann);
        close_chain(bc_->mixed_head, bc_->mixed_tail, bc_->num_mixed, n_.mixed);
        close_chain(bc_->matching_head, bc_->matching_tail, bc_->num_matching, n_.matching);
        close_chain(bc_->mortar_head, bc_->mortar_tail, bc_->num_mortar, n_.mortar);
        close_chain(bc_->floating_head, bc_->floating_tail, bc_->num_floats, n_.floating);
    }

    Fem2d_Sys* main_;
    Fem2d_Sys* target_;
    Fem2d_Mesh* mesh_;
    bool lists_;
    // Borrowed: the target system holds the list, and this reader does not free it.
    fem2d_BndcdList* bc_ = nullptr;
    Counters n_;
};

} // namespace
} // namespace planix_reader

void fem2d_Parser::read_bndcds_json(Fem2d_Sys* target, nlohmann::json section)
{
    if (target->bndcd_list) {
        // The entries are released before the list object. The pointer is then cleared, so the
        // system holds no freed list should the new read throw before it stores its own.
        target->bndcd_list->delete_bndcd_list();
        delete target->bndcd_list;
        target->bndcd_list = nullptr;
    }
    // system supplies the motion even when target is another system; both use the parser's mesh.
    // The final false selects single references, and the variant below passes true.
    planix_reader::BndcdReader(system, target, mesh, false).run(section);
}

void fem2d_Parser::read_bndcds_json_multipleref(Fem2d_Sys* target, nlohmann::json section)
{
    if (target->bndcd_list) {
        target->bndcd_list->delete_bndcd_list();
        delete target->bndcd_list;
        target->bndcd_list = nullptr;
    }
    planix_reader::BndcdReader(system, target, mesh, true).run(section);
}
