// End cases of face boundary blocks by vertex type: the end against an
// unblended neighbouring edge, whose curve is lengthened beyond the vertex
// when it stops short (`BLE__end_10`, `extend_edge_10`), and the test of
// whether a blend that cannot end there would run on round the vertex
// (`blend_meets_next_face`); the end beside a blended neighbouring edge,
// where the two blend boundaries on the face meet (`BLE__end_3`), with the
// special arrangements of equal rolling balls. Reports carry the file
// label of the fbb start.
//
// Kept true: a neighbouring edge curve that is a permanent node is never
// lengthened, only a temporary copy of it; a segment's face halfedge that
// a search swaps is put back on every way out, an unwind included; every
// walk round a vertex or a loop is bounded by the number of nodes in the
// store; an end point is written only by a search that found one.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* module_name = "BLE";
constexpr const char* file_label = "BLE_FBB_START";

int type_of(const node* n) { return n != nullptr ? DS_node_type(n) : 0; }

node* face_surface(const FACE_s* face) { return face != nullptr ? face->surface : nullptr; }

box grown(box b, double d)
{
    b.x.low -= d;
    b.x.high += d;
    b.y.low -= d;
    b.y.high += d;
    b.z.low -= d;
    b.z.high += d;
    return b;
}

// The segment's tolerance in end searches: `fallback` when it is unset or
// negligible against the session precision.
double seg_search_tolerance(const BLE_segment* seg, double fallback)
{
    const double t = seg->tolerance;
    if (t == NULL_DOUBLE || RES_is_within_half_precision(0.5 * t)) return fallback;
    return t;
}

BLE_he_data* own_record(HALFEDGE_s* he, BLE_segment* seg)
{
    return seg->eph != nullptr ? seg->eph : BLE_get_he_data(he);
}

// The record next to rec in the walk round the vertex at this end
// (backward at the start, forward at the end), or against it.
BLE_he_data* walk_step(BLE_he_data* rec, bool at_start)
{
    if (rec == nullptr) return nullptr;
    return at_start ? BLE_he_data_backward(rec) : BLE_he_data_forward(rec);
}
BLE_he_data* walk_back(BLE_he_data* rec, bool at_start)
{
    if (rec == nullptr) return nullptr;
    return at_start ? BLE_he_data_forward(rec) : BLE_he_data_backward(rec);
}

// Holds a segment's face halfedge swapped for one search and puts it back.
struct face_he_swap {
    BLE_segment* seg;
    HALFEDGE_s* saved;
    face_he_swap(BLE_segment* s, HALFEDGE_s* he) : seg(s), saved(s->face_he) { seg->face_he = he; }
    ~face_he_swap() { seg->face_he = saved; }
    face_he_swap(const face_he_swap&) = delete;
    face_he_swap& operator=(const face_he_swap&) = delete;
};

// The surface of the face beyond the neighbouring edge, or the bound on
// the far side of a neighbouring blend that rests on the neighbouring
// halfedge's face. `*replaced` tells which, `*far_range` the blend's range
// on the side of the bound.
node* surface_beyond(bool* replaced, double* far_range, HALFEDGE_s* nbr)
{
    *replaced = false;
    *far_range = NULL_DOUBLE;
    node* s = face_surface(BLE__he_face(nbr->other));
    if (s == nullptr || type_of(s) != BLENDED_EDGE_nt) return s;
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(s);
    node* own = face_surface(BLE__he_face(nbr));
    for (int i = 0; i < 2; ++i) {
        if (own == nullptr || blend->surface[i] != own) continue;
        *replaced = true;
        *far_range = blend->range[1 - i];
        return reinterpret_cast<node*>(GDS_create_blend_bound(s, static_cast<short>(1 - i), '+', DS_temporary));
    }
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// The neighbouring edge's curve carried on beyond the vertex
// ---------------------------------------------------------------------------

int extend_edge_10(cvec* ext_start, cvec* ext_end, cvec* b_start, cvec* b_end, bool* moved, double distance,
                   HALFEDGE_s* nbr, bool at_start)
{
    constexpr const char* routine = "extend_edge_10";
    *moved = false;
    if (nbr == nullptr || nbr->other == nullptr || b_start == nullptr || b_end == nullptr) return BLE_fbb_failure;
    const int cls = BLE_classify_he_end(at_start ? nbr : nbr->other);
    if (cls == 3 || cls == 4 || cls == 5 || cls == 8) return BLE_fbb_failure;

    box face_box{};
    FACE_s* face = BLE__he_face(nbr);
    if (face == nullptr || BOX_topol_item(&face_box, reinterpret_cast<node*>(face), 0) != 0) {
        ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, "failed to box he->backward->loop->face");
        return BLE_fbb_failure;
    }

    *moved = tangent_edge_curve(b_start, b_end, nbr);
    if (!*moved) extend_edge_curve(b_start, b_end, nbr, !at_start);

    cvec reference = at_start ? *b_start : *b_end;
    if (reference.curve == nullptr) return BLE_fbb_failure;
    if (reference.t == NULL_DOUBLE) QCU_parameterise_cvec(&reference, 0);
    cvec s{}, e{};
    const int boxed = CNS_boxed_curve({&s, &e, reference.curve, grown(face_box, distance), &reference, 1});
    if (boxed != CNS_boxed_found && boxed != CNS_boxed_collapsed) return BLE_fbb_failure;
    if (boxed == CNS_boxed_collapsed && (s.curve == nullptr || e.curve == nullptr)) s = e = reference;
    const bool boxed_ends_meet = BLE__coincide(s.pvec, e.pvec, RES_linear());
    if (boxed_ends_meet && QCU_classify_curve(reference.curve) == QCU_periodic) {
        // A closed curve: the lengthening runs right round it.
        s = reference;
        e = reference;
    }

    // The boxed piece comes in the curve's parameter order, which on a
    // copy flipped to run along the halfedge is against it: its end beyond
    // the vertex is the one on the far side from the other boundary end.
    const vector away_from = at_start ? b_start->pvec : b_end->pvec;
    const cvec& beyond = BLE__snapped_length(s.pvec - away_from) > BLE__snapped_length(e.pvec - away_from) ? s : e;
    if (at_start) {
        *ext_start = *b_end;
        *ext_end = beyond;
    } else {
        *ext_start = beyond;
        *ext_end = *b_start;
    }
    if (!BLE__coincide(ext_start->pvec, ext_end->pvec, RES_linear())) return BLE_fbb_ok;
    return boxed_ends_meet ? BLE_fbb_ok : BLE_fbb_failure;
}

// ---------------------------------------------------------------------------
// Whether the blend runs on round the vertex onto the next face
// ---------------------------------------------------------------------------

bool blend_meets_next_face(BLE_parameters parameters, HALFEDGE_s* he, BLE_segment* seg, bool at_start)
{
    if (he == nullptr || seg == nullptr || he->other == nullptr) return false;
    BLE_he_data* N = walk_step(own_record(he, seg), at_start);
    HALFEDGE_s* across = N != nullptr && N->other != nullptr ? N->other->he : nullptr;
    node* across_surface = face_surface(BLE__he_face(across));
    node* own_surface = face_surface(BLE__he_face(he));
    if (seg->bound == nullptr || across_surface == nullptr || own_surface == nullptr) return false;

    BLE_segment* partner = seg->other;
    const double r1 = BLE_he_side_range(&parameters, he, at_start, seg);
    const double r2 = BLE_he_side_range(&parameters, he->other, !at_start, partner);
    if (r1 == NULL_DOUBLE || r2 == NULL_DOUBLE) return false;
    const FACE_s* partner_face = partner != nullptr ? BLE_seg_face(partner) : BLE__he_face(he->other);
    const bool senses_differ = BLE_face_reversed(partner_face) != BLE_face_reversed(BLE__he_face(across));
    node* bound_1 = nullptr;
    node* trial_bound = nullptr;
    BLE_make_rb_blend_and_bounds(&bound_1, &trial_bound, own_surface, across_surface, r1, r2, false, senses_differ,
                                 DS_temporary);
    if (trial_bound == nullptr) return false;

    vector help = null_vector;
    if (at_start)
        BLE__boundary_help(&help, he->backward, he, std::fabs(r2), nullptr);
    else
        BLE__boundary_help(&help, he, he->forward, std::fabs(r2), nullptr);
    if (vector_is_null(help)) return false;
    node* seg_surface = face_surface(BLE_seg_face(seg));
    if (seg_surface == nullptr) seg_surface = own_surface;
    return BLE__relax_to_3_sf(&help, seg_surface, seg->bound, trial_bound, he, true) == 0;
}

// ---------------------------------------------------------------------------
// The end against an unblended neighbouring edge
// ---------------------------------------------------------------------------

int BLE__end_10(vector* P, HALFEDGE_s** end_he, double* tol, HALFEDGE_s* he, BLE_parameters parameters,
                bounded_curve* var_curve, bool no_bound, BLE_segment* seg, bool at_start, bool forced, bool end_26)
{
    *end_he = nullptr;
    if (he == nullptr || seg == nullptr || he->other == nullptr) return BLE_fbb_failure;
    const int limit = DS_highest_tag() + 2;
    bool W = at_start;

    // The neighbouring record: beside the segment's own in the walk round
    // the vertex, or turned to from its other where many records meet.
    const int blend_type = BLE_seg_blend_type(parameters.type, seg);
    FACE_s* seg_face = BLE_seg_face(seg);
    const bool on_other_face = seg_face != BLE__he_face(he);
    BLE_he_data* R = own_record(he, seg);
    if (R == nullptr) return BLE_fbb_failure;
    const bool many = BLE_count_he_data_round_vertex(R, !at_start) >= 4;
    BLE_he_data* N = nullptr;
    if (!many)
        N = walk_step(R, at_start);
    else if (R->other != nullptr)
        N = walk_back(R->other, at_start);
    HALFEDGE_s* nbr = N != nullptr ? N->he : nullptr;
    if (nbr == nullptr || nbr->other == nullptr) return BLE_fbb_failure;
    bool lengthen = !many;

    // The neighbouring boundary's ends, on a private copy of a model curve.
    BLE_cvec bs{}, be{};
    const bool have_ends = BLE_he_bcurve_ends(&bs, &be, nbr) && bs.curve != nullptr;
    node* nbr_curve = have_ends ? bs.curve : nullptr;
    if (have_ends && DS_node_permanence(bs.curve) == DS_permanent) {
        node* copy = GDS_plagiarize(bs.curve, DS_temporary);
        bs.curve = copy;
        be.curve = copy;
    }

    FACE_s* nbr_face = BLE__he_face(nbr);
    FACE_s* across_face = seg->face_he != nullptr ? BLE__he_face(seg->face_he->other) : nullptr;
    if (nbr_face != seg_face && nbr_face != across_face) return BLE_fbb_ovlp_loop;

    // The other boundary: the lengthened neighbouring curve, else the
    // surface beyond the neighbouring edge.
    VERTEX_s* vertex = BLE__vertex_at_end(he, at_start);
    FACE_s* beyond_face = BLE__he_face(nbr->other);
    node* beyond = face_surface(beyond_face);
    const double side_range = std::fabs(BLE_he_side_range(&parameters, he, at_start, seg));
    cvec xs{}, xe{};
    bool moved = false;
    BLE_end_side* other = nullptr;
    bool curve_side = false;
    if (!on_other_face && !many && have_ends &&
        extend_edge_10(&xs, &xe, &bs, &be, &moved, side_range, nbr, at_start) == BLE_fbb_ok) {
        other = make_end_side(nbr, nullptr, true, &xs, &xe, nullptr, false, vertex);
        curve_side = true;
    }
    bool replaced = false;
    double far_range = NULL_DOUBLE;
    auto surface_side = [&]() -> BLE_end_side* {
        node* s = surface_beyond(&replaced, &far_range, nbr);
        if (s == nullptr) return nullptr;
        return make_end_side(nbr, nullptr, false, nullptr, nullptr, s, true, vertex);
    };
    if (other == nullptr && beyond != nullptr) {
        other = surface_side();
        W = !at_start;
    }

    bool side_flag = !BLE_face_reversed(beyond_face);
    if (replaced && !on_other_face && !many) side_flag = far_range != NULL_DOUBLE && far_range > RES_linear();
    if (seg->convexity == BLE_convex) side_flag = !side_flag;

    const double seg_half = seg_search_tolerance(seg, 0.5 * RES_session_linear());
    const double seg_full = seg_search_tolerance(seg, RES_session_linear());
    double t = curve_side ? seg_half + BLE__edge_test_tolerance(nbr) : seg_full;

    BLE_end_side* own = nullptr;
    if (blend_type == BLE_var_rad && seg->bound == nullptr) {
        if (var_curve != nullptr && var_curve->start != nullptr && var_curve->end != nullptr)
            own = make_end_side(he, seg, true, var_curve->start, var_curve->end, nullptr, false, nullptr);
    } else {
        own = make_end_side(he, seg, false, nullptr, nullptr, nullptr, false, nullptr);
    }

    int status = BLE_fbb_failure;
    vector partner = null_vector;
    if (other != nullptr && own != nullptr) {
        status = find_end_pt(P, tol, own, other, t, !W, vertex, false, false, side_flag);

        if (lengthen && !on_other_face && curve_side) {
            if (status != BLE_fbb_ok) {
                cvec ys{}, ye{};
                bool moved_again = false;
                const double d2 = 2 * std::fabs(BLE_he_side_range(&parameters, he, W, seg));
                if (extend_edge_10(&ys, &ye, &xs, &xe, &moved_again, d2, nbr, W) == BLE_fbb_ok) {
                    xs = ys;
                    xe = ye;
                    moved = moved || moved_again;
                    status = find_end_pt(P, tol, own, other, t, !W, vertex, false, false, side_flag);
                }
            }
            if (status == BLE_fbb_ok && nbr->edge != nullptr && nbr->edge->tolerance != NULL_DOUBLE &&
                beyond != nullptr) {
                // A tolerant neighbouring edge: the point must lie on the
                // faces it joins.
                const double et = nbr->edge->tolerance;
                bool on_faces = false;
                if (!moved) {
                    svec on{};
                    on_faces = COI_pvec_surface_apprx(&on, *P, beyond, et, false);
                } else {
                    on_faces = true;
                    for (node* s : {face_surface(nbr_face), beyond}) {
                        char exact = 0;
                        double d = NULL_DOUBLE;
                        vector g = null_vector;
                        if (s == nullptr || QSU_distance(&exact, &d, &g, nullptr, s, *P, 0, NULL_DOUBLE) > 2 ||
                            d == NULL_DOUBLE || std::fabs(d) > et)
                            on_faces = false;
                    }
                }
                if (!on_faces) return BLE_fbb_failure;
            }
            if (status != BLE_fbb_ok && beyond != nullptr) {
                // Against the surface beyond, the lengthening given up.
                other = surface_side();
                if (other != nullptr) {
                    t = seg_full;
                    lengthen = false;
                    curve_side = false;
                    W = !W;
                    status = find_end_pt(P, tol, own, other, t, !W, vertex, false, false, side_flag);
                }
            }
        }
        if (status == BLE_fbb_ok && lengthen && !on_other_face) {
            cvec on{};
            if (nbr_curve != nullptr && COI_pvec_curve_apprx(&on, *P, nbr_curve, t, true))
                partner = on.pvec;
            else
                status = BLE_fbb_failure;
        }
    }

    // A segment on another face takes its partner point from a search along
    // the boundary of its old face halfedge's other.
    if (on_other_face && status == BLE_fbb_ok && seg->face_he != nullptr && seg->face_he->other != nullptr) {
        BLE_cvec cs{}, ce{};
        HALFEDGE_s* old_other = seg->face_he->other;
        if (!BLE_he_bcurve_ends(&cs, &ce, old_other)) {
            status = BLE_fbb_failure;
        } else {
            face_he_swap swap(seg, he);
            BLE_end_side* along = make_end_side(he, seg, true, &cs, &ce, nullptr, false, nullptr);
            vector Q = null_vector;
            double qt = NULL_DOUBLE;
            if (find_end_pt(&Q, &qt, along, other, t, W, vertex, false, false, side_flag) == BLE_fbb_ok)
                partner = Q;
            else
                status = BLE_fbb_failure;
        }
    }

    if (status != BLE_fbb_ok && status != BLE_fbb_failure) return status;
    if (status != BLE_fbb_ok) {
        *P = null_vector;
        *tol = NULL_DOUBLE;
        *end_he = nullptr;
        // Round the vertex, only past a neighbouring edge with nothing beyond.
        if (beyond == nullptr && !many) {
            status = BLE__end_2(P, end_he, tol, he, parameters, var_curve, no_bound, 2, seg, W, false, forced, false);
            if (status == BLE_fbb_ok && BLE__he_face(he) == seg_face) {
                int i = 0;
                for (BLE_he_data* r = N; r != nullptr && r->he != *end_he; r = walk_step(r, W), ++i) {
                    if (i > limit || BLE_count_he_data_round_vertex(r, !W) != 2) return BLE_fbb_illegal_ovlp;
                }
            }
            if (status != BLE_fbb_failure) return status;
        }
        *P = null_vector;
        *tol = NULL_DOUBLE;
        *end_he = nullptr;
        if (!end_26 && blend_meets_next_face(parameters, he, seg, W)) return 18;
        return BLE_fbb_illegal_ovlp;
    }

    if (lengthen && !moved && !vector_is_null(partner) &&
        !BLE_edge_reaches_point(nbr, partner, std::fabs(BLE_he_side_range(&parameters, he, W, seg)), !at_start,
                                at_start))
        return BLE_fbb_failure;
    return BLE_fbb_ok;
}

// ---------------------------------------------------------------------------
// The end beside a blended neighbouring edge
// ---------------------------------------------------------------------------

namespace {

double half_res_if_unset(double t) { return t == NULL_DOUBLE ? 0.5 * RES_linear() : t; }

bool same_magnitude(double a, double b)
{
    if (a == NULL_DOUBLE || b == NULL_DOUBLE) return a == b;
    return std::fabs(std::fabs(a) - std::fabs(b)) <= RES_linear();
}

// Whether the faces across two edges carry coincident surfaces of the same
// orientation.
bool faces_across_coincide(HALFEDGE_s* a, HALFEDGE_s* b)
{
    const FACE_s* fa = BLE__he_face(a->other);
    const FACE_s* fb = BLE__he_face(b->other);
    node* sa = face_surface(fa);
    node* sb = face_surface(fb);
    if (sa == nullptr || sb == nullptr) return false;
    const int c = COI_surface_surface(sa, sb);
    const bool same_reversal = BLE_face_reversed(fa) == BLE_face_reversed(fb);
    return (c == 0 && same_reversal) || (c == 1 && !same_reversal);
}

bool is_sphere_blend(BLE_segment* s, node** surface)
{
    *surface = nullptr;
    bool concave = false;
    if (s == nullptr || !BLE__extract_blended_edge(surface, &concave, s, false) || *surface == nullptr) return false;
    return type_of(*surface) == SPHERE_nt;
}

}  // namespace

int BLE__end_3(vector* P, HALFEDGE_s** end_he, double* tol, BLE_parameters parameters, HALFEDGE_s* he,
               BLE_segment* seg, int vertex_type, bounded_curve* var_curve, node* face_surf, bool no_bound,
               bool at_start, bool swap)
{
    constexpr const char* routine = "BLE__end_3";
    *end_he = nullptr;
    if (he == nullptr || seg == nullptr || he->other == nullptr) return BLE_fbb_failure;

    // The neighbouring blend on the face.
    BLE_he_data* R = own_record(he, seg);
    BLE_he_data* N = walk_step(R, at_start);
    HALFEDGE_s* nbr = N != nullptr ? N->he : nullptr;
    if (nbr == nullptr || nbr->other == nullptr) return BLE_fbb_failure;
    BLE_parameters np{};
    BLE_he_blend_parameters(&np, nbr);
    N = BLE_get_he_data(nbr);
    BLE_get_he_convexity(nbr, false);
    BLE_segment* nseg = N != nullptr ? (at_start ? N->last : N->first) : nullptr;
    if (nseg != nullptr && nseg->range != NULL_DOUBLE) {
        BLE_segment* inner = at_start ? nseg->previous : nseg->next;
        if (inner != nullptr) nseg = inner;
    }
    const int bt = BLE_seg_blend_type(parameters.type, seg);
    const int nbt = BLE_seg_blend_type(np.type, nseg);
    const bool side_flag = (vertex_type == 12 || vertex_type == 15) != swap;
    const bool have_var_curve = var_curve != nullptr && var_curve->start != nullptr && var_curve->end != nullptr;

    auto variable_curve_end = [&](double t) {
        *P = at_start ? var_curve->start->pvec : var_curve->end->pvec;
        *end_he = nullptr;
        *tol = t;
        return BLE_fbb_ok;
    };

    // A setback blend ends with its variable boundary curve.
    if (vertex_type == 29 && bt == BLE_setback && have_var_curve) return variable_curve_end(seg->tolerance);

    // The neighbour's fbb already ends here.
    if (vertex_type != 25 && vertex_type != 28 && nseg != nullptr && nseg->fbb != nullptr &&
        BLE_seg_on_he_faces(seg, he) && BLE_seg_on_he_faces(nseg, nbr)) {
        const BLE_interval* iv = at_start ? nseg->fbb->last : nseg->fbb->first;
        const BLE_seg_end* rec = at_start ? nseg->end : nseg->start;
        if (iv != nullptr) {
            *P = at_start ? iv->end.pvec : iv->start.pvec;
            *tol = rec != nullptr ? rec->tol : NULL_DOUBLE;
            return BLE_fbb_ok;
        }
    }

    // The two blend boundaries met on the face.
    int status = BLE_fbb_failure;
    BLE_end_side* side_1 = nullptr;
    if (bt == BLE_var_rad && seg->bound == nullptr && seg->range == NULL_DOUBLE) {
        if (have_var_curve)
            side_1 = make_end_side(he, seg, true, var_curve->start, var_curve->end, nullptr, false, nullptr);
    } else {
        side_1 = make_end_side(he, seg, false, nullptr, nullptr, nullptr, false, nullptr);
    }
    if (nseg != nullptr && BLE_seg_face(nseg) == BLE_seg_face(seg)) {
        BLE_end_side* side_2 = nullptr;
        bounded_curve nbr_curve{nullptr, nullptr};
        if (nbt == BLE_var_rad && nseg->bound == nullptr) {
            if (!BLE__blend_edge_param_curve(&nbr_curve, nbr, nseg, false) || nbr_curve.start == nullptr ||
                nbr_curve.end == nullptr) {
                ERR_report(module_name, file_label, routine, ERR_mild_internal, 0,
                           "failed to create boundary surface for $=node", reinterpret_cast<node*>(nbr));
                *P = null_vector;
                *tol = NULL_DOUBLE;
                return BLE_fbb_failure;
            }
            side_2 = make_end_side(nbr, nseg, true, nbr_curve.start, nbr_curve.end, nullptr, false, nullptr);
        } else {
            side_2 = make_end_side(nbr, nseg, false, nullptr, nullptr, nullptr, false, nullptr);
        }
        const double t = half_res_if_unset(seg->tolerance) + half_res_if_unset(nseg->tolerance);
        if (side_1 != nullptr)
            status = find_end_pt(P, tol, side_1, side_2, t, at_start, nullptr, true, false, side_flag);
    }
    if (status == BLE_fbb_ok) return status;
    *P = null_vector;
    *tol = NULL_DOUBLE;

    bool try_spheres = true;
    // A variable neighbour that ends at a vertex of type 28.
    if (vertex_type == 27 && status == BLE_fbb_failure) {
        if (nbt == BLE_var_rad) {
            int nvt = -1;
            BLE__get_vx_type(&nvt, at_start ? nbr : nbr->other, false);
            if (nvt == 28) {
                if (bt == BLE_var_rad && have_var_curve)
                    return variable_curve_end(seg->tolerance != NULL_DOUBLE ? seg->tolerance : 0.0);
                if (bt != BLE_var_rad)
                    return BLE__end_2(P, end_he, tol, he, parameters, var_curve, no_bound, 27, seg, at_start, false,
                                      false, false);
            }
            try_spheres = false;
        }
    }
    // Two rolling balls of one radius whose faces across lie on one surface.
    if (vertex_type == 29 && seg->bound != nullptr &&
        same_magnitude(BLE_he_side_range(&parameters, he, at_start, seg),
                       BLE_he_side_range(&np, nbr, !at_start, nseg)) &&
        bt == BLE_exact_rb && nbt == BLE_exact_rb && faces_across_coincide(he, nbr)) {
        vector Q = null_vector;
        const int r = BLE_relaxed_end_point(&Q, parameters, he, seg, nbr, face_surf, seg->bound, at_start);
        if (r != BLE_fbb_failure) {
            if (r == BLE_fbb_ok) {
                *P = Q;
                *tol = 0.0;
            }
            return r;
        }
        status = BLE_fbb_failure;
        try_spheres = false;
    }
    // Two rolling balls of one sphere.
    node* own_sphere = nullptr;
    node* nbr_sphere = nullptr;
    if (try_spheres && status == BLE_fbb_failure && bt == BLE_exact_rb && nbt == BLE_exact_rb &&
        is_sphere_blend(seg, &own_sphere) && is_sphere_blend(nseg, &nbr_sphere) &&
        COI_surface_surface(own_sphere, nbr_sphere) == 0 && seg->bound != nullptr) {
        vector Q = null_vector;
        const int r = BLE_relaxed_end_point(&Q, parameters, he, seg, nbr, face_surf, seg->bound, at_start);
        if (r != BLE_fbb_failure) {
            if (r == BLE_fbb_ok) {
                *P = Q;
                *tol = 0.0;
            }
            return r;
        }
    }

    // Blends of different sizes on both faces run on round the vertex.
    const double r1 = BLE_he_side_range(&parameters, he, at_start, nullptr);
    const double r2 = BLE_he_side_range(&np, nbr, !at_start, nullptr);
    if (!same_magnitude(r1, r2)) {
        const double r1o = BLE_he_side_range(&parameters, he->other, !at_start, nullptr);
        const double r2o = BLE_he_side_range(&np, nbr->other, at_start, nullptr);
        if (!same_magnitude(r1o, r2o) && blend_meets_next_face(parameters, he, seg, at_start)) return 17;
    }
    return status;
}
