// The checks of a blend request at the vertices of its edge, made before
// the blend fix builds anything: the vertex type at each end against the
// blends of the other edges there (types and ranges that must agree), and
// the caller's vertex-blend entries. Every finding is recorded in the
// coded-node list as a (code, node) pair.
//
// Kept true: the checks write only through the vertex classification
// (which caches the type), the vertex type 29 and vertex-blend value of
// the last segment of a halfedge whose vertex carries an entry, and the
// coded-node list. Nothing reports or unwinds.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// The code of an entry of the vertex-blend list that cannot be honoured.
constexpr int vertex_blend_entry_refused = 47;

// A vertex's halfedges bound a walk over damaged links.
constexpr int walk_limit = 10000;

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

node* edge_node(const HALFEDGE_s* he) { return he != nullptr ? as_node(he->edge) : nullptr; }

bool usable_request(int status) { return status == BLE_fp_ok || status == BLE_fp_variable; }

// The vertex check by the vertex type, on statuses 2 and 6 of the
// classification.
int check_by_vertex_type(int type, HALFEDGE_s* H, const BLE_parameters* P, HALFEDGE_s* r, HALFEDGE_s* s)
{
    BLE_parameters Pr{}, Ps{};
    const int status_r = r != nullptr ? BLE_he_blend_parameters(&Pr, r) : BLE_fp_no_blend;
    const int status_s = s != nullptr ? BLE_he_blend_parameters(&Ps, s) : BLE_fp_no_blend;
    const double a0 = BLE_he_side_range(P, H, false, nullptr);
    const double a1 = BLE_he_side_range(P, H->other, true, nullptr);
    double b0 = 0.0, b1 = 0.0, c0 = 0.0, c1 = 0.0;
    if (status_r != BLE_fp_no_blend) {
        b0 = BLE_he_side_range(&Pr, r, false, nullptr);
        b1 = BLE_he_side_range(&Pr, r->other, true, nullptr);
    }
    if (BLE_n_edges_at_he_vertex(H) > 2 && status_s != BLE_fp_no_blend) {
        c0 = BLE_he_side_range(&Ps, s, false, nullptr);
        c1 = BLE_he_side_range(&Ps, s->other, true, nullptr);
    }
    const int t = P->type;
    // The types are read whatever the status: a request that is not drawn
    // still names its type (an edge with no request reads unblended).
    const int tr = r != nullptr ? Pr.type : BLE_unblended;
    const int ts = s != nullptr ? Ps.type : BLE_unblended;
    const auto no_cut_across = [](int type) { return type == BLE_cliff_edge || type == BLE_chamfer; };
    switch (type) {
    case 1: BLE_add_coded_node(BLE_err_terminator, nullptr); return 2;
    case 2:
    case 4:
    case 6:
    case 10:
    case 14:
    case 18:
    case 20:
    case 24:
    case 25:
    case 27:
    case 28: return 1;
    case 5:
        return check_types_match(t, tr, 0, BLE_err_type, edge_node(r)) &&
                       check_ranges_match(a0, b1, 0, BLE_err_range, edge_node(r)) &&
                       check_types_match(t, ts, 0, BLE_err_type, edge_node(s)) &&
                       check_ranges_match(a1, c0, 1, BLE_err_range, edge_node(s))
                   ? 1
                   : 2;
    case 9:
        if (!check_types_match(ts, tr, 0, BLE_err_type, edge_node(s))) return 2;
        if (no_cut_across(t)) {
            BLE_add_coded_node(BLE_err_chamfer, edge_node(H));
            return 2;
        }
        return 1;
    case 13:
        if (!check_types_match(t, ts, 0, BLE_err_type, edge_node(s))) return 2;
        if (no_cut_across(tr)) {
            BLE_add_coded_node(BLE_err_chamfer, edge_node(r));
            return 2;
        }
        return 1;
    case 17:
        if (!check_types_match(t, tr, 0, BLE_err_type, edge_node(s))) return 2;
        if (no_cut_across(ts)) {
            BLE_add_coded_node(BLE_err_chamfer, edge_node(s));
            return 2;
        }
        return 1;
    case 19:
        return check_types_match(t, ts, 0, BLE_err_type, edge_node(s)) &&
                       check_ranges_match(a0, c1, 0, BLE_err_range, edge_node(s)) &&
                       check_ranges_match(a1, c0, 1, BLE_err_range, edge_node(s))
                   ? 1
                   : 2;
    case 21:
    case 23: {
        const bool pass = check_types_match(t, tr, 0, BLE_err_type, edge_node(r)) &&
                          check_ranges_match(a0, b1, 0, BLE_err_range, edge_node(r)) &&
                          check_ranges_match(a1, b0, 1, BLE_err_range, edge_node(r));
        if (!pass) return 2;
        if (type == 21) return 1;
        // A blend running on through a vertex of two edges is not made.
        BLE_add_coded_node(BLE_err_internal, nullptr);
        return 2;
    }
    default: BLE_add_coded_node(BLE_err_internal, nullptr); return 3;
    }
}

// The code of a vertex where the convexities cannot be blended together
// (classification status 5), recorded against the edge that does not fit.
void record_convexity_refusal(int type, HALFEDGE_s* H, HALFEDGE_s* r, HALFEDGE_s* s)
{
    if (type == 7 || type == 11 || type == 18) {
        HALFEDGE_s* next = r != nullptr ? BLE_next_he(r) : nullptr;
        BLE_add_coded_node(BLE_err_adjoin, next != nullptr ? edge_node(next->other) : nullptr);
        type = 28;
    }
    if (type != 28) {
        BLE_add_coded_node(BLE_err_adjoin, edge_node(r));
        return;
    }
    if (r != nullptr && !BLE_he_is_blended(r) && BLE_get_he_convexity(r, false) != BLE_tangent)
        BLE_add_coded_node(BLE_err_adjoin, edge_node(r));
    else if (s != nullptr && !BLE_he_is_blended(s) && BLE_get_he_convexity(s, false) != BLE_tangent)
        BLE_add_coded_node(BLE_err_adjoin, edge_node(s));
    else if (BLE_n_edges_at_he_vertex(H) == 4)
        BLE_add_coded_node(BLE_err_adjoin, edge_node(BLE_previous_he(H->other)));
    else
        BLE_add_coded_node(BLE_err_internal, nullptr);
}

// Whether every edge at the entry's vertex carries a usable rolling-ball
// or variable request, with at least three edges there.
bool vertex_takes_vertex_blend(HALFEDGE_s* entry_he)
{
    VERTEX_s* vertex = entry_he->vertex;
    if (vertex == nullptr) return false;
    int n = 0;
    for (HALFEDGE_s* h = vertex->halfedge; h != nullptr && n < walk_limit; h = h->next_at_vx, ++n) {
        if (h->edge == nullptr) continue;
        BLE_parameters p{};
        if (!usable_request(BLE_he_blend_parameters(&p, h))) return false;
        const int type = BLE_seg_blend_type(p.type, nullptr);
        if (type != BLE_exact_rb && type != BLE_var_rad) return false;
    }
    return BLE_n_edges_at_he_vertex(entry_he) >= 3;
}

}  // namespace

bool check_ranges_match(double a, double b, int mode, int code, node* n)
{
    bool match = true;
    if (mode == 0 || mode == 1)
        match = std::fabs(std::fabs(a) - std::fabs(b)) <= RES_linear();
    else if (mode == 4)
        match = std::fabs(a - b) <= RES_linear();
    if (!match) BLE_add_coded_node(code, n);
    return match;
}

bool check_types_match(int type_a, int type_b, int, int code, node* n)
{
    const auto strict = [](int t) { return t == BLE_chamfer || t == BLE_cliff_edge; };
    const bool match = !(strict(type_a) || strict(type_b)) || type_a == type_b;
    if (!match) BLE_add_coded_node(code, n);
    return match;
}

int check_other_edge_blend(HALFEDGE_s* he)
{
    BLE_parameters p{};
    switch (BLE_he_blend_parameters(&p, he)) {
    case BLE_fp_ok:
    case BLE_fp_no_blend:
    case BLE_fp_variable: return 1;
    case BLE_fp_tangent:
    case BLE_fp_rubber:
    case BLE_fp_failure:
    case BLE_fp_illegal: BLE_add_coded_node(BLE_err_bad_blend_other_ed, edge_node(he)); return 3;
    default: BLE_add_coded_node(BLE_err_internal, nullptr); return 3;
    }
}

int check_blend_end_vertex(HALFEDGE_s* H, const BLE_parameters* P)
{
    if (H->vertex != nullptr) {
        int n = 0;
        for (HALFEDGE_s* h = H->vertex->halfedge; h != nullptr && n < walk_limit; h = h->next_at_vx, ++n) {
            if (h->edge == nullptr || h->edge == H->edge || !BLE_he_is_blended(h->edge->halfedge)) continue;
            const int other = check_other_edge_blend(h->edge->halfedge);
            if (other != 1) return other;
        }
    }
    HALFEDGE_s* r = BLE_he_across_next(H);
    HALFEDGE_s* s = BLE_he_across_next_twice(H);
    int type = BLE_vxt_unset;
    switch (BLE__get_vx_type(&type, H, false)) {
    case BLE_vxe_ok: return 1;
    case BLE_vxe_no_blend:
    case BLE_vxe_ip: return check_by_vertex_type(type, H, P, r, s);
    case BLE_vxe_fa_rubber: BLE_add_coded_node(BLE_err_rubber_fa, as_node(H->vertex)); return 3;
    case BLE_vxe_tme: BLE_add_coded_node(BLE_err_too_many, as_node(H->vertex)); return 3;
    case BLE_vxe_ic: record_convexity_refusal(type, H, r, s); return 3;
    default: BLE_add_coded_node(BLE_err_internal, nullptr); return 3;
    }
}

bool check_vertex_blend_entries(HALFEDGE_s* H, const BLE_fix_options* options)
{
    if (options == nullptr || options->n_vertex_blends <= 0 || options->vertex_blends == nullptr) return true;
    BLE_he_data* record = BLE__he_record(H);
    if (record == nullptr) return false;
    for (int i = 0; i < options->n_vertex_blends; ++i) {
        const BLE_vertex_blend_entry& entry = options->vertex_blends[i];
        if (entry.he == nullptr) {
            BLE_add_coded_node(vertex_blend_entry_refused, nullptr);
            return false;
        }
        node* vertex = as_node(entry.he->vertex);
        if (entry.he->vertex == H->vertex) {
            const bool takes = vertex_takes_vertex_blend(entry.he);
            if (record->last != nullptr) record->last->vxt = 29;
            if (!takes) {
                BLE_add_coded_node(vertex_blend_entry_refused, vertex);
                return false;
            }
        }
        if (entry.he == H) {
            if (record->last == nullptr) {
                BLE_add_coded_node(vertex_blend_entry_refused, vertex);
                return false;
            }
            record->last->vertex_blend = entry.value;
            if (entry.value != NULL_DOUBLE && std::fabs(entry.value) > RES_linear() && entry.value < 0.0) {
                BLE_add_coded_node(vertex_blend_entry_refused, vertex);
                return false;
            }
        }
    }
    return true;
}
