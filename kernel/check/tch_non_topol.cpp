// TCH_NON_TOPOL: the checks of what hangs on the topology: the members of
// every entity's attributes_features chain (attributes, features, members of
// features) and the geometry of a part's, world's or body's chains with their
// attributes, geometric owners and dependents.
//
// Invariants checked:
// - attributes hang on parts, instances, every topological entity except
//   halfedges, features, the world, points, curves and surfaces; members of
//   features on instances, faces, regions, loops, edges, vertices, points,
//   curves and surfaces; features on parts only;
// - a geometry G built on D has a GEOMETRIC_OWNER in D's ring naming G, once;
//   every ring record names D as its shared geometry and G as a curve or
//   surface of which D is a dependent. Each owner-dependent pair gives each
//   of its two nodes one expected hit and one hit.
#include "kernel/check/tch.h"

#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"

namespace {

constexpr const char* file_label = "TCH_NON_TOPOL";

bool is_curve_or_surface(int type)
{
    return (DS_class_bits_of(type) & (DS_curve_bit | DS_surface_bit)) != 0;
}

// Every curve and surface starts with the same header of links, so a LINE
// record reads them for any of them.
GEOMETRIC_OWNER_s* ring_of(node* g) { return reinterpret_cast<LINE_s*>(g)->geometric_owner; }

node* attrib_feat_next(node* n)
{
    switch (DS_node_type(n)) {
    case ATTRIBUTE_nt: return reinterpret_cast<ATTRIBUTE_s*>(n)->next;
    case FEATURE_nt: return reinterpret_cast<FEATURE_s*>(n)->next;
    case MEMBER_OF_FEATURE_nt: return reinterpret_cast<MEMBER_OF_FEATURE_s*>(n)->next;
    default: return nullptr;
    }
}

node* attrib_feat_previous(node* n)
{
    switch (DS_node_type(n)) {
    case ATTRIBUTE_nt: return reinterpret_cast<ATTRIBUTE_s*>(n)->previous;
    case FEATURE_nt: return reinterpret_cast<FEATURE_s*>(n)->previous;
    case MEMBER_OF_FEATURE_nt: return reinterpret_cast<MEMBER_OF_FEATURE_s*>(n)->previous;
    default: return nullptr;
    }
}

node* attrib_feat_owner(node* n)
{
    switch (DS_node_type(n)) {
    case ATTRIBUTE_nt: return reinterpret_cast<ATTRIBUTE_s*>(n)->owner;
    case FEATURE_nt: return reinterpret_cast<FEATURE_s*>(n)->owner;
    case MEMBER_OF_FEATURE_nt: return reinterpret_cast<MEMBER_OF_FEATURE_s*>(n)->owner;
    default: return nullptr;
    }
}

struct attrib_context {
    node* entity;
    node* part;
};

bool check_member(node* member, void* data)
{
    const auto* context = static_cast<const attrib_context*>(data);
    return TCH__attrib_feat(member, context->entity, context->part);
}

bool holder_is_one_of(node* holder, std::initializer_list<int> types)
{
    const int type = DS_node_type(holder);
    if (is_curve_or_surface(type)) return true;
    for (int t : types)
        if (t == type) return true;
    return false;
}

void report_misplaced(node* n, node* holder)
{
    TCH__report({file_label, "TCH__attrib_feat"}, ERR_severe, "$=node has $=node in its attributes_features chain.\n",
                TCH__p(holder), TCH__p(n));
}

// The number of dependents to read of a geometry node, capped by what any
// geometry type can have.
int dependents_of(node* g) { return DS_validate(g, GEOMETRY_cl) ? GDS_n_dependents(g) : 0; }

bool is_dependent_of(node* owner, node* geometry)
{
    const int type = DS_node_type(owner);
    const int n = dependents_of(owner);
    for (int i = 1; i <= n; ++i)
        if (GDS_read_nth_dependent(owner, type, i) == geometry) return true;
    return false;
}

}  // namespace

bool TCH__attribute_chain(const TCH_where& at, node* first, node* entity, node* part)
{
    TCH_chain chain{"attributes_features", entity, ATTRIB_FEAT_cl, "next", attrib_feat_next};
    chain.backward_name = "previous";
    chain.backward = attrib_feat_previous;
    chain.holder_link_name = "owner";
    chain.holder_link = attrib_feat_owner;
    attrib_context context{entity, part};
    return TCH__check_chain(at, first, chain, check_member, &context);
}

bool TCH__attrib_feat(node* n, node* holder, node* part)
{
    switch (DS_node_type(n)) {
    case ATTRIBUTE_nt:
        TCH__set_traverse_ephem(n, part, 0);
        if (!holder_is_one_of(holder, {ASSEMBLY_nt, INSTANCE_nt, BODY_nt, SHELL_nt, REGION_nt, FACE_nt, LOOP_nt, EDGE_nt,
                                       VERTEX_nt, FEATURE_nt, WORLD_nt, POINT_nt}))
            report_misplaced(n, holder);
        return true;
    case FEATURE_nt: {
        const TCH_where at{file_label, "TCH__attrib_feat"};
        TCH__set_traverse_ephem(n, part, 1);
        const int holder_type = DS_node_type(holder);
        if (holder_type != BODY_nt && holder_type != ASSEMBLY_nt) report_misplaced(n, holder);
        auto* feature = reinterpret_cast<FEATURE_s*>(n);
        TCH_chain members{"first_member", n, MEMBER_OF_FEATURE_nt, "next_member",
                          [](node* m) { return TCH__n(reinterpret_cast<MEMBER_OF_FEATURE_s*>(m)->next_member); }};
        members.backward_name = "previous_member";
        members.backward = [](node* m) {
            return TCH__n(reinterpret_cast<MEMBER_OF_FEATURE_s*>(m)->previous_member);
        };
        members.holder_link_name = "owning_feature";
        members.holder_link = [](node* m) {
            return TCH__n(reinterpret_cast<MEMBER_OF_FEATURE_s*>(m)->owning_feature);
        };
        members.record = true;
        members.claimant = part;
        members.count = 2;
        bool sound = TCH__check_chain(at, TCH__n(feature->first_member), members, nullptr, nullptr);
        if (!TCH__attribute_chain(at, feature->attributes_features, n, part)) sound = false;
        if (!MOD_check_feature(feature)) sound = false;
        return sound;
    }
    case MEMBER_OF_FEATURE_nt:
        TCH__set_traverse_ephem(n, part, 0);
        if (!holder_is_one_of(holder, {INSTANCE_nt, POINT_nt, FACE_nt, REGION_nt, LOOP_nt, EDGE_nt, VERTEX_nt}))
            report_misplaced(n, holder);
        return true;
    default: return true;
    }
}

bool TCH__geom(node* geometry, node* part)
{
    const int type = DS_node_type(geometry);
    if (type == TRANSFORM_nt) return true;
    const TCH_where at{file_label, "TCH__geom"};
    node* first = type == POINT_nt ? reinterpret_cast<POINT_s*>(geometry)->attributes_features
                                   : reinterpret_cast<LINE_s*>(geometry)->attributes_features;
    bool sound = TCH__attribute_chain(at, first, geometry, part);
    if (type != POINT_nt && !TCH__geom_owners_and_deps(geometry)) sound = false;
    return sound;
}

bool TCH__geom_owners_and_deps(node* geometry)
{
    const TCH_where at{file_label, "TCH__geom_owners_and_deps"};
    bool sound = true;
    auto* first = ring_of(geometry);
    if (first != nullptr) {
        TCH__require_type(at, first, GEOMETRIC_OWNER_nt, "geometric_owner link", geometry);
        // The ring: each record's neighbours point back at it, so a ring that
        // strays from its first record is caught at the first record met twice.
        int count = 0;
        GEOMETRIC_OWNER_s* g = first;
        do {
            ++count;
            if (!TCH__permanent(at, g)) sound = false;
            TCH__require_of(at, g->next, GEOMETRIC_OWNER_nt, "next", g);
            TCH__require_back(at, "next", g, g->next, "previous", g->next->previous);
            TCH__require_of(at, g->previous, GEOMETRIC_OWNER_nt, "previous", g);
            TCH__require_back(at, "previous", g, g->previous, "next", g->previous->next);
            TCH__require_holder(at, "shared_geometry", g, g->shared_geometry, geometry);
            if (!DS_validate(g->owner, CURVE_cl) && !DS_validate(g->owner, SURFACE_cl))
                TCH__report(at, ERR_severe, "$=node has owning geom $=node which is not a curve or surface.\n",
                            TCH__p(geometry), TCH__p(g->owner));
            g = g->next;
        } while (g != first);
        TCH__add_expected_hits(geometry, count);
        g = first;
        do {
            node* owner = g->owner;
            TCH__add_hit(owner);
            if (!is_dependent_of(owner, geometry))
                TCH__report(at, ERR_severe, "$=node has owning geom $=node of which it is not a dependent.\n",
                            TCH__p(geometry), TCH__p(owner));
            for (GEOMETRIC_OWNER_s* h = g->next; h != g; h = h->next)
                if (h->owner == owner)
                    TCH__report(at, ERR_severe, "$=node has same owning geom $=node twice.\n", TCH__p(geometry),
                                TCH__p(owner));
            g = g->next;
        } while (g != first);
    }
    const int type = DS_node_type(geometry);
    const int n = dependents_of(geometry);
    for (int i = 1; i <= n; ++i) {
        node* d = GDS_read_nth_dependent(geometry, type, i);
        if (d == nullptr) continue;
        TCH__add_hit(d);
        TCH__add_expected_hits(geometry, 1);
        bool found = false;
        if (is_curve_or_surface(DS_node_type(d)) && ring_of(d) != nullptr) {
            // Walked with the same back-link test as the ring above: a
            // dependent's ring is checked in full only when its own chain is.
            GEOMETRIC_OWNER_s* r = ring_of(d);
            GEOMETRIC_OWNER_s* start = r;
            do {
                if (r->owner == geometry) found = true;
                GEOMETRIC_OWNER_s* next = r->next;
                if (next == nullptr || !DS_validate(next, GEOMETRIC_OWNER_nt) || next->previous != r) break;
                r = next;
            } while (!found && r != start);
        }
        if (!found)
            TCH__report(at, ERR_severe, "$=node has dependent $=node of which it is not a geom owner.\n",
                        TCH__p(geometry), TCH__p(d));
    }
    return sound;
}
