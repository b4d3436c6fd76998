// Composite parametric geometry of the oldest files (file label
// "MOD_RCV_PARA"): obsolete composite curves and surfaces replaced by the
// current "CPC" and "CPS" forms in a walk with substitution, composite
// surfaces of early files sanitised, and the `sense` of offset and
// parametric geometry brought into the current convention.
//
// Invariants:
//  - an obsolete composite is replaced only when its counts describe the
//    array it holds; any other is a corrupt file (class 8, 164), raised
//    before anything of it changes;
//  - every node is logged before it changes; a sense already right is left
//    untouched;
//  - a composite that fails its sanitising unwinds the receive (class 1).
#include "kernel/transfer/mod.h"
#include "kernel/transfer/ds.h"

#include "kernel/base/err.h"
#include "kernel/construct/bsu.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/gds.h"
#include "kernel/transfer/mod_rcv_walk.h"

using namespace mod_rcv;

namespace {

// Two kinds of pass bring the composite geometry of a part up to date. In the substitution walk
// one callback builds a current composite from an obsolete node and hands it to
// DS_substitute_node, and a second callback sanitises the replacement before freeing the node it
// replaced. The remaining passes go over the surfaces and curves of the part and edit nodes in
// place. Those passes test for the current node types, so an obsolete composite is passed over by
// them unless the substitution has run first. They share no state apart from the nodes themselves.
constexpr const char* file_label = "MOD_RCV_PARA";

// The converters have no return after calling this, so they rely on ERR_exception leaving by
// unwinding. A node claiming 5 segments over an array of 4 is reported with count 5 and held 4.
void corrupt_count(node* old, const char* what, int count, int held)
{
    ERR_report("MOD", file_label, "MOD__rcv_substitute_obsolete", ERR_exception, DS_code_corrupt,
               "corrupt file: $node has $s $d over an array of $d", old, what, count, held);
}

// The replacement takes over the obsolete node's links and its
// geometric-owner ring.
template <class Old, class New>
void take_over(New* fresh, Old* old)
{
    // The replacement takes the same identity and the same place in its chain. Pointers that other
    // nodes hold to the old node are not redirected here, apart from shared_geometry below.
    fresh->node_id = old->node_id;
    fresh->attributes_features = old->attributes_features;
    fresh->owner = old->owner;
    fresh->next = old->next;
    fresh->previous = old->previous;
    fresh->sense = old->sense;
    fresh->geometric_owner = old->geometric_owner;
    // The ring moves over whole, but each record in it still names the old node. Without this step
    // the records would point at memory that MOD__free_replaced_node releases later.
    for (GEOMETRIC_OWNER_s* g : chain_of(old->geometric_owner, [](GEOMETRIC_OWNER_s* x) { return x->next; })) {
        logged(g);
        g->shared_geometry = as_node(fresh);
    }
}

}  // namespace

// The count must equal the length of the node's variable array, because the creation call below is
// given both the count and the array. An empty composite, 0 segments over 0 held, passes the test.
CPC_s* MOD__convert_obsolete_cpc(OBSOLETE_CPC_s* old)
{
    const int held = DS_variable_length(old);
    if (old->segment_count < 0 || old->segment_count != held)
        corrupt_count(as_node(old), "segment_count", old->segment_count, held);
    const int permanence = DS_node_permanence(old);
    BEZIER_CURVE_s* bezier = GDS_create_bezier_curve(old->vertex_dimension, old->segment_count, old->order,
                                                     old->segment, 'U', permanence);
    CPC_s* fresh = GDS_create_cpc(bezier, nullptr, permanence);
    // The creation call takes no sense for a curve, so this is where the new composite gets the
    // old one's.
    take_over(fresh, old);
    return fresh;
}

// Negative counts are refused one at a time before the product is formed, since -2 columns by -3
// rows would give 6 and match an array of 6 patches. With 3 columns and 2 rows the array must hold
// exactly 6.
CPS_s* MOD__convert_obsolete_cps(OBSOLETE_CPS_s* old)
{
    const int held = DS_variable_length(old);
    if (old->col_count < 0) corrupt_count(as_node(old), "col_count", old->col_count, held);
    if (old->row_count < 0) corrupt_count(as_node(old), "row_count", old->row_count, held);
    const int patches = old->col_count * old->row_count;
    if (patches != held) corrupt_count(as_node(old), "col_count x row_count", patches, held);
    // The new form and the new composite are both created with the permanence of the node they
    // replace.
    const int permanence = DS_node_permanence(old);
    BEZIER_SURF_s* bezier = GDS_create_bezier_surf(old->vertex_dimension, old->col_count, old->row_count,
                                                   old->u_order, old->v_order, old->patch, nullptr, 'U', permanence);
    CPS_s* fresh = GDS_create_cps(bezier, nullptr, old->sense, permanence);
    take_over(fresh, old);
    return fresh;
}

// Callback of the substitution walk. Nodes of other types pass through untouched, and the result
// is 0 whether or not a replacement was made.
int MOD__rcv_substitute_obsolete(node* n, node*, void*)
{
    if (type_of(n) == OBSOLETE_CPC_nt) {
        node* fresh = as_node(MOD__convert_obsolete_cpc(reinterpret_cast<OBSOLETE_CPC_s*>(n)));
        DS_substitute_node(fresh, nullptr, 0);
    } else if (type_of(n) == OBSOLETE_CPS_nt) {
        node* fresh = as_node(MOD__convert_obsolete_cps(reinterpret_cast<OBSOLETE_CPS_s*>(n)));
        DS_substitute_node(fresh, nullptr, 0);
    }
    return 0;
}

// Second callback of the walk. Sanitising comes before the free, so a failure that unwinds leaves
// the replaced node unfreed. A null replacement, or one of another type, skips the sanitising and
// the old node is still freed.
int MOD__free_replaced_node(node* replacement, node* replaced, void*)
{
    if (replacement != nullptr && type_of(replacement) == CPC_nt &&
        CNS_sanitise_cpc(nullptr, reinterpret_cast<CPC_s*>(replacement), 0, 1) != 0)
        ERR_report("MOD", file_label, "MOD__free_replaced_node", ERR_severe, 0, "Failed to sanitise cpc $node",
                   replacement);
    if (replacement != nullptr && type_of(replacement) == CPS_nt &&
        CNS_sanitise_cps(nullptr, reinterpret_cast<CPS_s*>(replacement), 0, 1) != 0)
        ERR_report("MOD", file_label, "MOD__free_replaced_node", ERR_severe, 0, "Failed to sanitise cps $node",
                   replacement);
    DS_free(replaced);
    return 0;
}

node* MOD__rcv_substitute_top_part(node* part)
{
    return DS_traverse_substitute(part, MOD__rcv_substitute_obsolete, MOD__free_replaced_node);
}

// A composite without a Bezier form has nothing to sanitise and is left alone.
void MOD__rcv_sanitise_cps(CPS_s* cps)
{
    BEZIER_SURF_s* bezier = cps->bezier;
    if (bezier == nullptr) return;
    // Read before any patch conversion, so that the flag passed to the sanitiser describes the
    // form as it was received.
    const bool valid = bezier->check == 'V';
    bool super = false;
    const int held = DS_variable_length(bezier);
    // One patch that is not a BASIC_PATCH_nt is enough to send the whole composite through
    // conversion, so the scan stops at the first. Null entries do not count.
    for (int i = 0; i < held && !super; ++i)
        super = bezier->patch[i] != nullptr && type_of(bezier->patch[i]) != BASIC_PATCH_nt;
    if (super) BSU_convert_cps_patches(cps);
    if (CNS_sanitise_cps(nullptr, cps, 0, valid ? 1 : 0) != 0)
        ERR_report("MOD", file_label, "MOD__rcv_sanitise_cps", ERR_severe, 0, "Failed to sanitise cps $node",
                   as_node(cps));
}

void MOD__rcv_sanitise_cps_chains(node* part)
{
    for (node* s : surfaces_of_part(part))
        if (type_of(s) == CPS_nt) MOD__rcv_sanitise_cps(reinterpret_cast<CPS_s*>(s));
}

// The offset follows its underlying surface: the sense is copied from the base to the offset, and
// the base is not changed.
void MOD__rcv_convert_offset_sense(node* part)
{
    for (node* s : surfaces_of_part(part)) {
        if (type_of(s) != OFFSET_SURF_nt) continue;
        auto* offset = reinterpret_cast<OFFSET_SURF_s*>(s);
        if (offset->surface == nullptr) continue;
        // The base may be a surface of some other type. Reading it through LINE_s relies on
        // geometry nodes keeping sense at the same place in their layout.
        const char sense = reinterpret_cast<LINE_s*>(offset->surface)->sense;
        if (offset->sense == sense) continue;
        logged(offset);
        offset->sense = sense;
    }
}

// Here the copy runs the other way from the offset pass: the parametric node holds the wanted
// sense and the composite beneath it is changed to match. A node without a composite is skipped.
void MOD__rcv_convert_para_sense(node* part)
{
    for (node* s : surfaces_of_part(part)) {
        if (type_of(s) != PARASURF_nt) continue;
        auto* para = reinterpret_cast<PARASURF_s*>(s);
        if (para->cps == nullptr || para->cps->sense == para->sense) continue;
        logged(para->cps);
        para->cps->sense = para->sense;
    }
    // Curves get the same treatment, with the composite curve taking the sense of its
    // PARACURVE_nt.
    for (node* c : curves_of_part(part)) {
        if (type_of(c) != PARACURVE_nt) continue;
        auto* para = reinterpret_cast<PARACURVE_s*>(c);
        if (para->cpc == nullptr || para->cpc->sense == para->sense) continue;
        logged(para->cpc);
        para->cpc->sense = para->sense;
    }
}
