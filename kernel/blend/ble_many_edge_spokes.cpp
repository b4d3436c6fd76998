// BLE_MANY_EDGE_SPOKES: a blended vertex made from spoke blends. The
// vertex face, whose loop alternates vertices of two edges with vertices of
// more, is cut into sectors by straight spokes from a new centre (relaxed
// onto three of the surfaces round it); each spoke carries an exact
// rolling-ball request, each sector the surface across its loop, and the
// blend fix runs again, nested, on the sheet.
//
// Kept true:
// - the shape of the face is checked before anything changes;
// - once the first spoke is made, every way out removes the spokes again;
//   the face itself survives its sectors, and a failure leaves its loop,
//   surface and sense as they were;
// - spokes are held by the tags of their halfedges, so that a spoke the
//   nested fix erased drops out instead of leaving a dead halfedge;
// - a spoke whose two halfedges lie in one loop (the last one left) is a
//   spur and goes with its free end; no edge is ever killed across a face
//   it bounds on both sides;
// - nothing reports; the model changes only through the Euler services.
#include "kernel/blend/ble.h"

#include <cmath>

#include "kernel/data/ds.h"
#include "kernel/data/lis.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

// The most steps of the shape check (two for every three halfedges of the
// loop), and so the most spokes, one for every two steps.
constexpr int spoke_loop_limit = 256;
constexpr int spoke_limit = spoke_loop_limit / 2;
// The vertex types of the spoke blend at the centre and at the loop.
constexpr int spoke_centre_type = 5;
constexpr int spoke_loop_type = 30;
// The vertex type at which the vertex face's halfedge lies two further on.
constexpr int spokes_alternating_larger = 27;

BLE_spoke_line_fn spoke_line_seam = nullptr;
BLE_spoke_fix_fn spoke_fix_seam = nullptr;

node* as_node(const void* p) { return reinterpret_cast<node*>(const_cast<void*>(p)); }

const vector* point_of(const VERTEX_s* v)
{
    return v != nullptr && v->point != nullptr ? &reinterpret_cast<POINT_s*>(v->point)->pvec : nullptr;
}

HALFEDGE_s* back(HALFEDGE_s* h, int n)
{
    for (int i = 0; i < n && h != nullptr; ++i) h = h->backward;
    return h;
}

// Whether the loop walked backwards from S alternates a vertex of two
// edges (one step back) with one of more (two steps back), every face
// across a halfedge visited having a surface; the number of steps into *k.
bool loop_alternates(int* k, HALFEDGE_s* S)
{
    *k = 0;
    HALFEDGE_s* h = S;
    do {
        if (h == nullptr || *k >= spoke_loop_limit || h->other == nullptr || BLE_he_face_has_no_surface(h->other))
            return false;
        const bool two_edges = BLE_n_edges_at_he_vertex(h) == 2;
        if ((*k % 2 == 0) != two_edges) return false;
        h = back(h, *k % 2 == 0 ? 1 : 2);
        ++*k;
    } while (h != S);
    return true;
}

// The next spoke's loop halfedge: three back, across the spoke, one more.
HALFEDGE_s* next_spoke_position(HALFEDGE_s* X)
{
    HALFEDGE_s* h = back(X, 3);
    return h != nullptr && h->other != nullptr ? h->other->backward : nullptr;
}

// Gives the spoke after X (X's end to the centre) its line, its request
// from H0 and its segment pairs.
bool make_spoke_request(HALFEDGE_s* X, HALFEDGE_s* H0, vector centre)
{
    HALFEDGE_s* spoke = X->forward;
    const vector* from = point_of(X->vertex);
    if (spoke == nullptr || spoke->edge == nullptr || spoke->other == nullptr || from == nullptr || H0 == nullptr)
        return false;
    const vector d = centre - *from;
    const double length = std::sqrt(dot(d, d));
    if (!(length > 0)) return false;
    LINE_s* line = GDS_create_line(*from, (1.0 / length) * d, DS_permanent);
    const int attached = spoke_line_seam != nullptr ? spoke_line_seam(spoke->edge, line)
                                                    : MOD_attach_geometry(as_node(spoke->edge), as_node(line), 3);
    if (attached != 1) {
        MOD_delete_geometry(as_node(line), true);
        return false;
    }
    BLE_parameters params{};
    if (!BLE__spoke_parameters(&params, H0)) return false;
    LIST_s* done = LIS_create(LIS_pointer_type, LIS_temporary);
    LIST_s* edges = LIS_create(LIS_pointer_type, LIS_temporary);
    LIS_append_pointer(edges, spoke->edge);
    const int written = BLE_set_edge_blends(done, &params, edges, 0, nullptr, nullptr, false);
    LIS_free(done);
    LIS_free(edges);
    if (written != 1) return false;
    return add_segment_pair(spoke, BLE_get_he_convexity(H0, false), spoke_centre_type, spoke_loop_type,
                            BLE_exact_rb) &&
           add_segment_pair(X, BLE_tangent, BLE_vxt_unset, BLE_vxt_unset, BLE_unblended) &&
           add_segment_pair(spoke->other->forward, BLE_tangent, BLE_vxt_unset, BLE_vxt_unset, BLE_unblended);
}

// The sector of X takes the surface and sense of the face across X.
bool take_surface_across(HALFEDGE_s* X)
{
    FACE_s* sector = BLE__he_face(X);
    const FACE_s* across = X->other != nullptr ? BLE__he_face(X->other) : nullptr;
    if (sector == nullptr || across == nullptr || across->surface == nullptr) return false;
    if (MOD_attach_geometry(as_node(sector), across->surface, 3) != 1) return false;
    if (sector->sense != across->sense) {
        DS_log_if_old(as_node(sector));
        sector->sense = across->sense;
    }
    return true;
}

// Frees the result lists a blend fix handed out (the side-face lists
// holding lists of their own).
void free_fix_lists(LIST_s* blend_faces, LIST_s* side_face_lists, LIST_s* origins)
{
    if (side_face_lists != nullptr) {
        for (int i = 1; i <= LIS_length(side_face_lists); ++i) {
            auto* inner = reinterpret_cast<LIST_s*>(LIS_pointer_at(side_face_lists, i));
            if (inner != nullptr) LIS_free(inner);
        }
        LIS_free(side_face_lists);
    }
    if (blend_faces != nullptr) LIS_free(blend_faces);
    if (origins != nullptr) LIS_free(origins);
}

// The nested blend fix on the sheet: its result, false when it added any
// entry to the coded-node list (those entries are taken out again).
bool blend_spokes_nested(BODY_s* sheet)
{
    static const unsigned char clear_flags[5] = {0, 0, 0, 0, 0};
    const BLE_fix_options options{0, nullptr, clear_flags, 0, 0};
    const LIST_s* before = BLE_coded_nodes();
    const int entries_before = before != nullptr ? LIS_length(before) : 0;
    LIST_s* blend_faces = nullptr;
    LIST_s* side_face_lists = nullptr;
    LIST_s* origins = nullptr;
    LIST_s* coded = nullptr;
    EDGE_s* failing = nullptr;
    auto fix = spoke_fix_seam != nullptr ? spoke_fix_seam : BLE__fix;
    bool result = fix(&blend_faces, &side_face_lists, &origins, &coded, &failing, sheet, true, &options);
    free_fix_lists(blend_faces, side_face_lists, origins);
    const int entries_after = coded != nullptr ? LIS_length(coded) : 0;
    if (entries_after > entries_before) {
        LIS_delete_entries(coded, entries_before + 1, entries_after - entries_before);
        result = false;
    }
    return result;
}

}  // namespace

void BLE__set_spoke_line_seam(BLE_spoke_line_fn fn) { spoke_line_seam = fn; }
void BLE__set_spoke_fix_seam(BLE_spoke_fix_fn fn) { spoke_fix_seam = fn; }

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

void BLE__remove_spokes(const int* tags, int n, const FACE_s* keep)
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
            // The face on the far side of the halfedge killed goes.
            EUL_kill_edge_face(keep != nullptr && BLE__he_face(h->other) == keep ? h->other : h);
        }
    }
}

bool blend_vertex_spokes(LIST_s*, BLE_sheet_pos* P)
{
    HALFEDGE_s* S = many_edge_face_halfedge(P, false);
    HALFEDGE_s* H0 = P != nullptr ? P->c_he : nullptr;
    if (S == nullptr || H0 == nullptr) return false;
    int type = BLE_vxt_unset;
    BLE__get_vx_type(&type, H0, false);
    if (type == spokes_alternating_larger) {
        S = back(S, 2);
        H0 = H0->forward != nullptr ? H0->forward->other : nullptr;
        if (S == nullptr || H0 == nullptr) return false;
    }
    // Three spokes at least, so that the centre has three surfaces.
    int k = 0;
    if (!loop_alternates(&k, S) || k % 2 != 0 || k < 6) return false;
    const int n_spokes = k / 2;
    const vector* first_point = point_of(S->other->vertex);
    FACE_s* face = BLE__he_face(S);
    const bool face_had_surface = face->surface != nullptr;
    const char face_sense = face->sense;
    const int face_tag = DS_tag_of_node(face);
    if (first_point == nullptr) return false;

    // The spur at S first, then a spoke from every third loop vertex back.
    vector sum = *first_point;
    VERTEX_s* centre_vertex = EUL_make_edge_vertex(S);
    HALFEDGE_s* spur_back = S->forward->forward;
    int spokes[spoke_limit];
    int n_made = 0;
    spokes[n_made++] = DS_tag_of_node(S->forward);
    node* surfaces[spoke_limit];
    int n_surfaces = 0;
    bool built = true;
    auto record_sector = [&](HALFEDGE_s* before) {
        HALFEDGE_s* recorded = before != nullptr ? before->other : nullptr;
        const vector* p = recorded != nullptr ? point_of(recorded->vertex) : nullptr;
        const FACE_s* f = BLE__he_face(recorded);
        if (p == nullptr || f == nullptr || f->surface == nullptr) {
            built = false;
            return;
        }
        sum = sum + *p;
        surfaces[n_surfaces++] = f->surface;
    };
    record_sector(S->backward);
    for (HALFEDGE_s* C = back(S, 3); built && C != spur_back; C = back(C, 3)) {
        if (C == nullptr || n_made >= n_spokes) {
            built = false;
            break;
        }
        HALFEDGE_s* spoke = EUL_make_edge_face(C, spur_back->backward);
        if (spoke == nullptr) {
            built = false;
            break;
        }
        spokes[n_made++] = DS_tag_of_node(C->forward);
        const vector* p = point_of(C->other->vertex);
        if (p == nullptr) {
            built = false;
            break;
        }
        sum = sum + *p;
        record_sector(C->backward);
    }
    vector centre = (1.0 / k) * sum;
    built = built && n_made == n_spokes && n_surfaces >= 3 &&
            BLE__relax_to_3_sf(&centre, surfaces[0], surfaces[1], surfaces[2], nullptr, true) == 0 &&
            MOD_attach_geometry(as_node(centre_vertex), as_node(EUL_create_point(centre, DS_permanent)), 3) == 1;

    // Every spoke's line, request and segment pairs, then every sector's
    // surface, then the nested fix.
    HALFEDGE_s* X = S;
    for (int i = 0; built && i < n_spokes; ++i) {
        built = X != nullptr && make_spoke_request(X, H0, centre);
        if (built) {
            H0 = H0->forward != nullptr && H0->forward->other != nullptr && H0->forward->other->forward != nullptr
                     ? H0->forward->other->forward->other
                     : nullptr;
            X = next_spoke_position(X);
        }
    }
    X = S;
    for (int i = 0; built && i < n_spokes; ++i) {
        built = X != nullptr && take_surface_across(X);
        X = built ? next_spoke_position(X) : nullptr;
    }
    const bool result = built && blend_spokes_nested(EUL__body_of_edge(S->edge));

    // The face itself outlives its sectors; a failure gives it back as it
    // was, without a sector's surface and sense.
    node* still = DS_node_of_tag(face_tag);
    face = still != nullptr && DS_node_type(still) == FACE_nt ? reinterpret_cast<FACE_s*>(still) : nullptr;
    BLE__remove_spokes(spokes, n_made, face);
    if (!result && face != nullptr) {
        if (!face_had_surface && face->surface != nullptr) MOD_release_geometry(as_node(face), true);
        if (face->sense != face_sense) {
            DS_log_if_old(as_node(face));
            face->sense = face_sense;
        }
    }
    return result;
}
