// BLE_MANY_EDGE_PATCH: the patch surface of a blended-vertex face where
// more blended edges meet than one vertex blend surface can serve. The
// face's boundary curves go to the hole patch; a face of four sides takes
// one patch or a three-by-three grid of them, a face of 2n halfedges is cut
// into n four-sided sectors round a centre vertex, each taking one patch or
// two-by-two of them. Sub-faces are cut by splitting the sides at the
// patches' corner points and joining the split vertices across the face.
// The xbb intervals whose sheet edges the cut split are then moved onto
// the pieces, split at the vertices between them.
//
// Kept true:
// - nothing reports; every failure is a false result;
// - the sides are gathered and checked before the hole patch is asked
//   for, and the face is left untouched until the patch came back;
// - geometry made here is permanent and lands in the face's body through
//   the Euler and attach services, which log;
// - every walk round a loop is bounded by `loop_limit` halfedges.
#include "kernel/blend/ble.h"

#include <cmath>

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

namespace {

// The most halfedges a patched face's loop may have, and the most sides.
constexpr int loop_limit = 128;
constexpr int side_limit = loop_limit / 2;
// The most split points on one side of a face cut into a grid.
constexpr int grid_limit = 8;

node* as_node(void* p) { return reinterpret_cast<node*>(p); }

double half_session_linear() { return 0.5 * RES_session_linear(); }

double edge_tolerance(const EDGE_s* edge)
{
    return edge != nullptr && edge->tolerance != NULL_DOUBLE ? edge->tolerance : half_session_linear();
}

double vertex_tolerance(const VERTEX_s* vertex)
{
    return vertex != nullptr && vertex->tolerance != NULL_DOUBLE ? vertex->tolerance : half_session_linear();
}

BLE_patch_hole_fn patch_hole_seam = nullptr;
BLE_patch_hole_sectors_fn patch_hole_sectors_seam = nullptr;

int call_patch_hole(CNS_patch_result* result, const double* distance_tolerances, const double* side_tolerances,
                    node* const* surfaces, const CNS_clamp_piece* sides, double range)
{
    if (patch_hole_seam != nullptr)
        return patch_hole_seam(result, distance_tolerances, side_tolerances, surfaces, sides, range, 200, true,
                               DS_permanent);
    return CNS_patch_hole(result, distance_tolerances, side_tolerances, surfaces, sides, range, 200, true,
                          DS_permanent);
}

int call_patch_hole_sectors(CNS_patch_result* results, int m, const double* distance_tolerances,
                            const double* side_tolerances, node* const* surfaces, const CNS_clamp_piece* sides,
                            const CNS_clamp_piece* corners, double range, vector centre, vector normal)
{
    if (patch_hole_sectors_seam != nullptr)
        return patch_hole_sectors_seam(results, m, distance_tolerances, side_tolerances, surfaces, sides, corners,
                                       range, centre, normal);
    // The sector construction fits its own central plane; the normal only
    // guides a caller-supplied construction.
    return CNS_patch_hole_sectors(results, m, distance_tolerances, side_tolerances, surfaces, sides, corners, range,
                                  true, 200, centre.x, centre.y, centre.z, DS_permanent);
}

// The patch point at a parameter corner (0 low, 1 high in each direction).
bool patch_corner(vector* out, node* patch, int u_end, int v_end)
{
    QSU_p_space_class box{};
    QSU_classify_p_space(&box, patch);
    svec s{};
    if (QSU_svec_at_parms(&s, nullptr, 0, 0, u_end != 0 ? box.u.high : box.u.low,
                          v_end != 0 ? box.v.high : box.v.low, patch, false, false) == 1)
        return false;
    *out = s.pvec;
    return true;
}

// One side of the hole: its bounded curve (and corner curve), both as
// cvec pairs, its clamp surface and tolerances.
struct patch_side {
    cvec side_ends[2];
    cvec corner_ends[2];
    node* surface;
};

// The bounded curve of he into ends, reversed onto a copy of its curve
// when the enquiry's sense flag asks, each cvec parameterised; also the
// unbounded curve found, for the surface fall-back.
bool side_curve(cvec ends[2], node** unbounded, HALFEDGE_s* he)
{
    bool sense = false;
    const bounded_curve bc = QTP_bcurve_of_halfedge(&sense, &ends[0], &ends[1], he, true);
    if (bc.start == nullptr || bc.end == nullptr || ends[0].curve == nullptr) return false;
    if (bc.start != &ends[0]) ends[0] = *bc.start;
    if (bc.end != &ends[1]) ends[1] = *bc.end;
    *unbounded = ends[0].curve;
    if (sense) {
        node* copy = GDS_plagiarize(ends[0].curve, DS_temporary);
        ends[0].curve = copy;
        ends[1].curve = copy;
        cvec* pair_a = &ends[0];
        cvec* pair_b = &ends[1];
        void* pair[2] = {pair_a, pair_b};
        GDS_flip_and_swap(pair);
        const cvec first = *static_cast<cvec*>(pair[0]);
        const cvec second = *static_cast<cvec*>(pair[1]);
        ends[0] = first;
        ends[1] = second;
    }
    QCU_parameterise_cvec(&ends[0], 0);
    QCU_parameterise_cvec(&ends[1], 0);
    return true;
}

// The surface of an SP-curve, or of the SP-curve basis of a trimmed curve.
node* sp_surface(node* curve)
{
    if (curve == nullptr) return nullptr;
    if (DS_node_type(curve) == TRIMMED_CURVE_nt) curve = reinterpret_cast<TRIMMED_CURVE_s*>(curve)->basis_curve;
    if (curve == nullptr || DS_node_type(curve) != SP_CURVE_nt) return nullptr;
    return as_node(reinterpret_cast<SP_CURVE_s*>(curve)->surface);
}

// The clamp surface beside the side halfedge: its partner's face's surface
// (a reversed copy for a '-' face), else the surface of an SP side curve.
node* side_surface(HALFEDGE_s* side, node* unbounded)
{
    const FACE_s* face = BLE__he_face(side->other);
    if (face != nullptr && face->surface != nullptr) {
        node* surface = as_node(face->surface);
        return BLE_face_reversed(face) ? GDS_reverse(surface, true, DS_temporary) : surface;
    }
    return sp_surface(unbounded);
}

// The number of halfedges of he's loop; 0 beyond the limit.
int loop_length(HALFEDGE_s* he)
{
    int k = 0;
    HALFEDGE_s* h = he;
    do {
        if (++k > loop_limit) return 0;
        h = h->forward;
    } while (h != nullptr && h != he);
    return h == he ? k : 0;
}

// Splits the face of the four corner halfedges into its 2 x 2 or 3 x 3
// cells at the corners of the patches and attaches them row by row.
bool attach_nine(LIST_s* faces, HALFEDGE_s* const C[4], B_SURFACE_s* const* patches)
{
    node* p[9];
    for (int i = 0; i < 9; ++i) p[i] = as_node(patches[i]);
    vector points[4][2];
    const bool corners_found = patch_corner(&points[0][0], p[0], 1, 0) && patch_corner(&points[0][1], p[1], 1, 0) &&
                               patch_corner(&points[1][0], p[2], 1, 1) && patch_corner(&points[1][1], p[5], 1, 1) &&
                               patch_corner(&points[2][0], p[8], 0, 1) && patch_corner(&points[2][1], p[7], 0, 1) &&
                               patch_corner(&points[3][0], p[6], 0, 0) && patch_corner(&points[3][1], p[3], 0, 0);
    if (!corners_found) return false;
    const vector* sides[4] = {points[0], points[1], points[2], points[3]};
    const int counts[4] = {2, 2, 2, 2};
    HALFEDGE_s* cross = nullptr;
    if (!split_patch_sides(&cross, C, sides, counts)) return false;
    // The cells run bottom, right, top, left in loop order, the bottom
    // towards side C0: the next cell in a row begins after the partner of
    // the cell's right side, the next row with the partner of its first
    // cell's top.
    HALFEDGE_s* row_start = C[0];
    for (int U = 0; U < 3; ++U) {
        HALFEDGE_s* cell = row_start;
        HALFEDGE_s* next_row = nullptr;
        for (int W = 0; W < 3; ++W) {
            if (loop_length(cell) != 4) return false;
            HALFEDGE_s* h[4] = {cell, cell->forward, cell->forward->forward, cell->forward->forward->forward};
            const bool centre = U == 1 && W == 1;
            const bool flags[4] = {centre || (U == 2 && W == 1), centre || (U == 1 && W == 0),
                                   centre || (U == 0 && W == 1), centre || (U == 1 && W == 2)};
            if (W == 0) next_row = h[2]->other;
            if (!attach_patch(faces, h, p[3 * U + W], flags)) return false;
            if (W < 2) cell = h[1]->other->forward;
        }
        row_start = next_row;
        if (U < 2 && row_start == nullptr) return false;
    }
    return true;
}

}  // namespace

void BLE__set_patch_hole_seam(BLE_patch_hole_fn fn) { patch_hole_seam = fn; }
void BLE__set_patch_hole_sectors_seam(BLE_patch_hole_sectors_fn fn) { patch_hole_sectors_seam = fn; }

namespace {

// The faces of a face being cut into a grid: the face and every face the
// cut has split off it, so that joins stay inside it (the face's sides are
// also the sides of the faces beside it).
struct grid_faces {
    FACE_s* faces[(grid_limit + 1) * (grid_limit + 1)];
    int n;
    bool holds(const FACE_s* f) const
    {
        for (int i = 0; i < n; ++i)
            if (faces[i] == f) return true;
        return false;
    }
};

// A halfedge ending at a and one ending at b in one loop of the grid's
// faces; false when the vertices share none.
bool halfedges_in_one_loop(HALFEDGE_s** ha, HALFEDGE_s** hb, VERTEX_s* a, VERTEX_s* b, const grid_faces& grid)
{
    if (a == nullptr || b == nullptr || a->halfedge == nullptr || b->halfedge == nullptr) return false;
    // The halfedges ending at a vertex, turning about it.
    auto ending_at = [](VERTEX_s* v, HALFEDGE_s** out) {
        HALFEDGE_s* first = v->halfedge->vertex == v ? v->halfedge : v->halfedge->other;
        int n = 0;
        HALFEDGE_s* h = first;
        do {
            out[n++] = h;
            h = h->forward != nullptr ? h->forward->other : nullptr;
        } while (h != nullptr && h != first && n < loop_limit);
        return n;
    };
    HALFEDGE_s* at_a[loop_limit];
    HALFEDGE_s* at_b[loop_limit];
    const int n_a = ending_at(a, at_a);
    const int n_b = ending_at(b, at_b);
    for (int i = 0; i < n_a; ++i) {
        if (at_a[i]->loop == nullptr || !grid.holds(at_a[i]->loop->face)) continue;
        for (int j = 0; j < n_b; ++j)
            if (at_b[j]->loop == at_a[i]->loop) {
                *ha = at_a[i];
                *hb = at_b[j];
                return true;
            }
    }
    return false;
}

// A new edge across one loop of the grid's faces from vertex a to vertex
// b, the face split off taken into the grid; null when they share no loop.
HALFEDGE_s* join_vertices(VERTEX_s* a, VERTEX_s* b, grid_faces* grid)
{
    HALFEDGE_s* ha = nullptr;
    HALFEDGE_s* hb = nullptr;
    if (grid->n >= (grid_limit + 1) * (grid_limit + 1) || !halfedges_in_one_loop(&ha, &hb, a, b, *grid))
        return nullptr;
    HALFEDGE_s* edge = EUL_make_edge_face(ha, hb);
    if (edge == nullptr) return nullptr;
    for (FACE_s* f : {BLE__he_face(edge), BLE__he_face(edge->other)})
        if (f != nullptr && !grid->holds(f)) grid->faces[grid->n++] = f;
    return edge;
}

// Whether the halfedge has a curve of its own or one of its exact edge: a
// tolerant edge's curve does not serve its fins.
// (The rule of `QTP_unbounded_curve_of_halfedge`, asked without its
// warnings: no curve is the ordinary case for the sides split here.)
bool patch_side_has_curve(const HALFEDGE_s* h)
{
    if (h == nullptr || h->edge == nullptr) return false;
    return h->curve != nullptr || (h->edge->tolerance == NULL_DOUBLE && h->edge->curve != nullptr);
}

// The split halfedge of one point of a side, walking forward from `from`
// and failing on reaching `stop`.
bool split_at_point(HALFEDGE_s** out, HALFEDGE_s* from, HALFEDGE_s* stop, vector point)
{
    if (from->other == nullptr) return false;
    if (from->edge != nullptr && !patch_side_has_curve(from->other)) {
        if (EUL_split_edge(from) == nullptr) return false;
        *out = from;
        return true;
    }
    HALFEDGE_s* H = from;
    for (int n = 0; n < loop_limit; ++n, H = BLE_next_he(H)) {
        if (H == nullptr || H == stop) return false;
        const VERTEX_s* v = H->vertex;
        if (v != nullptr && v->point != nullptr) {
            const vector at = reinterpret_cast<POINT_s*>(v->point)->pvec;
            if (BLE__coincide(at, point, vertex_tolerance(v))) {
                *out = H;
                return true;
            }
        }
        EDGE_s* edge = H->edge;
        if (edge == nullptr || (edge->curve == nullptr && H->curve == nullptr && H->other->curve == nullptr))
            return false;
        bool sense = false;
        cvec start{}, end{};
        const bounded_curve bc = QTP_bcurve_of_halfedge(&sense, &start, &end, H, true);
        if (bc.start == nullptr || bc.end == nullptr) return false;
        cvec on{};
        if (!COI_pvec_cvecs_apprx(&on, point, bc.start, bc.end, edge_tolerance(edge))) continue;
        const bool first = edge->halfedge == H;
        EDGE_s* new_edge = nullptr;
        VERTEX_s* new_vertex = nullptr;
        int result = 0;
        if (edge->tolerance == NULL_DOUBLE) {
            result = MOD_split_edge_at_point(&new_edge, &new_vertex, edge, first, on);
        } else {
            cvec pair[2] = {};
            pair[first ? 1 : 0] = on;
            result = MOD_g_split_edge(&new_edge, &new_vertex, edge, first, pair, 2);
        }
        if (result != 7 || new_vertex == nullptr) return false;
        *out = H->vertex == new_vertex ? H : H->backward != nullptr && H->backward->vertex == new_vertex ? H->backward
                                                                                                    : nullptr;
        return *out != nullptr;
    }
    return false;
}

}  // namespace

bool split_patch_sides(HALFEDGE_s** first_cross, HALFEDGE_s* const C[4], const vector* const points[4],
                       const int counts[4])
{
    *first_cross = nullptr;
    const int d = counts[0];
    const int m = counts[1];
    if (d < 0 || m < 0 || counts[2] != d || counts[3] != m || d > grid_limit || m > grid_limit) return false;
    grid_faces grid{};
    grid.faces[grid.n++] = BLE__he_face(C[0]);
    // The split vertices of each side, in order along it.
    VERTEX_s* split[4][grid_limit];
    for (int i = 0; i < 4; ++i) {
        HALFEDGE_s* from = C[i];
        for (int j = 0; j < counts[i]; ++j) {
            HALFEDGE_s* H = nullptr;
            if (!split_at_point(&H, from, C[(i + 1) % 4], points[i][j])) return false;
            split[i][j] = H->vertex;
            from = BLE_next_he(H);
        }
    }
    // The grid: a cross edge from side C0 to side C2 for each e < d, cut at
    // each crossing in turn and the crossing joined to the one before it
    // across the face (to side C3 first); side C1's split vertices are
    // joined last.
    VERTEX_s* previous[grid_limit];
    for (int l = 0; l < m; ++l) previous[l] = split[3][m - 1 - l];
    for (int e = 0; e <= d; ++e) {
        HALFEDGE_s* piece = nullptr;
        if (e < d) {
            HALFEDGE_s* cross = join_vertices(split[0][e], split[2][d - 1 - e], &grid);
            if (cross == nullptr) return false;
            if (e == 0) *first_cross = cross;
            // The piece still running to side C2, cut from its C0 end.
            piece = cross->vertex == split[2][d - 1 - e] ? cross : cross->other;
        }
        for (int l = 0; l < m; ++l) {
            VERTEX_s* crossing = split[1][l];
            if (e < d) {
                HALFEDGE_s* rest = EUL_split_edge(piece);
                if (rest == nullptr) return false;
                crossing = piece->vertex;
                piece = rest;
            }
            if (join_vertices(crossing, previous[l], &grid) == nullptr) return false;
            previous[l] = crossing;
        }
    }
    return true;
}

bool attach_patch(LIST_s* faces, HALFEDGE_s* const C[4], node* patch, const bool flags[4])
{
    // Corner of Cl's vertex as (u end, v end), and Cl's side as the
    // constant parameter (u or v) at its end.
    static constexpr int corner_u[4] = {1, 1, 0, 0};
    static constexpr int corner_v[4] = {0, 1, 1, 0};
    QSU_p_space_class box{};
    QSU_classify_p_space(&box, patch);
    for (int l = 0; l < 4; ++l) {
        HALFEDGE_s* Cl = C[l];
        VERTEX_s* vertex = Cl->vertex;
        if (vertex != nullptr && vertex->point == nullptr) {
            vector at{};
            if (!patch_corner(&at, patch, corner_u[l], corner_v[l])) return false;
            if (MOD_attach_geometry(as_node(vertex), as_node(EUL_create_point(at, DS_permanent)), 3) != 1)
                return false;
        }
        EDGE_s* edge = Cl->edge;
        if (edge == nullptr) return false;
        if (patch_side_has_curve(Cl)) continue;
        // Sides 0 and 2 hold v and run in u; sides 1 and 3 hold u.
        const bool constant_u = l == 1 || l == 3;
        const double parameter = l == 0 ? box.v.low : l == 1 ? box.u.high : l == 2 ? box.v.high : box.u.low;
        const interval run = constant_u ? box.v : box.u;
        if (edge->tolerance != NULL_DOUBLE) {
            node* sp = CNS_sp_curve_uv_line(patch, parameter, run.low, run.high, constant_u, DS_permanent);
            if (sp == nullptr) return false;
            if (l >= 2) GDS_flip_sense(sp);
            TRIMMED_CURVE_s* trimmed = nullptr;
            if (QCU_trimmed_curve_of_curve(&trimmed, sp, DS_permanent) != 0 || trimmed == nullptr) return false;
            if (MOD_attach_geometry(as_node(Cl), as_node(trimmed), 3) != 1) return false;
            HALFEDGE_s* partner = Cl->other;
            if (partner != nullptr && partner->curve != nullptr) {
                MOD_release_geometry(as_node(partner), true);
                if (BLE__he_face(partner) != nullptr && BLE__he_face(partner)->surface != nullptr &&
                    MOD_set_edge_tol(nullptr, edge, edge_tolerance(edge), true, true, true) != 7)
                    return false;
            }
        } else {
            bounded_curve bc{};
            cvec ends[2] = {};
            if (QCS_parameter_curve(&bc, patch, constant_u ? 0 : 1, parameter, NULL_DOUBLE, NULL_DOUBLE, DS_permanent,
                                    &ends[0], &ends[1]) != 0 ||
                bc.start == nullptr || bc.end == nullptr)
                return false;
            if (bc.start != &ends[0]) ends[0] = *bc.start;
            if (bc.end != &ends[1]) ends[1] = *bc.end;
            if ((l >= 2) != (edge->halfedge != Cl)) {
                cvec* a = &ends[0];
                cvec* b = &ends[1];
                void* pair[2] = {a, b};
                GDS_flip_and_swap(pair);
                const cvec first = *static_cast<cvec*>(pair[0]);
                const cvec second = *static_cast<cvec*>(pair[1]);
                ends[0] = first;
                ends[1] = second;
            }
            node* geometry = ends[0].curve;
            if (!flags[l]) {
                TRIMMED_CURVE_s* trimmed = nullptr;
                if (QCU_make_trimmed_curve(&trimmed, &ends[0], &ends[1], DS_permanent) != 0 || trimmed == nullptr)
                    return false;
                geometry = as_node(trimmed);
            }
            if (MOD_attach_geometry(as_node(edge), geometry, 3) != 1) return false;
        }
        const double tolerance = edge_tolerance(edge);
        for (VERTEX_s* v : {Cl->vertex, Cl->backward != nullptr ? Cl->backward->vertex : nullptr})
            if (v != nullptr && vertex_tolerance(v) < tolerance) MOD_set_vertex_tol(v, tolerance);
    }
    FACE_s* face = BLE__he_face(C[0]);
    if (face == nullptr || MOD_attach_geometry(as_node(face), patch, 3) != 1) return false;
    if (faces != nullptr) LIS_append_pointer(faces, face);
    return true;
}

bool patch_face(LIST_s* faces, HALFEDGE_s* S, const vector* centre, const vector* normal, double r)
{
    const int k = loop_length(S);
    if (k < 4 || k % 2 != 0) return false;
    if (k != 4 && centre == nullptr) return false;
    const int n_sides = k == 4 ? 4 : k / 2;
    const int step = k == 4 ? 1 : 2;
    patch_side sides[side_limit];
    double distance_tolerances[side_limit];
    double side_tolerances[side_limit];
    node* surfaces[side_limit];
    CNS_clamp_piece side_pieces[side_limit];
    CNS_clamp_piece corner_pieces[side_limit];
    bool gathered = true;
    HALFEDGE_s* side = S;
    for (int i = 0; i < n_sides; ++i) {
        patch_side& ps = sides[i];
        const double x = edge_tolerance(side->edge);
        distance_tolerances[i] = x / 2;
        side_tolerances[i] = 5 * x;
        node* unbounded = nullptr;
        if (side->other == nullptr || !side_curve(ps.side_ends, &unbounded, side->other)) return false;
        side_pieces[i] = {&ps.side_ends[0], &ps.side_ends[1]};
        if (k != 4) {
            node* corner_curve = nullptr;
            HALFEDGE_s* corner = side->forward;
            if (corner->other == nullptr || !side_curve(ps.corner_ends, &corner_curve, corner->other)) return false;
            corner_pieces[i] = {&ps.corner_ends[0], &ps.corner_ends[1]};
        }
        ps.surface = side_surface(side, unbounded);
        surfaces[i] = ps.surface;
        if (ps.surface == nullptr) gathered = false;
        for (int j = 0; j < step; ++j) side = side->backward;
    }
    if (!gathered) return false;
    if (k == 4) {
        CNS_patch_result result{};
        if (call_patch_hole(&result, distance_tolerances, side_tolerances, surfaces, side_pieces, r) != 2)
            return false;
        HALFEDGE_s* const C[4] = {S, S->forward, S->forward->forward, S->forward->forward->forward};
        if (result.count == 1 && result.surfaces != nullptr) {
            const bool none[4] = {};
            return attach_patch(faces, C, as_node(result.surfaces[0]), none);
        }
        if (result.count == 9 && result.surfaces != nullptr) return attach_nine(faces, C, result.surfaces);
        return false;
    }
    CNS_patch_result results[side_limit] = {};
    if (call_patch_hole_sectors(results, n_sides, distance_tolerances, side_tolerances, surfaces, side_pieces,
                                corner_pieces, r, *centre, normal != nullptr ? *normal : vector{}) != 2)
        return false;
    for (int i = 0; i < n_sides; ++i)
        if (results[i].surfaces == nullptr || (results[i].count != 1 && results[i].count != 4)) return false;
    // Cut the face into one four-sided face per side round a centre vertex.
    if (EUL_make_edge_vertex(S) == nullptr) return false;
    HALFEDGE_s* spur = S->forward;
    HALFEDGE_s* H = S->backward->backward;
    for (int n = 0; H != spur->other; ++n) {
        if (n >= side_limit || EUL_make_edge_face(H, spur->other->backward) == nullptr) return false;
        H = H->backward->backward;
    }
    HALFEDGE_s* C0 = S->forward->forward;
    for (int i = 0; i < n_sides; ++i) {
        if (loop_length(C0) != 4) return false;
        HALFEDGE_s* const C[4] = {C0, C0->forward, C0->forward->forward, C0->forward->forward->forward};
        const bool none[4] = {};
        if (results[i].count == 1) {
            if (!attach_patch(faces, C, as_node(results[i].surfaces[0]), none)) return false;
        } else {
            node* p[4];
            for (int j = 0; j < 4; ++j) p[j] = as_node(results[i].surfaces[j]);
            vector points[4];
            if (!patch_corner(&points[0], p[0], 1, 0) || !patch_corner(&points[1], p[3], 1, 0) ||
                !patch_corner(&points[2], p[3], 0, 1) || !patch_corner(&points[3], p[0], 0, 1))
                return false;
            const vector* pts[4] = {&points[0], &points[1], &points[2], &points[3]};
            const int counts[4] = {1, 1, 1, 1};
            HALFEDGE_s* cross = nullptr;
            if (!split_patch_sides(&cross, C, pts, counts)) return false;
            // Cells from the corners: C0's (patch 0), C1's (patch 1), C3's
            // (patch 2) and C2's (patch 3), each from its side towards C0.
            HALFEDGE_s* cell0 = C[0];
            HALFEDGE_s* cell1 = cell0->forward->other->forward;
            HALFEDGE_s* cell2 = cell0->forward->forward->other;
            HALFEDGE_s* cell3 = cell1->forward->forward->other;
            HALFEDGE_s* cells[4] = {cell0, cell1, cell2, cell3};
            for (int j = 0; j < 4; ++j) {
                HALFEDGE_s* c = cells[j];
                if (loop_length(c) != 4) return false;
                HALFEDGE_s* const h[4] = {c, c->forward, c->forward->forward, c->forward->forward->forward};
                if (!attach_patch(faces, h, p[j], none)) return false;
            }
        }
        C0 = C0->other->forward;
    }
    return true;
}

namespace {

// An xbb interval round the vertex whose sheet edge the patch may split,
// with the vertex at the end of its sheet halfedge (A) and at its start (B).
struct sheet_interval {
    BLE_interval* interval;
    VERTEX_s* A;
    VERTEX_s* B;
};

// The most xbb intervals gathered round one vertex.
constexpr int gathered_limit = 4 * loop_limit;

// The larger of r and the absolute range on he's side of its blend.
double wider_range(double r, HALFEDGE_s* he)
{
    BLE_parameters params{};
    const int status = he != nullptr ? BLE_he_blend_parameters(&params, he) : 0;
    if (status != BLE_fp_ok && status != BLE_fp_variable) return r;
    const double range = std::fabs(BLE_he_side_range(&params, he, false, nullptr));
    return range > r ? range : r;
}

// The ends of he's bounded curve into the interval.
bool take_sheet_halfedge(BLE_interval* I, HALFEDGE_s* he)
{
    bool sense = false;
    cvec start{}, end{};
    const bounded_curve bc = QTP_bcurve_of_halfedge(&sense, &start, &end, he, true);
    if (bc.start == nullptr || bc.end == nullptr) return false;
    I->sheet_o = as_node(he);
    I->start = *bc.start;
    I->end = *bc.end;
    return true;
}

// Moves the interval onto the sheet halfedges from the one ending at A back
// to the one starting at B, splitting it at the vertices between them.
bool follow_split_sheet_edge(const sheet_interval& gathered)
{
    BLE_interval* I = gathered.interval;
    auto* start = reinterpret_cast<HALFEDGE_s*>(I->sheet_o);
    HALFEDGE_s* J = start;
    for (int n = 0; J != nullptr && J->vertex != gathered.A; ++n, J = J->forward)
        if (n >= loop_limit) return false;
    HALFEDGE_s* K = start;
    for (int n = 0; K != nullptr && (K->other == nullptr || K->other->vertex != gathered.B); ++n, K = K->backward)
        if (n >= loop_limit) return false;
    if (J == nullptr || K == nullptr) return false;
    for (int n = 0; n < loop_limit && J != nullptr; ++n, J = J->backward) {
        if (J == K) return take_sheet_halfedge(I, K);
        const VERTEX_s* v = J->other != nullptr ? J->other->vertex : nullptr;
        if (v == nullptr || v->point == nullptr) return false;
        BLE_interval* second =
            BLE_split_interval(I, reinterpret_cast<POINT_s*>(v->point)->pvec, 10 * vertex_tolerance(v));
        if (second == nullptr || !take_sheet_halfedge(I, J)) return false;
        I = second;
    }
    return false;
}

}  // namespace

bool patch_vertex_face(LIST_s* faces, BLE_sheet_pos* P)
{
    HALFEDGE_s* S = many_edge_face_halfedge(P, true);
    if (S == nullptr || P->c_he == nullptr) return false;
    if (BLE__he_face(S)->surface != nullptr) return true;

    // The xbb intervals with sheet edges round P's vertex, and the largest
    // blend range there.
    sheet_interval gathered[gathered_limit];
    int n_gathered = 0;
    double r = 0;
    const int n = BLE_n_edges_at_he_vertex(P->c_he);
    HALFEDGE_s* he = P->c_he;
    for (int i = 0; i < n && he != nullptr; ++i) {
        const BLE_he_data* rec = BLE__he_record(he);
        const BLE_segment* last = rec != nullptr ? rec->last : nullptr;
        for (BLE_interval* I : BLE_intervals_of(last != nullptr ? last->xbb : nullptr)) {
            if (I->sheet_o == nullptr || DS_node_type(I->sheet_o) != HALFEDGE_nt) continue;
            auto* sheet_o = reinterpret_cast<HALFEDGE_s*>(I->sheet_o);
            if (n_gathered >= gathered_limit || sheet_o->other == nullptr) return false;
            gathered[n_gathered++] = {I, sheet_o->vertex, sheet_o->other->vertex};
        }
        r = wider_range(wider_range(r, he), he->other);
        HALFEDGE_s* next = BLE_next_he(he);
        he = next != nullptr ? next->other : nullptr;
    }

    const VERTEX_s* vertex = P->c_he->vertex;
    const auto* vb = vertex != nullptr
                         ? static_cast<const BLE_vertex_blend*>(DS_find_ephemeral(vertex, BLE_vertex_blend_ephemeral))
                         : nullptr;
    const bool has_centre = vb != nullptr && vb->centre.x != NULL_DOUBLE;
    const bool has_normal = vb != nullptr && vb->normal.x != NULL_DOUBLE;
    if (!patch_face(faces, S, has_centre ? &vb->centre : nullptr, has_normal ? &vb->normal : nullptr, r))
        return false;
    for (int i = 0; i < n_gathered; ++i)
        if (!follow_split_sheet_edge(gathered[i])) return false;
    return true;
}
