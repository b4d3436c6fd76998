// BLE_FEBB_JOIN: joins two partial end boundaries grown round a blended
// vertex from either side (the forward febb from the end of the segment's
// fbb, the backward boundary from the start of the partner's fbb). A pair of
// faces, one reached by each side, is looked for where the blend meets both;
// each side is cut back to the interval that reaches its face and one
// connecting interval is built from each side to the meeting point (or one
// merged interval between the two ends).
//
// Kept true:
// - the two partial boundaries are changed only once a pair has been joined;
//   a failing pair leaves them as they were (an fbb end moved onto its own
//   curve while estimating the meeting stays moved);
// - the forward febb ends, and the backward boundary starts, at the meeting
//   point or at an fbb end that moved there, so that consecutive intervals
//   share their end points;
// - every walk over intervals or round the vertex is bounded.
//
// Orientation of a connecting interval: the triple product of the face's
// surface normal at the interval's start, the other face's surface normal
// at the meeting point and the unit chord of the interval, its sign flipped
// for each reversed face and for a concave blended edge; a positive product
// (or, inside the band, the chord's middle lying in the face) inverts the
// flag the face's sense gives. The merged interval orders its surfaces
// so that the cross product of the blend's and the (sense-corrected) face's
// distance gradients runs with the chord from its start to its end.
#include "kernel/blend/ble.h"

#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/cns.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ifa.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

int walk_limit() { return DS_highest_tag() + 2; }

bool is_null(double t) { return t == NULL_DOUBLE; }

node* surface_of(const FACE_s* face) { return face != nullptr ? face->surface : nullptr; }

BLE_interval* step(BLE_interval* i, bool forward) { return i == nullptr ? nullptr : forward ? i->next : i->previous; }

struct vertex_probe {
    VERTEX_s* vertex;
    bool found;
};

}  // namespace

// Visitor: stops with the record's flag set at a halfedge whose vertex is
// the record's.
static int he_at_vertex(node* he, void* data)
{
    auto* probe = static_cast<vertex_probe*>(data);
    if (reinterpret_cast<HALFEDGE_s*>(he)->vertex != probe->vertex) return 0;
    probe->found = true;
    return 2;
}

static bool face_touches_vertex(FACE_s* face, VERTEX_s* vertex)
{
    vertex_probe probe{vertex, false};
    QTP_visit_face_halfedges(face, he_at_vertex, &probe);
    return probe.found;
}

// The last interval of the run that begins at `from`: it and the intervals
// after it whose faces do not touch the vertex (an interval without face
// ends the run).
static BLE_interval* run_from(BLE_interval* from, VERTEX_s* vertex, bool forward)
{
    if (from == nullptr) return nullptr;
    BLE_interval* last = from;
    BLE_interval* i = step(from, forward);
    const int limit = walk_limit();
    for (int n = 0; i != nullptr && n < limit; ++n, i = step(i, forward)) {
        if (i->face == nullptr || face_touches_vertex(i->face, vertex)) break;
        last = i;
    }
    return last;
}

static BLE_interval* first_run_end(BLE_boundary* boundary, VERTEX_s* vertex, bool from_head)
{
    BLE_interval* last = nullptr;
    BLE_interval* i = from_head ? boundary->first : boundary->last;
    const int limit = walk_limit();
    for (int n = 0; i != nullptr && n < limit; ++n, i = step(i, from_head)) {
        if (i->face == nullptr) {
            last = i;
            break;
        }
        if (face_touches_vertex(i->face, vertex)) break;
        last = i;
    }
    return last;
}

static BLE_interval* next_run_end(BLE_interval* interval, VERTEX_s* vertex, bool forward)
{
    return run_from(step(interval, forward), vertex, forward);
}

static BLE_interval* nth_run_end(BLE_boundary* boundary, VERTEX_s* vertex, int count, bool forward)
{
    if (count < 0) return nullptr;
    BLE_interval* end = first_run_end(boundary, vertex, forward);
    for (int k = 0; k < count; ++k) {
        BLE_interval* next = end != nullptr ? next_run_end(end, vertex, forward)
                                            : run_from(forward ? boundary->first : boundary->last, vertex, forward);
        if (next == nullptr) break;
        end = next;
    }
    return end;
}

static int run_count(BLE_boundary* boundary, VERTEX_s* vertex, bool forward)
{
    BLE_interval* end = first_run_end(boundary, vertex, forward);
    int count = 0;
    const int limit = walk_limit();
    while (count < limit) {
        BLE_interval* next = end != nullptr ? next_run_end(end, vertex, forward)
                                            : run_from(forward ? boundary->first : boundary->last, vertex, forward);
        if (next == nullptr) break;
        ++count;
        end = next;
    }
    return count;
}

static HALFEDGE_s* turn_about_vertex(HALFEDGE_s* he, int count, bool forward)
{
    for (int k = 0; k < count && he != nullptr; ++k) {
        HALFEDGE_s* beside = forward ? BLE_next_he(he) : BLE_previous_he(he);
        he = beside != nullptr ? beside->other : nullptr;
    }
    return he;
}

static bool interval_lies_in_face(BLE_interval* interval, FACE_s* face, double tolerance)
{
    if (interval->type != BLE_in_face) return true;
    IFA_i* pieces = nullptr;
    const IFA_result_t kind = IFA_face_x_curve(&pieces, face, &interval->start, &interval->end,
                                               IFA_no_singular_points, nullptr, 0.0, nullptr, nullptr, false, 0, 0);
    if ((kind != IFA_normal && kind != IFA_inside_face) || pieces == nullptr) return false;
    const double end_t = std::max(is_null(tolerance) ? 0.0 : tolerance, RES_linear());
    if (!BLE__coincide(pieces->lower->curve_cvec.pvec, interval->start.pvec, end_t)) return false;
    const IFA_i* piece = pieces;
    const int limit = walk_limit();
    for (int n = 0; piece->next != nullptr && n < limit; ++n, piece = piece->next)
        if (!BLE__coincide(piece->upper->curve_cvec.pvec, piece->next->lower->curve_cvec.pvec, RES_linear()))
            return false;
    return BLE__coincide(piece->upper->curve_cvec.pvec, interval->end.pvec, end_t);
}

namespace {

// One partial boundary and the fbb end it grows from.
struct join_side {
    BLE_boundary* boundary;
    bool from_head;           // the forward febb grows from its head
    int count;                // its runs after the leading one (-1: its own face only)
    int lowest;               // -1 when the own face stands for index -1
    HALFEDGE_s* pass_start;   // where its halfedge-by-halfedge pass started
    HALFEDGE_s* face_he;      // the segment's face halfedge (index -1)
    BLE_segment* segment;     // the segment whose fbb end it grows from
    BLE_interval* fbb_end;    // that fbb's last (first) interval
    BLE_seg_end* record;      // its end (start) record
};

// What one candidate pair decided.
struct join_pair {
    HALFEDGE_s* he[2];
    FACE_s* face[2];
    node* surface[2];
    BLE_interval* cut[2];
    vector P[2];
    double tol[2];
    vector M;
    bool met[2];
    bool same_face;
    bool adjacent;
    bool direct;
    // An interval of the partial boundary cut at the meeting point.
    BLE_interval* cut_at_meeting[2];
    cvec meeting_cvec[2];
    BLE_boundary* connecting[2];
};

double effective_half(double t)
{
    return is_null(t) || RES_is_within_half_precision(t) ? RES_session_linear() / 2.0 : t;
}

double edge_tolerance(const HALFEDGE_s* he)
{
    return he != nullptr && he->edge != nullptr ? he->edge->tolerance : NULL_DOUBLE;
}

// The sign of the orientation test for a connecting interval from P to Q on
// face, the other face being `beyond` (its normal taken at M); 0 inside the
// band.
int orientation_sign(FACE_s* face, FACE_s* beyond, vector P, vector Q, vector M, double band, bool concave)
{
    if (surface_of(face) == nullptr || surface_of(beyond) == nullptr) return 0;
    svec a{}, b{};
    QCU_set_svec(&a, face->surface, P, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&b, beyond->surface, M, NULL_DOUBLE, NULL_DOUBLE);
    vector na{}, nb{};
    if (QSU_normal(&na, &a, false) != 0 || QSU_normal(&nb, &b, false) != 0) return 0;
    const vector chord = Q - P;
    const double length = std::sqrt(dot(chord, chord));
    if (length <= 0.0) return 0;
    double product = dot(cross(na, nb), chord * (1.0 / length));
    if (BLE_face_reversed(face)) product = -product;
    if (BLE_face_reversed(beyond)) product = -product;
    if (concave) product = -product;
    if (product > band) return 1;
    if (product < -band) return -1;
    return 0;
}

// Whether the swap flag of a connecting interval from P to Q on face is to
// be inverted: a positive orientation test, or inside its band the middle
// of the chord in the face or on its boundary.
bool invert_swap(FACE_s* face, FACE_s* beyond, vector P, vector Q, vector M, double band, bool concave)
{
    const int sign = orientation_sign(face, beyond, P, Q, M, band, concave);
    if (sign != 0) return sign > 0;
    svec middle{};
    QCU_set_svec(&middle, face->surface, (P + Q) * 0.5, NULL_DOUBLE, NULL_DOUBLE);
    int where = 0;
    node* topology = nullptr;
    QTP_point_in_face(&where, &topology, &middle, 1, face, nullptr);
    return where == 1 || where == 3;
}

// Where the intersection curve of the two faces' surfaces through X meets
// the blend, nearer X of the two halves; false when neither meets it.
bool meeting_on_face_curve(vector* M, vector X, node* S1, node* S2, node* blend, HALFEDGE_s* blended, const box& b,
                           double t)
{
    svec on_1{}, on_2{};
    QCU_set_svec(&on_1, S1, X, NULL_DOUBLE, NULL_DOUBLE);
    QCU_set_svec(&on_2, S2, X, NULL_DOUBLE, NULL_DOUBLE);
    ISS_segment pieces{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    if (ISS_intersect_at_pvec(&pieces, &isolated, &terminators, &on_1, &on_2, b, DS_temporary) != 0 ||
        pieces.start == nullptr || pieces.end == nullptr)
        return false;
    cvec at{};
    if (!COI_pvec_cvecs(&at, X, pieces.start, pieces.end, NULL_DOUBLE)) return false;
    bool found = false;
    double best = 0.0;
    const cvec* halves[2][2] = {{&at, pieces.end}, {pieces.start, &at}};
    for (const auto& half : halves) {
        vector P{};
        bool flag = false;
        if (BLE_bcurve_x_surface(&P, &flag, half[0], half[1], blend, blended, true, t, 0) != 1) continue;
        const vector d = P - X;
        const double distance = dot(d, d);
        if (!found || distance < best) {
            *M = P;
            best = distance;
            found = true;
        }
    }
    return found;
}

// Relaxes an fbb end onto its interval's curve near X, moving the end when
// the point lies inside the piece and clear of both ends.
void move_fbb_end_onto_curve(BLE_interval* interval, bool at_end, vector X, double seg_tolerance, vector* P)
{
    if (interval == nullptr || interval->start.curve == nullptr) return;
    REL_cu_est_s estimate{};
    if (REL_est_parm_on_curve(&estimate, interval->start.curve, X) == nullptr) return;
    cvec on{};
    int code = 0;
    if (!REL_to_curve(&on, &code, 0, &estimate, 0)) return;
    if (BLE__coincide(on.pvec, interval->start.pvec, seg_tolerance) ||
        BLE__coincide(on.pvec, interval->end.pvec, seg_tolerance))
        return;
    if (QCU_cvec_outside_bcurve(&on, &interval->start, &interval->end) != 0) return;
    (at_end ? interval->end : interval->start) = on;
    interval->imp = nullptr;
    *P = on.pvec;
}

// The meeting point of the pair, by the faces' relation, the direct end or
// the estimate. False when none is found.
bool find_meeting(join_pair& p, int i, int j, bool retried, join_side* sides, HALFEDGE_s* blended, node* blend,
                  BLE_segment* seg)
{
    VERTEX_s* V = blended->vertex;
    const vector vertex_point = V->point->pvec;
    // Adjacent faces: the blend boundary along their common edge.
    HALFEDGE_s* common = BLE_next_he(p.he[0]);
    HALFEDGE_s* before_2 = BLE_previous_he(p.he[1]);
    p.adjacent = common != nullptr && before_2 != nullptr && before_2 == common->other;
    if (p.same_face) {
        p.M = p.P[1];
        return true;
    }
    if (p.adjacent) {
        cvec s{}, e{};
        BLE_he_bcurve_ends(&s, &e, common);
        for (int k = 0; k < 2 && s.curve != nullptr; ++k) {
            cvec on{};
            if (COI_pvec_curve(&on, p.P[k], s.curve, RES_linear())) {
                p.M = on.pvec;
                p.met[k] = true;
                return true;
            }
        }
    }
    if (((i == -1 && j == 0) || (i == 0 && j == -1)) && !retried) {
        const int k = i == 0 ? 0 : 1;
        double t = BLE_he_blend_tolerance(blended);
        if (RES_is_within_half_precision(t)) t = RES_linear();
        svec on{};
        if (COI_pvec_surface_apprx(&on, p.P[k], p.surface[0], t, false) &&
            COI_pvec_surface_apprx(&on, p.P[k], p.surface[1], t, false)) {
            p.M = p.P[k];
            p.direct = true;
            return true;
        }
    }

    constexpr double third = 0.3333333333333333;
    vector X = i == -1   ? (p.P[1] + vertex_point) * 0.5
               : j == -1 ? (p.P[0] + vertex_point) * 0.5
                         : (vertex_point + p.P[0] + p.P[1]) * third;
    node* third_surface = blend;
    if (i == -1 && sides[0].segment->bound != nullptr) third_surface = sides[0].segment->bound;
    if (j == -1 && sides[1].segment->bound != nullptr) third_surface = sides[1].segment->bound;
    vector relaxed = X;
    if (BLE__relax_to_3_sf(&relaxed, third_surface, p.surface[0], p.surface[1], blended, false) == 0) {
        p.M = relaxed;
        const double seg_t = seg->tolerance;
        if (!is_null(seg_t) && seg_t / 2.0 > RES_session_linear() / 2.0) {
            if (i == -1) move_fbb_end_onto_curve(sides[0].fbb_end, true, p.M, seg_t, &p.P[0]);
            if (j == -1) move_fbb_end_onto_curve(sides[1].fbb_end, false, p.M, seg_t, &p.P[1]);
        }
        return true;
    }

    // The estimate did not relax: along the faces' common curve.
    X = (vertex_point + p.P[0] + p.P[1]) * third;
    if (!is_null(V->tolerance)) {
        bool moved = false;
        BLE_settle_end_point(&X, &moved, V->tolerance, p.surface[0], p.surface[1], nullptr, false);
    }
    BLE_parameters parameters{};
    BLE_he_blend_parameters(&parameters, blended);
    const double widen = std::fabs(BLE_he_side_range(&parameters, blended, false, seg));
    box b = null_box;
    MAT_box_add_point(b, p.P[0]);
    MAT_box_add_point(b, p.P[1]);
    MAT_box_add_point(b, vertex_point);
    for (interval* axis : {&b.x, &b.y, &b.z}) {
        axis->low -= widen;
        axis->high += widen;
    }
    const double t = effective_half(BLE_he_blend_tolerance(blended));
    if (p.adjacent) {
        bool sense = true;
        cvec es{}, ee{};
        const bounded_curve edge = QTP_bcurve_of_halfedge(&sense, &es, &ee, common, true);
        if (edge.start != nullptr && edge.start->curve != nullptr) {
            cvec bs{}, be{};
            const cvec reference = *edge.start;
            if (CNS_boxed_curve({&bs, &be, edge.start->curve, b, &reference, 0}) == 0 && bs.curve != nullptr) {
                bool flag = false;
                if (BLE_bcurve_x_surface(&p.M, &flag, &bs, &be, blend, blended, true, t, 0) == 1) return true;
            }
        }
    }
    return meeting_on_face_curve(&p.M, X, p.surface[0], p.surface[1], blend, blended, b, t);
}

// Walks the partial boundary back from its cut interval while the meeting
// point lies on none; an interval holding it becomes the cut, cut at the
// point. True when such an interval was found.
bool cut_where_meeting_lies(join_pair& p, int k, join_side& side)
{
    const bool towards_start = !side.from_head;
    const int limit = walk_limit();
    int n = 0;
    for (BLE_interval* i = p.cut[k]; i != nullptr && n < limit; ++n, i = step(i, towards_start)) {
        if (i->start.curve == nullptr) continue;
        cvec on{};
        if (!COI_pvec_cvecs(&on, p.M, &i->start, &i->end, NULL_DOUBLE)) continue;
        p.cut[k] = i;
        p.cut_at_meeting[k] = i;
        p.meeting_cvec[k] = on;
        p.met[k] = true;
        return true;
    }
    return false;
}

// The connecting interval of side k between its end point and the meeting
// point, in the pair's new boundary k.
bool build_connecting(node** culprit, join_pair& p, int k, int index, HALFEDGE_s* blended, node* blend,
                      BLE_segment* seg)
{
    FACE_s* face = p.face[k];
    const vector from = k == 0 ? p.P[0] : p.M;
    const vector to = k == 0 ? p.M : p.P[1];
    int type = BLE_many_face_ext;
    if (p.same_face) type = BLE_in_merged;
    else if (index == -1) type = BLE_in_face;
    VERTEX_s* V = blended->vertex;
    const double band = (is_null(V->tolerance) ? 0.0 : V->tolerance) + effective_half(edge_tolerance(p.he[k]));
    const bool concave = BLE_get_he_convexity(blended, false) == BLE_concave;
    bool swap = BLE_face_reversed(face);
    if (invert_swap(face, p.face[1 - k], from, to, p.M, band, concave)) swap = !swap;
    double t0 = 0.0, t1 = 0.0, t2 = 0.0;
    BLE_end_point_tolerances(&t0, &t1, &t2, reinterpret_cast<node*>(blended), nullptr, p.he[0], p.he[1],
                             k == 0 ? p.tol[0] : NULL_DOUBLE, k == 1 ? p.tol[1] : NULL_DOUBLE);
    const double seg_t = is_null(seg->tolerance) ? 0.0 : seg->tolerance;
    BLE_boundary* b = p.connecting[k];
    const int code = BLE__febb_interval(culprit, b, blend, face->surface, from, to, swap, type, face, nullptr, blended,
                                        t1, t2, seg_t, false, false, nullptr, nullptr);
    if (code != BLE_febb_ok || b->last == nullptr) return false;
    return interval_lies_in_face(b->last, face, std::max(t1, t2));
}

// Whether the two connecting intervals join soundly at the meeting point.
bool connecting_intervals_join(join_pair& p, HALFEDGE_s* blended)
{
    BLE_interval* a = p.connecting[0]->last;
    BLE_interval* b = p.connecting[1]->first;
    if (a == nullptr || b == nullptr) return false;
    if (p.adjacent) {
        HALFEDGE_s* common = BLE_next_he(p.he[0]);
        cvec s{}, e{};
        BLE_he_bcurve_ends(&s, &e, common);
        if (s.curve == nullptr) return false;
        BLE_fit_edge_curve_to_ends(&s, &e, common, true);
        const double t = RES_linear();
        cvec on{};
        return BLE__point_on_edge_curve(common, a->end.pvec, t, false, false) &&
               BLE__point_on_edge_curve(common, b->start.pvec, t, false, false) &&
               COI_cvecs_surface_apprx(&s, &e, p.surface[0]) && COI_pvec_curve(&on, p.M, s.curve, t);
    }
    cvec on{};
    const vector V = blended->vertex->point->pvec;
    return COI_pvec_cvecs(&on, V, &a->start, &b->end, NULL_DOUBLE);
}

// The merged interval from the pair's first end to its second, exact on the
// blend and the face, in place of the two connecting intervals.
bool build_merged(node** culprit, join_pair& p, BLE_boundary* spare, HALFEDGE_s* blended, node* blend)
{
    spare->first = spare->last = nullptr;
    spare->type = BLE_no_bound;
    BLE_distance_gradient on_blend{{}, p.P[0], blend};
    BLE_distance_gradient on_face{{}, p.P[0], p.surface[0]};
    if (BLE_unit_distance_gradient(&on_blend) != 1 || BLE_unit_distance_gradient(&on_face) != 1) return false;
    vector face_gradient = on_face.gradient;
    if (BLE_face_reversed(p.face[0])) face_gradient = -face_gradient;
    const bool swap = dot(cross(on_blend.gradient, face_gradient), p.P[1] - p.P[0]) < 0.0;
    BLE_interval* merged = BLE_create_interval();
    const double t = BLE_he_blend_tolerance(blended);
    if (BLE__set_interval_b_curve(nullptr, merged, blend, p.surface[0], p.P[0], p.P[1], swap, BLE_in_merged, nullptr,
                                  t, t) != 1)
        return false;
    merged->type = BLE_in_merged;
    if (BLE__add_face_interval(culprit, spare, merged, p.face[0], t, blended, BLE_normal_bound) != BLE_febb_ok)
        return false;
    p.connecting[0]->first = spare->first;
    p.connecting[0]->last = spare->last;
    p.connecting[1]->first = p.connecting[1]->last = nullptr;
    spare->first = spare->last = nullptr;
    return true;
}

// One candidate pair; true when it joins.
bool try_pair(node** culprit, join_pair& p, int i, int j, bool retried, join_side* sides, BLE_boundary* spare,
              HALFEDGE_s* blended, node* blend, BLE_segment* seg)
{
    const int index[2] = {i, j};
    for (int k = 0; k < 2; ++k) {
        join_side& s = sides[k];
        p.he[k] = index[k] == -1 ? s.face_he : turn_about_vertex(s.pass_start, index[k], k == 0);
        p.face[k] = p.he[k] != nullptr ? BLE__he_face(p.he[k]) : nullptr;
        p.surface[k] = surface_of(p.face[k]);
        p.cut[k] = nth_run_end(s.boundary, blended->vertex, index[k], s.from_head);
        p.tol[k] = NULL_DOUBLE;
        if (p.cut[k] != nullptr) {
            p.P[k] = k == 0 ? p.cut[k]->end.pvec : p.cut[k]->start.pvec;
        } else {
            if (s.fbb_end == nullptr) return false;
            p.P[k] = k == 0 ? s.fbb_end->end.pvec : s.fbb_end->start.pvec;
            if (s.record != nullptr) p.tol[k] = s.record->tol;
        }
        p.met[k] = false;
        p.cut_at_meeting[k] = nullptr;
        p.connecting[k] = BLE_create_boundary();
    }
    p.direct = false;
    for (int k = 0; k < 2; ++k)
        if (p.surface[k] == nullptr || BLE_vertex_open_halfedge(blended->vertex, p.face[k]) == nullptr) return false;

    p.same_face = p.he[0] == p.he[1];
    if (!p.same_face && DS_node_type(p.surface[0]) == DS_node_type(p.surface[1])) {
        const int relation = COI_surface_surface(p.surface[0], p.surface[1]);
        p.same_face = (relation == 0 || relation == 1) && CNS_append_blended_edges(p.surface[0], p.surface[1]) != 2;
    }
    if (!find_meeting(p, i, j, retried, sides, blended, blend, seg)) return false;

    for (int k = 0; k < 2; ++k) {
        double t = 0.0;
        if (index[k] == -1) {
            const double r = sides[k].record != nullptr ? sides[k].record->tol : NULL_DOUBLE;
            t = is_null(r) || RES_is_within_half_precision(r) ? RES_session_linear() : r;
        } else {
            const double e = edge_tolerance(p.he[k]);
            t = is_null(e) ? RES_session_linear() / 2.0 : 2.0 * e;
        }
        if (BLE__coincide(p.M, p.P[k], t)) p.met[k] = true;
    }

    for (int k = 0; k < 2; ++k) {
        if (p.met[k]) continue;
        if (cut_where_meeting_lies(p, k, sides[k])) continue;
        if (!build_connecting(culprit, p, k, index[k], blended, blend, seg)) return false;
    }
    if (!p.same_face && p.connecting[0]->last != nullptr && p.connecting[1]->first != nullptr &&
        !connecting_intervals_join(p, blended))
        return build_merged(culprit, p, spare, blended, blend);
    return true;
}

// Unlinks every interval beyond `keep` at the boundary's growing end (the
// tail for the forward febb, the head for the backward boundary); keep
// null empties it.
void cut_back_after(BLE_boundary* boundary, BLE_interval* keep, bool at_tail)
{
    if (keep == nullptr) {
        boundary->first = boundary->last = nullptr;
        return;
    }
    if (at_tail) {
        keep->next = nullptr;
        boundary->last = keep;
    } else {
        keep->previous = nullptr;
        boundary->first = keep;
    }
}

// Links the connecting boundary's intervals on at the growing end.
void append_connecting(BLE_boundary* boundary, BLE_boundary* connecting, bool at_tail)
{
    if (connecting->first == nullptr) return;
    const int limit = walk_limit();
    int n = 0;
    for (BLE_interval* i = connecting->first; i != nullptr && n < limit; i = i->next, ++n) i->owner = boundary;
    if (boundary->first == nullptr) {
        boundary->first = connecting->first;
        boundary->last = connecting->last;
    } else if (at_tail) {
        boundary->last->next = connecting->first;
        connecting->first->previous = boundary->last;
        boundary->last = connecting->last;
    } else {
        connecting->last->next = boundary->first;
        boundary->first->previous = connecting->last;
        boundary->first = connecting->first;
    }
    if (boundary->type == BLE_no_bound) boundary->type = BLE_normal_bound;
    connecting->first = connecting->last = nullptr;
}

// The fbb ends at M now: its record moves, its end interval ends there, and
// an end interval shorter than `RES_linear` is dropped, or turned into a
// point interval of a degenerate fbb when it is the only one.
void move_fbb_end(join_side& side, vector M, bool at_end)
{
    BLE_segment* seg = side.segment;
    BLE_interval* end = side.fbb_end;
    if (seg == nullptr || end == nullptr || seg->fbb == nullptr) return;
    HALFEDGE_s* he = side.record != nullptr ? side.record->he : nullptr;
    const double tol = side.record != nullptr ? side.record->tol : NULL_DOUBLE;
    BLE_set_seg_end(seg, he, M, tol, !at_end);
    cvec& moved = at_end ? end->end : end->start;
    moved.pvec = M;
    moved.t = NULL_DOUBLE;
    end->imp = nullptr;
    if (!BLE__coincide(end->start.pvec, end->end.pvec, RES_linear())) return;
    BLE_boundary* fbb = seg->fbb;
    if (fbb->first == fbb->last) {
        end->type = BLE_pnt_face;
        fbb->type = BLE_degen_bound;
        return;
    }
    if (at_end) {
        fbb->last = end->previous;
        fbb->last->next = nullptr;
    } else {
        fbb->first = end->next;
        fbb->first->previous = nullptr;
    }
    end->next = end->previous = nullptr;
    end->owner = nullptr;
}

// Applies the joined pair to the two partial boundaries and the fbbs.
void apply_join(join_pair& p, join_side* sides)
{
    for (int k = 0; k < 2; ++k) {
        join_side& s = sides[k];
        const bool at_tail = k == 0;
        if (p.cut_at_meeting[k] != nullptr) {
            BLE_interval* i = p.cut_at_meeting[k];
            (at_tail ? i->end : i->start) = p.meeting_cvec[k];
            i->imp = nullptr;
        } else if (p.met[k] && p.cut[k] != nullptr && p.cut[k]->start.curve != nullptr) {
            // Met at the cut interval's end: that end takes M on its curve.
            BLE_interval* i = p.cut[k];
            cvec on{};
            if (COI_pvec_curve_apprx(&on, p.M, i->start.curve, NULL_DOUBLE, true)) {
                (at_tail ? i->end : i->start) = on;
                i->imp = nullptr;
            }
        }
        cut_back_after(s.boundary, p.cut[k], at_tail);
        append_connecting(s.boundary, p.connecting[k], at_tail);
        // A side left empty has its fbb end moved to M whenever M stands
        // apart from it, an end met within the edge tolerance included: the
        // febb then starts (ends) exactly at the fbb, with no gap of up to
        // twice the edge tolerance left between them.
        if (s.boundary->first == nullptr && !BLE__coincide(p.M, p.P[k], RES_linear())) move_fbb_end(s, p.M, at_tail);
        if (s.boundary->first == nullptr) s.boundary->type = BLE_no_bound;
    }
}

}  // namespace

bool join_partial_febbs(node** culprit, BLE_boundary* febb, BLE_boundary* backward, BLE_boundary* spare,
                        HALFEDGE_s* blended, BLE_segment* seg, BLE_boundary* fbb, BLE_boundary* partner_fbb,
                        HALFEDGE_s* forward_start, HALFEDGE_s* backward_start)
{
    if (febb == nullptr || backward == nullptr || spare == nullptr || blended == nullptr || seg == nullptr ||
        blended->vertex == nullptr || blended->vertex->point == nullptr)
        return false;
    BLE_segment* partner = seg->other;
    node* blend = nullptr;
    bool concave = false;
    if (!BLE__extract_blended_edge(&blend, &concave, seg, false) || blend == nullptr) return false;

    VERTEX_s* V = blended->vertex;
    join_side sides[2];
    sides[0] = {febb, true, run_count(febb, V, true), 0, forward_start, seg->face_he, seg,
                fbb != nullptr ? fbb->last : nullptr, seg->end};
    sides[1] = {backward, false, run_count(backward, V, false), 0, backward_start,
                partner != nullptr ? partner->face_he : nullptr, partner,
                partner_fbb != nullptr ? partner_fbb->first : nullptr,
                partner != nullptr ? partner->start : nullptr};
    // A side whose end record has no halfedge never left its own face (its
    // pass had nowhere to start from): index -1 is its only candidate.
    if (seg->end == nullptr || seg->end->he == nullptr) sides[0].count = sides[0].lowest = -1;
    if (partner == nullptr || partner->start == nullptr || partner->start->he == nullptr)
        sides[1].count = sides[1].lowest = -1;

    // The side with more runs is counted down first (the backward side on a
    // tie); the other steps down once the first runs out.
    const int inner = sides[0].count > sides[1].count ? 0 : 1;
    const int outer = 1 - inner;
    int index[2] = {sides[0].count, sides[1].count};
    bool retried = false;
    join_pair p{};
    const int limit = walk_limit();
    for (int attempt = 0; attempt < limit; ++attempt) {
        if (index[outer] < sides[outer].lowest) break;
        spare->first = spare->last = nullptr;
        spare->type = BLE_no_bound;
        p = join_pair{};
        if (try_pair(culprit, p, index[0], index[1], retried, sides, spare, blended, blend, seg)) {
            apply_join(p, sides);
            return true;
        }
        if (p.direct && !retried) {
            retried = true;
            continue;
        }
        retried = false;
        if (--index[inner] < sides[inner].lowest) {
            --index[outer];
            index[inner] = sides[inner].count;
        }
    }
    return false;
}
