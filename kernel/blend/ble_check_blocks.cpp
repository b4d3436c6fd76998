// The boundary-block checks of blended edges: the finders of the fbb, the
// febbs, the sbb and the ebb run edge by edge, and each failure status is
// turned into a blend error code with the node where it happened (the face
// of a halfedge's loop, a vertex, or the node the finder handed back) on the
// module's error list. The one repair tried here carries a blend over onto
// an unblended edge that continues the blended edge smoothly.
//
// Kept true: a status without a code in its table fails without an entry;
// every walk round a vertex or along a segment chain is bounded by the
// number of nodes in the store; every edge that a carry-over gives a blend
// attribute is appended to the caller's list and loses the attribute again
// when the carry-over fails.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

const BLE_block_finders* block_finders = nullptr;

int find_fbb(BLE_boundary** fbb, node** failure, HALFEDGE_s* he, bool at_start)
{
    if (block_finders != nullptr && block_finders->fbb != nullptr)
        return block_finders->fbb(fbb, failure, he, at_start);
    return BLE_get_he_fbb(fbb, failure, he, at_start);
}

int rescue_fbb(node** failure, HALFEDGE_s* he)
{
    if (block_finders != nullptr && block_finders->rescue != nullptr) return block_finders->rescue(failure, he);
    return BLE__rescue_fbb(failure, he);
}

int find_febb(BLE_boundary** b, node** failure, HALFEDGE_s* he, BLE_segment* seg)
{
    if (block_finders != nullptr && block_finders->febb != nullptr) return block_finders->febb(b, failure, he, seg);
    return BLE_get_seg_febb(b, failure, he, seg);
}

int find_sbb(BLE_boundary** b, node** failure, HALFEDGE_s* he, BLE_segment* seg)
{
    if (block_finders != nullptr && block_finders->sbb != nullptr) return block_finders->sbb(b, failure, he, seg);
    return BLE_get_seg_sbb(b, failure, he, seg);
}

int find_ebb(BLE_boundary** b, node** failure, HALFEDGE_s* he, BLE_segment* seg)
{
    if (block_finders != nullptr && block_finders->ebb != nullptr) return block_finders->ebb(b, failure, he, seg);
    return BLE_get_seg_ebb(b, failure, he, seg);
}

int check_walk_limit() { return DS_highest_tag() + 2; }

// Which node an entry names.
enum class named { none, loop_face, other_loop_face, vertex, backward_vertex, handed_back };

struct status_code {
    int status;
    int code;
    named node_kind;
};

constexpr status_code fbb_codes[] = {
    {2, BLE_err_fbb_unblended, named::none},        {3, BLE_err_fbb_illegal, named::none},
    {4, BLE_err_fbb_dg_bnd, named::loop_face},      {5, BLE_err_fbb_ovlp, named::loop_face},
    {6, BLE_err_fbb_numerical, named::none},        {7, BLE_err_fbb_reversed, named::loop_face},
    {8, BLE_err_fbb_zero_len, named::loop_face},    {9, BLE_err_fbb_failure, named::none},
    {10, BLE_err_fbb_cant_chamfer, named::none},    {11, BLE_err_ext_psurf, named::other_loop_face},
    {12, BLE_err_fbb_ovlp_loop, named::none},       {13, BLE_err_fbb_inside_out, named::handed_back},
    {15, BLE_err_sbb_x_edge, named::handed_back},   {16, 46, named::handed_back},
    {17, BLE_err_range, named::handed_back},        {18, BLE_err_adjoin, named::handed_back},
    {19, 47, named::handed_back},
};

constexpr status_code febb_codes[] = {
    {2, BLE_err_ebb_zero_len, named::vertex},       {3, BLE_err_ebb_reversed, named::vertex},
    {4, BLE_err_ebb_x_edge, named::handed_back},    {5, BLE_err_ebb_x_fbb, named::vertex},
    {6, BLE_err_xbb_zero_len, named::vertex},       {7, BLE_err_xbb_reversed, named::vertex},
    {8, BLE_err_xbb_overlap, named::vertex},        {9, BLE_err_xbb_numerical, named::none},
    {10, BLE_err_ebb_failure, named::none},         {12, BLE_err_bad_blend_other_ed, named::handed_back},
    {13, BLE_err_too_many, named::vertex},          {14, BLE_err_fbb_inside_out, named::handed_back},
    {15, BLE_err_fbb_ovlp, named::handed_back},     {16, BLE_err_adjoin, named::handed_back},
};

constexpr status_code sbb_codes[] = {
    {2, BLE_err_sbb_start_ovlp, named::backward_vertex}, {3, BLE_err_sbb_end_ovlp, named::vertex},
    {4, BLE_err_sbb_illegal_ovlp, named::none},          {5, BLE_err_sbb_ovlp_loop, named::none},
    {6, BLE_err_sbb_x_edge, named::handed_back},         {7, BLE_err_sbb_numerical, named::none},
    {8, BLE_err_sbb_failure, named::none},               {9, BLE_err_ext_psurf, named::other_loop_face},
    {11, BLE_err_bad_blend_other_ed, named::handed_back}, {12, 46, named::handed_back},
};

constexpr status_code ebb_codes[] = {
    {2, BLE_err_ebb_zero_len, named::vertex},       {3, BLE_err_ebb_reversed, named::vertex},
    {4, BLE_err_ebb_x_edge, named::handed_back},    {5, BLE_err_ebb_x_fbb, named::vertex},
    {6, BLE_err_xbb_zero_len, named::vertex},       {7, BLE_err_xbb_reversed, named::vertex},
    {8, BLE_err_xbb_overlap, named::vertex},        {9, BLE_err_xbb_numerical, named::none},
    {10, BLE_err_ebb_failure, named::none},         {12, BLE_err_bad_blend_other_ed, named::handed_back},
};

// Records the status's entry from the table (none when it has no code).
template <size_t N>
void record_status(const status_code (&table)[N], int status, HALFEDGE_s* he, node* handed_back)
{
    for (const status_code& entry : table) {
        if (entry.status != status) continue;
        node* at = nullptr;
        switch (entry.node_kind) {
        case named::none: break;
        case named::loop_face: at = reinterpret_cast<node*>(BLE__he_face(he)); break;
        case named::other_loop_face:
            at = he->other != nullptr ? reinterpret_cast<node*>(BLE__he_face(he->other)) : nullptr;
            break;
        case named::vertex: at = reinterpret_cast<node*>(he->vertex); break;
        case named::backward_vertex:
            at = he->backward != nullptr ? reinterpret_cast<node*>(he->backward->vertex) : nullptr;
            break;
        case named::handed_back: at = handed_back; break;
        }
        BLE_add_coded_node(entry.code, at);
        return;
    }
}

// The halfedge of the record holding the segment.
HALFEDGE_s* holder_of(const BLE_segment* seg, HALFEDGE_s* fallback)
{
    return seg->eph != nullptr && seg->eph->he != nullptr ? seg->eph->he : fallback;
}

bool is_edge(const node* n) { return n != nullptr && DS_node_type(n) == EDGE_nt; }

}  // namespace

void BLE__set_block_finders(const BLE_block_finders* finders) { block_finders = finders; }

bool BLE_fbb_segmentable(HALFEDGE_s* he, VERTEX_s* vertex)
{
    const BLE_he_data* rec = BLE__he_record(he);
    if (rec == nullptr || vertex == nullptr) return false;
    const BLE_segment* seg = vertex == he->vertex ? rec->last : rec->first;
    return seg != nullptr && seg->fbb != nullptr;
}

bool BLE_check_fbb(LIST_s* list, HALFEDGE_s* he, bool report)
{
    // A request the blend passes over (its draw flag clear) has no blocks.
    BLE_parameters parameters{};
    if (BLE_he_blend_parameters(&parameters, he) == BLE_fp_no_blend) return true;
    BLE_boundary* fbb = nullptr;
    node* handed_back = reinterpret_cast<node*>(he);
    int status = find_fbb(&fbb, &handed_back, he, true);
    if (status != BLE_fbb_ok && status != BLE_fbb_unblended) {
        node* rescue_failure = nullptr;
        if (rescue_fbb(&rescue_failure, he) == BLE_fbb_ok) {
            status = BLE_fbb_ok;
        } else if (status == 18 && is_edge(handed_back) &&
                   BLE_carry_blend_over(list, he, reinterpret_cast<EDGE_s*>(handed_back), false)) {
            status = BLE_fbb_ok;
        }
    }
    if (status == BLE_fbb_ok) return true;
    if (report) record_status(fbb_codes, status, he, handed_back);
    return false;
}

bool BLE_check_febbs(LIST_s* list, BLE_he_data* rec, bool report)
{
    if (rec == nullptr) return true;
    const int limit = check_walk_limit();
    int n = 0;
    for (BLE_segment* s = rec->first; s != nullptr && n < limit; s = s->next, ++n) {
        for (BLE_segment* seg : {s, s->other}) {
            if (seg == nullptr || seg->type == BLE_unblended) continue;
            HALFEDGE_s* he = holder_of(seg, seg == s ? rec->he : (rec->other != nullptr ? rec->other->he : nullptr));
            if (he == nullptr) return false;
            BLE_boundary* febb = nullptr;
            node* handed_back = reinterpret_cast<node*>(seg);
            int status = find_febb(&febb, &handed_back, he, seg);
            if (status == 16 && is_edge(handed_back) &&
                BLE_carry_blend_over(list, he, reinterpret_cast<EDGE_s*>(handed_back), true))
                status = BLE_febb_ok;
            if (status == BLE_febb_ok) continue;
            if (report) record_status(febb_codes, status, he, handed_back);
            return false;
        }
    }
    return true;
}

bool BLE_check_sbb(HALFEDGE_s* he, BLE_segment* seg)
{
    if (seg == nullptr || seg->type == BLE_unblended) return true;
    BLE_boundary* sbb = nullptr;
    node* handed_back = reinterpret_cast<node*>(seg);
    const int status = find_sbb(&sbb, &handed_back, he, seg);
    if (status == BLE_sbb_ok) return true;
    record_status(sbb_codes, status, he, handed_back);
    return false;
}

bool BLE_check_ebb(HALFEDGE_s* he, BLE_segment* seg)
{
    if (seg == nullptr || seg->type == BLE_unblended) return true;
    BLE_boundary* ebb = nullptr;
    node* handed_back = reinterpret_cast<node*>(seg);
    const int status = find_ebb(&ebb, &handed_back, he, seg);
    if (status == BLE_ebb_ok) return true;
    record_status(ebb_codes, status, he, handed_back);
    return false;
}

namespace {

// Finds the fbb of every blended edge at the vertex (each halfedge ending
// there), so that neighbouring blends are known before the end blocks.
void find_fbbs_at_vertex(VERTEX_s* vertex)
{
    if (vertex == nullptr) return;
    const int limit = check_walk_limit();
    int n = 0;
    for (HALFEDGE_s* h = vertex->halfedge; h != nullptr && n < limit; h = h->next_at_vx, ++n) {
        if (h->edge == nullptr || !BLE_he_is_blended(h)) continue;
        BLE_boundary* fbb = nullptr;
        node* failure = reinterpret_cast<node*>(h);
        find_fbb(&fbb, &failure, h, true);
    }
}

// The sbb (or ebb) checks of every segment of rec's chain and its partner.
bool check_sides(HALFEDGE_s* h, BLE_he_data* rec, bool ends)
{
    if (rec == nullptr) return true;
    const int limit = check_walk_limit();
    int n = 0;
    for (BLE_segment* s = rec->first; s != nullptr && n < limit; s = s->next, ++n) {
        const bool own = ends ? BLE_check_ebb(h, s) : BLE_check_sbb(h, s);
        if (!own) return false;
        const bool across = ends ? BLE_check_ebb(h->other, s->other) : BLE_check_sbb(h->other, s->other);
        if (!across) return false;
    }
    return true;
}

}  // namespace

bool BLE_check_edge_boundaries(LIST_s* list, EDGE_s* edge)
{
    if (edge == nullptr || edge->halfedge == nullptr) return false;
    HALFEDGE_s* h = edge->halfedge;
    BLE_get_he_convexity(h, false);
    BLE_he_data* rec = BLE__he_record(h);
    if (!BLE_check_fbb(list, h, true)) return false;
    if (h->vertex != nullptr) {
        find_fbbs_at_vertex(h->other != nullptr ? h->other->vertex : nullptr);
        find_fbbs_at_vertex(h->vertex);
    }
    if (!BLE_check_febbs(list, rec, true)) return false;
    if (!check_sides(h, rec, false)) return false;
    if (!BLE_check_febbs(list, rec, true)) return false;
    if (!check_sides(h, rec, false)) return false;
    return check_sides(h, rec, true);
}

bool BLE_he_ends_continue(HALFEDGE_s* he_1, HALFEDGE_s* he_2, double angle)
{
    BLE_cvec s1{}, e1{}, s2{}, e2{};
    if (he_1 == nullptr || he_2 == nullptr || !BLE_he_bcurve_ends(&s1, &e1, he_1) ||
        !BLE_he_bcurve_ends(&s2, &e2, he_2) || e1.curve == nullptr || e2.curve == nullptr)
        return false;
    // The ends lie on curves that run along their halfedges (a curve
    // running against one is taken flipped), so the forward tangent at the
    // end is the halfedge's: a chord from the other end would turn it
    // wrongly on an arc of more than half a turn.
    auto handed = [](vector* t, BLE_cvec* end) {
        return QCU_handed_tangent(t, end, true) == 0 && !vector_is_null(*t);
    };
    vector T1{}, T2{};
    if (!handed(&T1, &e1) || !handed(&T2, &e2)) return false;
    const vector c = cross(T1, T2);
    const double length = std::sqrt(dot(c, c));
    if (angle > RES_angular()) {
        if (length >= RES_linear() + std::abs(std::sin(angle))) return false;
    } else if (length > RES_linear()) {
        return false;
    }
    return dot(T1, T2) < -RES_linear();
}

bool BLE_carry_blend_over(LIST_s* list, HALFEDGE_s* he, EDGE_s* edge, bool keep)
{
    if (he == nullptr || edge == nullptr || edge->halfedge == nullptr || edge->halfedge->other == nullptr ||
        he->other == nullptr)
        return false;
    BLE_parameters parameters{};
    BLE_he_blend_parameters(&parameters, he);
    const double angle = std::asin(1.0) / 18.0;
    HALFEDGE_s* eh = edge->halfedge;
    const auto touches = [&](const VERTEX_s* v) { return v != nullptr && (v == eh->vertex || v == eh->other->vertex); };

    // The shared vertex, at he's end or at its start (then its other runs to
    // it). The range carried over is the request's on that side, not a range
    // a segment of the chain may have been given of its own.
    HALFEDGE_s* own = nullptr;
    double range = 0.0;
    if (touches(he->vertex)) {
        own = he;
        BLE_get_he_data(he);
        range = std::abs(BLE_he_side_range(&parameters, he, false, nullptr));
    } else if (touches(he->other->vertex)) {
        own = he->other;
        BLE_get_he_data(he->other);
        range = std::abs(BLE_he_side_range(&parameters, he, true, nullptr));
    } else {
        return false;
    }
    VERTEX_s* shared = own->vertex;
    HALFEDGE_s* new_he = eh->vertex == shared ? eh : eh->other;  // the new edge's halfedge ending there
    VERTEX_s* far = new_he->other->vertex;
    BLE_get_he_data(eh);
    BLE_get_he_data(eh->other);

    // Refusals.
    const int limit = check_walk_limit();
    int n = 0;
    if (far != nullptr)
        for (HALFEDGE_s* h = far->halfedge; h != nullptr && n < limit; h = h->next_at_vx, ++n)
            if (h->edge != nullptr && h->edge != edge && BLE_he_is_blended(h)) return false;
    const int own_convexity = BLE_get_he_convexity(own, false);
    n = 0;
    for (HALFEDGE_s* h = shared->halfedge; h != nullptr && n < limit; h = h->next_at_vx, ++n) {
        if (h->edge == nullptr || h->edge == edge || h->edge == he->edge) continue;
        if (BLE_he_ends_continue(own, h, angle) && BLE_get_he_convexity(h, false) == own_convexity) return false;
    }
    if (parameters.type == BLE_cliff_edge) return false;
    if (BLE_n_edges_at_he_vertex(own) == 2) return false;
    if (!BLE_he_ends_continue(own, new_he, angle)) return false;
    if (BLE_he_is_blended(eh)) return false;

    // The request for the new edge.
    BLE_parameters request = parameters;
    if (request.type == BLE_var_rad) request.type = BLE_exact_rb;
    for (double& r : request.ranges) r = range;
    const int first_new = list != nullptr ? LIS_length(list) : 0;
    LIST_s* edges = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(edges, edge);
    LIST_s* written = LIS_create(LIS_pointer_type, LIS_temporary);
    if (BLE_attach_blend_attribs(written, &request, edges, 0, nullptr, nullptr, false) != 1) {
        for (int i = 1; i <= LIS_length(written); ++i)
            BLE_remove_blend_attrib(reinterpret_cast<EDGE_s*>(LIS_pointer_at(written, i)));
        return false;
    }

    // Whether the fbb can be segmented again is judged before it is dropped.
    const bool segmentable = BLE_fbb_segmentable(own, shared);
    BLE_he_data* own_rec = BLE_get_he_data(own);
    BLE_he_data* new_recs[2] = {BLE_get_he_data(eh), BLE_get_he_data(eh->other)};
    if (own_rec != nullptr && own_rec->last != nullptr) {
        own_rec->last->vxt = BLE_vxt_unset;
        if (keep) {
            own_rec->last->fbb = nullptr;
            if (own_rec->last->other != nullptr) own_rec->last->other->fbb = nullptr;
        }
    }
    for (BLE_he_data* r : new_recs) {
        if (r == nullptr) continue;
        if (r->last != nullptr) r->last->vxt = BLE_vxt_unset;
        r->first = r->last = nullptr;
    }
    if (list != nullptr) LIS_append_pointer(list, edge);

    bool done = false;
    if (segmentable) {
        node* failure = nullptr;
        int status = BLE_fbb_failure;
        if (keep) {
            status = own_rec != nullptr && own_rec->last != nullptr
                         ? BLE__segment_fbb(&failure, own, own_rec->last, 1)
                         : BLE_fbb_failure;
        } else {
            BLE_boundary* fbb = nullptr;
            failure = reinterpret_cast<node*>(own);
            status = find_fbb(&fbb, &failure, own, false);
        }
        done = status == BLE_fbb_ok && BLE_check_fbb(list, new_he, false);
        if (done && keep) done = BLE_check_febbs(list, own_rec, false) && BLE_check_febbs(list, new_recs[0], false);
    }
    if (!done && list != nullptr) {
        for (int i = first_new + 1; i <= LIS_length(list); ++i)
            BLE_remove_blend_attrib(reinterpret_cast<EDGE_s*>(LIS_pointer_at(list, i)));
    }
    if (!done && list == nullptr) BLE_remove_blend_attrib(edge);
    return done;
}
