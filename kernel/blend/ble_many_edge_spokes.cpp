// BLE_MANY_EDGE_SPOKES: the pieces of a blended vertex made from spoke
// blends: the exact rolling-ball request each spoke carries, the segment
// pairs a spoke and the loop beside it receive, and the removal of the
// spokes once the nested blend fix has run.
//
// Kept true:
// - spokes are held by the tags of their halfedges, so that a spoke the
//   nested fix erased drops out instead of leaving a dead halfedge;
// - a spoke whose two halfedges lie in one loop (the last one left) is a
//   spur and goes with its free end; no edge is ever killed across a face
//   it bounds on both sides;
// - nothing reports; the model changes only through the Euler services.
#include "kernel/blend/ble.h"

#include <cmath>

#include "kernel/data/ds.h"
#include "kernel/model/eul.h"

bool BLE__spoke_parameters(BLE_parameters* out, HALFEDGE_s* H0)
{
    const int status = BLE_he_blend_parameters(out, H0);
    if (status != BLE_fp_ok && status != BLE_fp_variable) return false;
    if (out->type == BLE_var_rad) {
        out->type = BLE_exact_rb;
        out->tolerance = 0;
    }
    const double range = std::fabs(BLE_he_side_range(out, H0, false, nullptr));
    for (double& r : out->ranges) r = range;
    return true;
}

bool add_segment_pair(HALFEDGE_s* H, int convexity, int type_a, int type_b, int blend_type)
{
    if (H == nullptr || H->other == nullptr) return false;
    BLE_cvec start{}, end{}, other_start{}, other_end{};
    if (!BLE_he_bcurve_ends(&start, &end, H) || !BLE_he_bcurve_ends(&other_start, &other_end, H->other)) return false;
    BLE_segment* seg = BLE_create_segment(convexity, &start, &end);
    BLE_segment* partner = BLE_create_segment(convexity, &other_start, &other_end);
    seg->type = blend_type;
    partner->type = blend_type;
    BLE_he_data* rec = BLE_get_he_data(H);
    BLE_he_data* partner_rec = BLE_get_he_data(H->other);
    BLE_insert_segment_pair(seg, partner, rec, partner_rec, rec->last, nullptr);
    if (rec->last != nullptr) rec->last->vxt = type_a;
    if (partner_rec->last != nullptr) partner_rec->last->vxt = type_b;
    return true;
}

void BLE__remove_spokes(const int* tags, int n)
{
    for (int i = 0; i < n; ++i) {
        node* held = tags[i] != 0 ? DS_node_of_tag(tags[i]) : nullptr;
        if (held == nullptr || DS_node_type(held) != HALFEDGE_nt) continue;
        auto* h = reinterpret_cast<HALFEDGE_s*>(held);
        if (h->edge == nullptr || h->other == nullptr) continue;
        if (h->loop != nullptr && h->loop == h->other->loop) {
            // A spur: it goes with the end that has no other edge.
            VERTEX_s* free_end = BLE_n_edges_at_he_vertex(h) == 1 ? h->vertex : h->other->vertex;
            if (BLE_n_edges_at_he_vertex(free_end == h->vertex ? h : h->other) != 1) continue;
            EUL_kill_edge_vertex(free_end);
        } else {
            EUL_kill_edge_face(h);
        }
    }
}
