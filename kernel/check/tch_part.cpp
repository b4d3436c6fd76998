// TCH_PART: the checks of the top of a part: the part node (box, state,
// key, its own chains), then the assembly with its instances or the body with
// its geometry chains, vertices, edges, regions and shells, and the walk of
// the assembly tree for stored owners and cycles.
//
// Invariants checked:
// - a new or anonymous part has no key; a stored, modified or unloaded one
//   has one; an unloaded part has no chains, regions, shells or instances;
// - a solid body's first region is void and some region is solid; a wire
//   body has one region; every non-general body has shells;
// - boundary geometry is owned by the body, or by the faces (edges,
//   halfedges, vertices) on its ring, whose ring is closed;
// - construction geometry is used only by construction geometry;
// - no assembly instances itself, and no anonymous part lies below two
//   different stored assemblies.
#include "kernel/check/tch.h"

#include <vector>

#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/model/ass.h"

namespace {

constexpr const char* file_label = "TCH_PART";

// These values must match the codes held in the `state` field of BODY and ASSEMBLY records, since
// view_of_record copies that field as an int. TCH__part treats 1 to 5 as the legal range, so a new
// state needs that range test and the key rule below it revisited together.
constexpr int state_new = 1;
constexpr int state_stored = 2;
constexpr int state_modified = 3;
constexpr int state_anonymous = 4;
constexpr int state_unloaded = 5;

// The codes are not contiguous: TCH__body accepts exactly 1, 2, 3 and 6, so a body_type of 4 or 5
// is reported as bad.
constexpr int body_solid = 1;
constexpr int body_wire = 2;
constexpr int body_sheet = 3;
constexpr int body_general = 6;

// The fields BODY and ASSEMBLY share, read through one view.
struct part_view {
    // The fields are filled by position in view_of_record, so their order here must stay in step
    // with that initializer. The view is a snapshot: pointers and numbers are copied once, and a
    // later change to the part does not show in it.
    node* attributes_features;
    LIST_s* attribute_chains;
    LIST_s* list;
    node* surface;
    node* curve;
    POINT_s* point;
    KEY_s* key;
    // Points into the part record itself, so the view must not outlive the part.
    const box* part_box;
    INSTANCE_s* ref_instance;
    node* next;
    node* previous;
    int state;
    WORLD_s* owner;
    int highest_node_id;
};

// BODY_s and ASSEMBLY_s are separate structs that merely use the same field names, hence a
// template instead of a cast to one of them. The box is passed in because its field is named
// differently in the two.
template <class P>
part_view view_of_record(P* p, const box* b)
{
    return {p->attributes_features, p->attribute_chains, p->list, p->surface, p->curve, p->point, p->key, b,
            p->ref_instance, TCH__n(p->next), TCH__n(p->previous), static_cast<int>(p->state), p->owner,
            p->highest_node_id};
}

// Anything that is not an ASSEMBLY is read as a BODY, with no further test. The caller must
// therefore already know that the node is one of the two; TCH__instance, for example, requires
// PART_cl before it asks for the part's state.
part_view view_of(node* part)
{
    if (DS_node_type(part) == ASSEMBLY_nt) {
        auto* a = reinterpret_cast<ASSEMBLY_s*>(part);
        return view_of_record(a, &a->assembly_box);
    }
    auto* b = reinterpret_cast<BODY_s*>(part);
    return view_of_record(b, &b->body_box);
}

int part_state(node* part) { return view_of(part).state; }

// Geometry links shared by every curve and surface (a LINE reads them); a
// POINT has its own.
node* geometry_next(node* g)
{
    // Curves and surfaces of every kind are read through LINE_s, which works only while they all
    // keep next, previous, owner and geometric_owner where a LINE has them. POINT_s is laid out
    // differently and has to be told apart first.
    return DS_node_type(g) == POINT_nt ? TCH__n(reinterpret_cast<POINT_s*>(g)->next)
                                       : reinterpret_cast<LINE_s*>(g)->next;
}
node* geometry_previous(node* g)
{
    return DS_node_type(g) == POINT_nt ? TCH__n(reinterpret_cast<POINT_s*>(g)->previous)
                                       : reinterpret_cast<LINE_s*>(g)->previous;
}
node* geometry_owner(node* g)
{
    return DS_node_type(g) == POINT_nt ? reinterpret_cast<POINT_s*>(g)->owner : reinterpret_cast<LINE_s*>(g)->owner;
}

// Passed as the untyped `data` of a chain check and cast back in check_geom. Each callback here
// casts without a test, so the context handed to TCH__check_chain must be the exact type its
// callback expects.
struct geom_context {
    node* part;
};

bool check_geom(node* g, void* data) { return TCH__geom(g, static_cast<geom_context*>(data)->part); }

bool check_list_any(node* list, void*) { return LIS_validate(reinterpret_cast<LIST_s*>(list), 0); }

bool check_attrib(node* attribute, void*) { return ASS_check_attrib(reinterpret_cast<ATTRIBUTE_s*>(attribute)); }

// A chain of geometry of a part or body: members of `type`, next/previous,
// holder link `owner` naming the holder.
TCH_chain geometry_chain(const char* name, node* holder, int type, bool holder_link)
{
    TCH_chain c{name, holder, type, "next", geometry_next};
    c.backward_name = "previous";
    c.backward = geometry_previous;
    // Construction chains ask for this test because each member's owner is the part itself.
    // Boundary chains leave it off, since a boundary surface may be owned by a face and a boundary
    // curve by an edge or halfedge; their member callbacks test the owner instead.
    if (holder_link) {
        c.holder_link_name = "owner";
        c.holder_link = geometry_owner;
    }
    // These are the defaults for geometry claimed once by its holder. TCH__body turns `record` off
    // for boundary chains, whose members have a count that depends on how many faces or edges use
    // them.
    c.record = true;
    c.claimant = holder;
    c.count = 1;
    return c;
}

void report_unloaded(const TCH_where& at, node* part, const char* what)
{
    // Only reports; the caller has to clear its own `sound` flag as well.
    TCH__report(at, ERR_mild_internal, "Unloaded part $p has $s.\n", TCH__p(part), what);
}

// The part's chains other than its topology, unless it is unloaded.
bool check_own_chains(const TCH_where& at, node* part, const part_view& v, bool in_world)
{
    // Failures are gathered in this flag and not returned at once, so one run can report problems
    // in several chains of the same part.
    bool sound = true;
    // This chain is checked before the unloaded test, because an unloaded part can still be
    // instanced by assemblies. The instances belong to those assemblies, which claim them in
    // TCH__assembly, so no claimant is set here and the count is 0.
    TCH_chain refs{"ref_instance", part, INSTANCE_nt, "next_of_part",
                   [](node* i) { return TCH__n(reinterpret_cast<INSTANCE_s*>(i)->next_of_part); }};
    refs.backward_name = "prev_of_part";
    refs.backward = [](node* i) { return TCH__n(reinterpret_cast<INSTANCE_s*>(i)->prev_of_part); };
    refs.holder_link_name = "part";
    refs.holder_link = [](node* i) { return reinterpret_cast<INSTANCE_s*>(i)->part; };
    refs.record = true;
    refs.count = 0;
    int instances = 0;
    if (!TCH__check_chain(at, TCH__n(v.ref_instance), refs, nullptr, nullptr, &instances)) sound = false;
    // TCH__instance adds one hit to its part for each instance it checks. Here the part declares
    // how many its own chain holds: with three instances on ref_instance, 3 hits are expected. A
    // part outside the world, or one with no instances, declares nothing.
    if (in_world && instances > 0) TCH__add_expected_hits(part, instances);

    if (v.state == state_unloaded) {
        // The comma keeps the report and the flag under the one unbraced `if`. Splitting it into
        // two statements without braces would mark every unloaded part unsound.
        if (v.attribute_chains != nullptr) report_unloaded(at, part, "list of attrib chains"), sound = false;
        if (v.attributes_features != nullptr) report_unloaded(at, part, "attribs or features"), sound = false;
        if (v.list != nullptr) report_unloaded(at, part, "lists"), sound = false;
        if (v.surface != nullptr || v.curve != nullptr || v.point != nullptr)
            report_unloaded(at, part, "construction geometry"), sound = false;
        if (v.highest_node_id != 0) report_unloaded(at, part, "non-zero highest_node_id"), sound = false;
        // The rest of the function looks into chains that an unloaded part must not have, so it
        // stops here even when the part is sound.
        return sound;
    }

    if (LIST_s* chains = v.attribute_chains; chains != nullptr) {
        TCH__require_type(at, chains, LIST_nt, "attribute_chains", part);
        TCH__set_traverse_ephem(TCH__n(chains), part, 1);
        TCH__require_owner(at, chains, chains->owner, part);
        // A part has a single attribute chains list, not a chain of lists, so both links must be
        // null. The ordinary lists hang from `list` and are checked as a chain further down.
        if (chains->next != nullptr || chains->previous != nullptr)
            TCH__report(at, ERR_severe, "Attribute chains list $p of $=node has non-null next or previous.\n",
                        TCH__p(chains), TCH__p(part));
        // The list must validate before its length and entries are used below; a list that fails
        // is marked unsound and its entries are left unread.
        if (!LIS_validate(chains, 4)) {
            sound = false;
        } else {
            TCH_chain of_type{"head of attribute chain", TCH__n(chains), ATTRIBUTE_nt, "next_of_type",
                              [](node* a) { return TCH__n(reinterpret_cast<ATTRIBUTE_s*>(a)->next_of_type); }};
            of_type.backward_name = "previous_of_type";
            of_type.backward = [](node* a) { return TCH__n(reinterpret_cast<ATTRIBUTE_s*>(a)->previous_of_type); };
            of_type.record = true;
            of_type.claimant = part;
            of_type.count = 2;
            const int length = chains->list_length;
            // List entries are numbered from 1, so a list of length 3 is read at 1, 2 and 3. Each
            // entry is the head of its own chain of attributes, linked through next_of_type, and
            // is checked with the same descriptor.
            for (int i = 1; i <= length; ++i) {
                node* head = nullptr;
                // Exactly one entry is asked for; any other result ends the loop, as `head` would
                // not be set.
                if (LIS_read_entries(&head, chains, i, 1) != 1) break;
                TCH__require_of(at, head, ATTRIBUTE_nt, "head of attribute chain", chains);
                if (!TCH__check_chain(at, head, of_type, check_attrib, nullptr)) sound = false;
            }
        }
    }

    if (!TCH__attribute_chain(at, v.attributes_features, part, part)) sound = false;

    TCH_chain lists{"list", part, LIST_nt, "next", [](node* l) { return TCH__n(reinterpret_cast<LIST_s*>(l)->next); }};
    lists.backward_name = "previous";
    lists.backward = [](node* l) { return TCH__n(reinterpret_cast<LIST_s*>(l)->previous); };
    lists.holder_link_name = "owner";
    lists.holder_link = [](node* l) { return reinterpret_cast<LIST_s*>(l)->owner; };
    lists.record = true;
    lists.claimant = part;
    lists.count = 1;
    if (!TCH__check_chain(at, TCH__n(v.list), lists, check_list_any, nullptr)) sound = false;

    // One context serves the three geometry chains below. They differ only in head, member type
    // and name, and each member must name the part as its owner.
    geom_context context{part};
    if (!TCH__check_chain(at, v.surface, geometry_chain("surface", part, SURFACE_cl, true), check_geom, &context))
        sound = false;
    if (!TCH__check_chain(at, v.curve, geometry_chain("curve", part, CURVE_cl, true), check_geom, &context))
        sound = false;
    if (!TCH__check_chain(at, TCH__n(v.point), geometry_chain("point", part, POINT_nt, true), check_geom, &context))
        sound = false;
    return sound;
}

// The faces on the ring of a surface's owning face (checking the ring), or
// the edges on the ring of a curve's owning edge; 1 for a halfedge owner.
template <class Entity>
int count_ring(const TCH_where& at, node* geometry, node* owner)
{
    auto* first = reinterpret_cast<Entity*>(owner);
    // Chosen at compile time, so each instantiation touches only the fields its entity has: the
    // `if constexpr` branches that name next_on_curve are dropped for faces, and those that name
    // next_on_surface for edges.
    constexpr bool faces = std::is_same_v<Entity, FACE_s>;
    constexpr int type = faces ? FACE_nt : EDGE_nt;
    const char* next_name = faces ? "next_on_surface" : "next_on_curve";
    const char* previous_name = faces ? "previous_on_surface" : "previous_on_curve";
    auto next_of = [](Entity* e) {
        if constexpr (faces) return e->next_on_surface; else return e->next_on_curve;
    };
    auto previous_of = [](Entity* e) {
        if constexpr (faces) return e->previous_on_surface; else return e->previous_on_curve;
    };
    auto geometry_of = [](Entity* e) {
        if constexpr (faces) return e->surface; else return e->curve;
    };
    // A sole user may leave both ring links null, provided it points back at the geometry. If it
    // points elsewhere, the shortcut fails and the loop below meets the null link, which the type
    // test on `next` then catches.
    if (next_of(first) == nullptr && previous_of(first) == nullptr && geometry_of(first) == geometry) return 1;
    // Each member's neighbours must point back at it, so the walk cannot
    // circle without coming back to the owner: a stray link is reported at
    // the first member met twice.
    int count = 0;
    Entity* f = first;
    do {
        ++count;
        TCH__permanent(at, f);
        Entity* next = next_of(f);
        // The type of a neighbour is tested before its own links are read on the next line.
        // Swapping the two would read ring fields from a null pointer or from a node of another
        // type.
        TCH__require_of(at, next, type, next_name, f);
        TCH__require_back(at, next_name, f, next, previous_name, previous_of(next));
        Entity* previous = previous_of(f);
        TCH__require_of(at, previous, type, previous_name, f);
        TCH__require_back(at, previous_name, f, previous, next_name, next_of(previous));
        // Every member of the ring must use the geometry the walk began with, so a ring that
        // strays onto the users of another surface or curve is caught.
        TCH__require_holder(at, faces ? "surface" : "curve", f, geometry_of(f), geometry);
        f = next;
    } while (f != first);
    // Three faces sharing one surface give 3. A sole face linked to itself passes through the loop
    // once and gives 1, the same as the null-link shortcut above.
    return count;
}

int num_faces_of_surface(const TCH_where& at, node* surface)
{
    node* owner = reinterpret_cast<LINE_s*>(surface)->owner;
    const int type = DS_node_type(owner);
    if (type == SHELL_nt)
        TCH__require_owner(at, surface, owner, reinterpret_cast<SHELL_s*>(owner)->body);
    // Returns 0 for an owner that is not a face, so the caller's `1 +` still leaves a valid count.
    if (type != FACE_nt) return 0;
    return count_ring<FACE_s>(at, surface, owner);
}

int num_edges_and_hes_of_curve(const TCH_where& at, node* curve)
{
    node* owner = reinterpret_cast<LINE_s*>(curve)->owner;
    const int type = DS_node_type(owner);
    if (type == SHELL_nt)
        TCH__require_owner(at, curve, owner, reinterpret_cast<SHELL_s*>(owner)->body);
    // A halfedge that owns a curve counts as its one user; there is no ring to walk, unlike an
    // edge, whose curve may be shared by others on next_on_curve.
    if (type == HALFEDGE_nt) return 1;
    if (type != EDGE_nt) return 0;
    return count_ring<EDGE_s>(at, curve, owner);
}

struct boundary_context {
    node* body;
    // Selects which owner types are legal in check_boundary_geometry. Points get the same context
    // type, but check_boundary_point reads only `body`.
    bool surfaces;  // else curves
};

bool check_boundary_geometry(node* g, void* data)
{
    const auto* context = static_cast<const boundary_context*>(data);
    const TCH_where at{file_label, "TCH__body"};
    node* owner = reinterpret_cast<LINE_s*>(g)->owner;
    const int owner_type = DS_node_type(owner);
    // The expected count is one for the place in the body's chain plus one for each topological
    // user. A surface shared by three faces gets 4, a curve owned by one halfedge gets 2, and
    // geometry owned by the body keeps 1.
    int count = 1;
    if (owner_type == BODY_nt) {
        TCH__require_owner(at, g, owner, context->body);
        // Geometry owned by the body has no face or edge using it, so it should at least support
        // other geometry. Being unused is only a warning and does not make the body unsound.
        if (reinterpret_cast<LINE_s*>(g)->geometric_owner == nullptr)
            TCH__report(at, ERR_warning, "Geometry $=node in $=node is not used by any topol or geom.\n", TCH__p(g),
                        TCH__p(context->body));
    } else if (context->surfaces) {
        if (owner_type != FACE_nt)
            TCH__report(at, ERR_severe, "Owner of $=node is $=node but should be a $s.\n", TCH__p(g), TCH__p(owner),
                        "BODY or FACE");
        count = 1 + num_faces_of_surface(at, g);
    } else {
        if (owner_type != EDGE_nt && owner_type != HALFEDGE_nt)
            TCH__report(at, ERR_severe, "Owner of $=node is $=node but should be a $s.\n", TCH__p(g), TCH__p(owner),
                        "BODY, EDGE, or HALFEDGE");
        count = 1 + num_edges_and_hes_of_curve(at, g);
    }
    // Recorded here and not by the chain check, because only this callback knows the count.
    TCH__set_traverse_ephem(g, context->body, count);
    return TCH__geom(g, context->body);
}

bool check_boundary_point(node* p, void* data)
{
    const auto* context = static_cast<const boundary_context*>(data);
    const TCH_where at{file_label, "TCH__body"};
    node* owner = reinterpret_cast<POINT_s*>(p)->owner;
    if (DS_node_type(owner) != VERTEX_nt)
        TCH__report(at, ERR_severe, "Owner of $=node is $=node but should be a $s.\n", TCH__p(p), TCH__p(owner),
                    "VERTEX");
    // No ring is walked for a point, so the count is a fixed 2 where surfaces and curves work
    // theirs out.
    TCH__set_traverse_ephem(p, context->body, 2);
    return TCH__geom(p, context->body);
}

// Construction geometry may be used only by construction geometry: every
// geometric owner of a node of the body's surface or curve chain must be on
// one of those chains.
bool check_construction_owners(BODY_s* body)
{
    const TCH_where at{file_label, "TCH__body"};
    DS_traverse_scope mark;
    // A refused claim (reported by the mark service) leaves the owners
    // untested, which must not pass as sound.
    if (!mark.claimed()) return false;
    // The work runs in three passes over both chains: set this bit on every member, test that
    // every geometric owner carries it, then clear it. Marking must finish before testing starts,
    // because a surface may be owned by a curve that comes later.
    const int bit = mark.bit();
    // The chains were checked by the part's own chain checks only when not
    // topology only; a loop here is guarded again.
    auto for_each_member = [](node* first, auto&& fn) {
        UTL_loop_watch<node> watch(first);
        for (node* g = first; g != nullptr; g = reinterpret_cast<LINE_s*>(g)->next) {
            // Stops at the first member met twice, so that all three passes end even on a looped
            // chain, and the clearing pass covers the same members as the setting pass.
            if (g != first && watch.meets(g)) break;
            fn(g);
        }
    };
    for (node* first : {body->surface, body->curve}) for_each_member(first, [&](node* g) { DS_traverse_set(g, bit); });
    bool sound = true;
    for (node* first : {body->surface, body->curve}) {
        for_each_member(first, [&](node* g) {
            // A `return` inside the lambda leaves only the current member, so this test is what
            // skips the rest after the first failure. The function itself carries on to the pass
            // that clears the bits.
            if (!sound) return;
            GEOMETRIC_OWNER_s* ring = reinterpret_cast<LINE_s*>(g)->geometric_owner;
            // Construction geometry that nothing depends on has no ring and passes.
            if (ring == nullptr || !DS_validate(ring, GEOMETRIC_OWNER_nt)) return;
            UTL_loop_watch<GEOMETRIC_OWNER_s> watch(ring);
            GEOMETRIC_OWNER_s* r = ring;
            do {
                if (r->owner == nullptr || !DS_traverse_is_set(r->owner, bit)) {
                    TCH__report(at, ERR_mild_internal, "Construction $=node has non-construction geometric owner $=node\n",
                                TCH__p(g), TCH__p(r->owner));
                    sound = false;
                    return;
                }
                // The ring normally ends on coming back to its start; the null, validity and watch
                // tests end the walk on a broken one.
                r = r->next;
            } while (r != nullptr && r != ring && DS_validate(r, GEOMETRIC_OWNER_nt) && !watch.meets(r));
        });
    }
    // The bits are cleared while the mark is still held, before mark.end() gives it up. Leaving
    // them set would make nodes look marked to whichever check is given this bit next.
    for (node* first : {body->surface, body->curve}) for_each_member(first, [&](node* g) { DS_traverse_unset(g, bit); });
    mark.end();
    return sound;
}

// Shared by the vertex and edge callbacks, which both need just the body.
struct vertex_context {
    node* body;
};
bool check_vertex(node* v, void* data) { return TCH__vertex(v, static_cast<vertex_context*>(data)->body); }
bool check_edge(node* e, void* data) { return TCH__edge(e, static_cast<vertex_context*>(data)->body); }

// Filled by check_region during the chain walk and read by TCH__body afterwards. A body with
// regions 'V', 'S', 'S' ends with regions 3 and solid 2.
struct region_counts {
    node* body;
    int regions = 0;
    int solid = 0;
};
bool check_region(node* r, void* data)
{
    auto* counts = static_cast<region_counts*>(data);
    ++counts->regions;
    if (reinterpret_cast<REGION_s*>(r)->type == 'S') ++counts->solid;
    return TCH__region(r, counts->body);
}

bool check_instance(node* i, void*) { return TCH__instance(i); }

// Takes over the list: it is freed here after its length has been reported, so the caller must not
// use or free it again.
void report_nodes_with_bad_ids(const TCH_where& at, node* part, LIST_s* bad)
{
    TCH__report(at, ERR_mild_internal, "Found $d invalid or duplicate node-ids in $=node\n",
                static_cast<int>(bad->list_length), TCH__p(part));
    LIS_free(bad);
}

// Registers the `$part_state` escape of the reports below once.
void register_part_state_escape()
{
    // The static initializer runs once per process, however often the function is called. It has
    // to be called before a report whose format uses `$part_state`, which is why TCH__instance
    // calls it too and does not rely on TCH__part having run first.
    static const bool registered = [] {
        UTL_printf_add_escape("part_state", &DS_part_state_escape, 1, UTL_kind_integer);
        return true;
    }();
    (void)registered;
}

}  // namespace

// Works from the outside in: box, state, key and the part's own chains come first, and the
// contents are looked at only if all of those are sound. With `topology_only` the own chains are
// skipped, so the body checks cannot assume that they were verified.
bool TCH__part(node* part, bool in_world, bool topology_only, bool check_connectedness)
{
    const TCH_where at{file_label, "TCH__part"};
    register_part_state_escape();
    const part_view v = view_of(part);
    bool sound = TCH__box(at, *v.part_box, part, true);
    // The state decides which branch of every later test applies, so a code outside 1 to 5 is
    // reported as severe and not merely noted as unsound.
    if (v.state < 1 || v.state > 5)
        TCH__report(at, ERR_severe, "Part $p has bad state code $d.\n", TCH__p(part), v.state);
    // States 1 and 4 must have no key; 2, 3 and 5 must have one. A stored part without a key and a
    // new part with one are both unsound.
    if (v.state == state_new || v.state == state_anonymous) {
        if (v.key != nullptr) {
            TCH__report(at, ERR_mild_internal, "$part_state part $p has key $p.\n", v.state, TCH__p(part),
                        TCH__p(v.key));
            sound = false;
        }
    } else if (v.key != nullptr) {
        // The key belongs to this part alone, hence a claim with a count of 1.
        TCH__set_traverse_ephem(TCH__n(v.key), part, 1);
    } else {
        TCH__report(at, ERR_mild_internal, "$part_state part $p has no key.\n", v.state, TCH__p(part));
        sound = false;
    }
    if (!topology_only && !check_own_chains(at, part, v, in_world)) sound = false;
    // TCH__body and TCH__assembly follow links out of the part, so they are not entered once the
    // part node itself has failed.
    if (!sound) return false;
    sound = DS_node_type(part) == ASSEMBLY_nt ? TCH__assembly(part, in_world) : TCH__body(part, check_connectedness);
    // Node ids are compared only for a loaded part in the world that has passed everything else,
    // as the search goes through the part's nodes. An empty list means no bad ids, but it still
    // has to be freed here; a list with entries is freed by the reporting helper.
    if (sound && in_world && v.state != state_unloaded) {
        if (LIST_s* bad = MOD_nodes_with_duplicate_ids(part); bad != nullptr) {
            if (bad->list_length > 0) {
                report_nodes_with_bad_ids(at, part, bad);
                return false;
            }
            LIS_free(bad);
        }
    }
    return sound;
}

bool TCH__body(node* body_node, bool check_connectedness)
{
    const TCH_where at{file_label, "TCH__body"};
    // Each edge's place on its curve's ring is looked up, not walked to.
    TCH_curve_ring_scope curve_rings;
    auto* body = reinterpret_cast<BODY_s*>(body_node);
    bool sound = true;
    const int type = body->body_type;
    if (type != body_solid && type != body_wire && type != body_sheet && type != body_general) {
        TCH__report(at, ERR_mild_internal, "Body $p has bad type code $d.\n", TCH__p(body), type);
        sound = false;
    }

    TCH_chain surfaces = geometry_chain("boundary_surface", body_node, SURFACE_cl, false);
    // Setting `record` here as well would claim each member a second time.
    surfaces.record = false;  // recorded by the member check with its count
    boundary_context surface_context{body_node, true};
    if (!TCH__check_chain(at, body->boundary_surface, surfaces, check_boundary_geometry, &surface_context))
        sound = false;
    TCH_chain curves = geometry_chain("boundary_curve", body_node, CURVE_cl, false);
    curves.record = false;
    boundary_context curve_context{body_node, false};
    if (!TCH__check_chain(at, body->boundary_curve, curves, check_boundary_geometry, &curve_context)) sound = false;
    TCH_chain points = geometry_chain("boundary_point", body_node, POINT_nt, false);
    points.record = false;
    if (!TCH__check_chain(at, TCH__n(body->boundary_point), points, check_boundary_point, &curve_context))
        sound = false;

    // The test walks the construction chains and their owner rings, so it is left out once the
    // boundary geometry has failed.
    if (sound && !check_construction_owners(body)) sound = false;

    vertex_context context{body_node};
    TCH_chain vertices{"vertex", body_node, VERTEX_nt, "next",
                       [](node* v) { return TCH__n(reinterpret_cast<VERTEX_s*>(v)->next); }};
    vertices.backward_name = "previous";
    vertices.backward = [](node* v) { return TCH__n(reinterpret_cast<VERTEX_s*>(v)->previous); };
    vertices.record = true;
    vertices.claimant = body_node;
    vertices.count = 1;
    if (!TCH__check_chain(at, TCH__n(body->vertex), vertices, check_vertex, &context)) sound = false;

    TCH_chain edges{"edge", body_node, EDGE_nt, "next", [](node* e) { return TCH__n(reinterpret_cast<EDGE_s*>(e)->next); }};
    edges.backward_name = "previous";
    edges.backward = [](node* e) { return TCH__n(reinterpret_cast<EDGE_s*>(e)->previous); };
    edges.record = true;
    edges.claimant = body_node;
    edges.count = 1;
    if (!TCH__check_chain(at, TCH__n(body->edge), edges, check_edge, &context)) sound = false;

    const bool unloaded = body->state == state_unloaded;
    if (unloaded) {
        if (body->region != nullptr) report_unloaded(at, body_node, "regions"), sound = false;
    } else {
        // The lines below read body->region with no further null test, so they rely on this severe
        // report not returning.
        if (body->region == nullptr) TCH__report(at, ERR_severe, "Body $p has no regions.\n", TCH__p(body));
        TCH__require_type(at, body->region, REGION_nt, "region", body);
        if (body->region->type != 'V') TCH__report(at, ERR_severe, "Body $p has non-void first region", TCH__p(body));
        TCH_chain regions{"region", body_node, REGION_nt, "next",
                          [](node* r) { return TCH__n(reinterpret_cast<REGION_s*>(r)->next); }};
        regions.backward_name = "previous";
        regions.backward = [](node* r) { return TCH__n(reinterpret_cast<REGION_s*>(r)->previous); };
        regions.holder_link_name = "body";
        regions.holder_link = [](node* r) { return TCH__n(reinterpret_cast<REGION_s*>(r)->body); };
        regions.record = true;
        regions.claimant = body_node;
        regions.count = 1;
        region_counts counts{body_node};
        if (!TCH__check_chain(at, TCH__n(body->region), regions, check_region, &counts)) sound = false;
        // The counts are complete only after the chain check above. A solid body needs a region of
        // type 'S' beyond the void first one, so it has at least two regions.
        if (type == body_solid && counts.solid == 0)
            TCH__report(at, ERR_severe, "Solid body $p does not have at least one solid region", TCH__p(body));
        // Together with the first-region test this leaves a wire body with a single void region.
        if (type == body_wire && counts.regions != 1) {
            TCH__report(at, ERR_mild_internal, "Wire, sheet or solid body $p has wrong number of regions.\n",
                        TCH__p(body));
            sound = false;
        }
    }

    if (unloaded) {
        if (body->shell != nullptr) report_unloaded(at, body_node, "shells"), sound = false;
    } else if (type != body_general) {
        if (body->shell == nullptr) TCH__report(at, ERR_severe, "Body $p has no shells.\n", TCH__p(body));
        // For a sheet body only the presence of a shell is tested here; its chain is not walked.
        // The other types have each shell's type and body link checked, with no member callback
        // and no claim.
        if (type != body_sheet) {
            TCH_chain shells{"shell", body_node, SHELL_nt, "next",
                             [](node* s) { return TCH__n(reinterpret_cast<SHELL_s*>(s)->next); }};
            shells.loop_checkpoint = true;
            shells.holder_link_name = "body";
            shells.holder_link = [](node* s) { return TCH__n(reinterpret_cast<SHELL_s*>(s)->body); };
            if (!TCH__check_chain(at, TCH__n(body->shell), shells, nullptr, nullptr)) sound = false;
        }
        if (type == body_solid) {
            SHELL_s* first = body->shell;
            REGION_s* first_region = body->region;
            // The first shell and its region must name each other: the shell's region has to have
            // that very shell at the head of its own chain.
            if (first->region == nullptr || first->region->shell != first) {
                TCH__report(at, ERR_mild_internal, "First shell of solid body $p is not first shell of solid region\n",
                            TCH__p(body));
                sound = false;
            }
            // The front of the first shell's first face must look into the body's first region,
            // the void one. For a block with regions 'V' then 'S', front_shell->region has to be
            // the 'V' region. A first shell without faces skips the test.
            if (first->face != nullptr &&
                (first->face->front_shell == nullptr || first->face->front_shell->region != first_region)) {
                TCH__report(at, ERR_mild_internal,
                            "Wire sheet or solid body $p has inconsistent 1st region and 1st shell\n", TCH__p(body));
                sound = false;
            }
        }
    }

    // Shells are painted only while the body is sound so far; the first
    // disconnected shell ends the painting.
    if (check_connectedness && !unloaded) {
        // An unloaded body is excluded above, and `sound` in both loop conditions stops the region
        // walk and the shell walk together after one failure.
        for (REGION_s* r = body->region; r != nullptr && sound; r = r->next) {
            if (r->shell == nullptr) break;
            for (SHELL_s* s = r->shell; s != nullptr && sound; s = s->next) {
                if (!TCH__shell_connected(TCH__n(s))) {
                    TCH__report(at, ERR_mild_internal, "disconnected shell $=node", TCH__p(s));
                    sound = false;
                }
            }
        }
    }

    for (EDGE_s* e = body->edge; e != nullptr; e = e->next) TCH__edge_shells_regions(TCH__n(e));
    // Runs only while everything before it is sound, and stops at the first vertex that fails.
    for (VERTEX_s* v = body->vertex; v != nullptr && sound; v = v->next)
        if (!TCH__vertex_shells_regions(TCH__n(v))) sound = false;
    return sound;
}

bool TCH__assembly(node* assembly_node, bool in_world)
{
    const TCH_where at{file_label, "TCH__assembly"};
    auto* assembly = reinterpret_cast<ASSEMBLY_s*>(assembly_node);
    bool sound = true;
    // Legal assembly types are 1, 2 and 3. A bad code marks the assembly unsound, but its
    // instances are still checked.
    if (assembly->type < 1 || assembly->type > 3) {
        TCH__report(at, ERR_mild_internal, "Assembly $p has bad type code $d.\n", TCH__p(assembly),
                    static_cast<int>(assembly->type));
        sound = false;
    }
    // An unloaded assembly with instances returns at once, so those instances are not followed.
    // Without any, the chain check below simply meets an empty chain.
    if (assembly->state == state_unloaded && assembly->sub_instance != nullptr) {
        report_unloaded(at, assembly_node, "instances");
        return false;
    }
    TCH_chain instances{"sub_instance", assembly_node, INSTANCE_nt, "next_in_part",
                        [](node* i) { return TCH__n(reinterpret_cast<INSTANCE_s*>(i)->next_in_part); }};
    instances.backward_name = "prev_in_part";
    instances.backward = [](node* i) { return TCH__n(reinterpret_cast<INSTANCE_s*>(i)->prev_in_part); };
    instances.holder_link_name = "assembly";
    instances.holder_link = [](node* i) { return TCH__n(reinterpret_cast<INSTANCE_s*>(i)->assembly); };
    instances.record = true;
    instances.claimant = assembly_node;
    instances.count = in_world ? 2 : 1;
    if (!TCH__check_chain(at, TCH__n(assembly->sub_instance), instances, check_instance, nullptr)) sound = false;
    return sound;
}

bool TCH__instance(node* instance_node)
{
    const TCH_where at{file_label, "TCH__instance"};
    auto* instance = reinterpret_cast<INSTANCE_s*>(instance_node);
    bool sound = true;
    if (instance->type != 1 && instance->type != 2) {
        TCH__report(at, ERR_mild_internal, "Instance $p has bad type code $d.\n", TCH__p(instance),
                    static_cast<int>(instance->type));
        sound = false;
    }
    if (TRANSFORM_s* t = instance->transform; t != nullptr) {
        TCH__require_type(at, t, TRANSFORM_nt, "transform", instance);
        TCH__set_traverse_ephem(TCH__n(t), instance_node, 1);
        TCH__require_owner(at, t, t->owner, instance);
        // Either bit of the mask 12 is enough to refuse the transform: a flag of 5 leaves 4 and is
        // reported, while a flag of 3 leaves 0 and passes.
        if ((t->flag & (4 | 8)) != 0) {
            TCH__report(at, ERR_mild_internal, "Transform $p of instance $p contains scaling or reflection.\n",
                        TCH__p(t), TCH__p(instance));
            sound = false;
        }
    }
    // This must come before the hit and the state lookup, since both take instance->part to be a
    // real part, and view_of would read any other node as a BODY.
    TCH__require_of(at, instance->part, PART_cl, "part", instance);
    TCH__add_hit(instance->part);
    ASSEMBLY_s* assembly = instance->assembly;
    if (assembly != nullptr && DS_validate(assembly, ASSEMBLY_nt)) {
        const int held = assembly->state;
        const int instanced = part_state(instance->part);
        // An assembly that is stored or anonymous may not depend on a part that is new or
        // modified. A stored assembly (2) instancing a modified part (3) is reported; a modified
        // assembly (3) may instance parts in any state.
        if ((held == state_stored || held == state_anonymous) &&
            (instanced == state_new || instanced == state_modified)) {
            register_part_state_escape();
            TCH__report(at, ERR_mild_internal, "$part_state assembly $p instances $part_state part $p.\n", held,
                        TCH__p(assembly), instanced, TCH__p(instance->part));
            sound = false;
        }
    }
    if (!TCH__attribute_chain(at, instance->attributes_features, instance_node, TCH__n(assembly))) sound = false;
    return sound;
}

namespace {

// The assemblies on the current path of the tree walk: one met again below
// itself is a cycle, whichever assembly the walk started from.
bool walk_sub_parts(node* assembly, node* stored_owner, node* root, std::vector<node*>& path)
{
    const TCH_where at{file_label, "TCH__sub_parts"};
    auto* a = reinterpret_cast<ASSEMBLY_s*>(assembly);
    // The nearest stored assembly above a part is its stored owner. The parameter is passed by
    // value, so the change reaches the levels below but not the siblings of this assembly.
    if (a->state == state_stored) stored_owner = assembly;
    // Pushed before the loop so that an assembly instancing itself directly is found on the path
    // too.
    path.push_back(assembly);
    bool sound = true;
    for (INSTANCE_s* i = a->sub_instance; i != nullptr && sound; i = i->next_in_part) {
        node* part = i->part;
        if (part == nullptr) continue;
        // Done before the type test, so anonymous bodies get an owner as well as anonymous
        // assemblies. If stored S instances anonymous N, and N instances anonymous body Q, both N
        // and Q are given S.
        if (part_state(part) == state_anonymous) TCH__set_owner(part, stored_owner);
        if (DS_node_type(part) != ASSEMBLY_nt) continue;
        // The root is tested separately because it need not be on the path when the caller starts
        // the walk at an assembly below it.
        if (part == root)
            TCH__report(at, ERR_severe, "Cyclic ref: $=node is a sub-part of $=node and instances it.\n", TCH__p(part),
                        TCH__p(root));
        for (node* on_path : path)
            if (on_path == part)
                TCH__report(at, ERR_severe, "Cyclic ref: $=node is a sub-part of $=node and instances it.\n",
                            TCH__p(part), TCH__p(assembly));
        // No record of finished assemblies is kept, so a shared one is walked once for each way of
        // reaching it: if A instances B twice and B instances C twice, C is walked four times.
        sound = walk_sub_parts(part, stored_owner, root, path);
    }
    // Taking the assembly off again is what allows sharing. When A instances B and C, and both
    // instance D, D is met under the paths A, B and A, C and is not a cycle.
    path.pop_back();
    return sound;
}

}  // namespace

bool TCH__sub_parts(node* assembly, node* stored_owner, node* root)
{
    // Each call starts with an empty path, so cycles are judged only within the tree below
    // `assembly`, apart from the separate test against `root`.
    std::vector<node*> path;
    return walk_sub_parts(assembly, stored_owner, root, path);
}
