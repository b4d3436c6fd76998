// Point in face on analytic and swept surfaces: each loop in turn on the
// points its box cannot exclude, and point in loop by straight model-space
// rays. On planes, cones and surfaces swept along a straight direction a
// straight line through a test point stays on the surface (or on a plane
// through it), so the nearest crossing of such a ray with the loop's edges
// tells the point's side; a ray that meets nothing leaves the side to the
// loop's class.
//
// Invariants:
// - Only undecided points are tested; a false answer hands the remaining
//   points to the loop-data method untouched.
// - An intersector failure (including a pair that has no method yet, code
//   4) never decides a point: the call answers false.
// - The calling thread's length scale, changed around the widening of one
//   region box, is restored on every way out, unwinding included.
// - A periodic parameter is brought into a box's period by a computed
//   number of periods, never by repeated shifting.
#include "kernel/geometry/qtp.h"

#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/icc.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_PIF_ANALYTIC";

node* as_node(void* p) { return static_cast<node*>(p); }
int type_of(const void* n) { return n == nullptr ? 0 : DS_node_type(n); }

double length(vector v) { return std::sqrt(dot(v, v)); }

vector snapped(vector d)
{
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return d;
}

vector unit(vector v)
{
    // A zero vector comes back unchanged instead of being divided by zero, so the result has
    // length 1 only when the input was not zero.
    const double l = length(v);
    return l > 0 ? (1.0 / l) * v : v;
}

bool all_decided(const unsigned char* decided, int n)
{
    for (int i = 0; i < n; ++i)
        if (!decided[i]) return false;
    return true;
}

// The edge's model box; false when it cannot be made.
bool edge_box(box* out, EDGE_s* edge)
{
    *out = null_box;
    // Unlike get_loops_boxes and ray_x_edges, this helper neither reports nor substitutes a box;
    // each caller chooses what a false answer means for it.
    const int status = BOX_topol_item(out, as_node(edge), 0);
    return status <= 2 && out->x.low != NULL_DOUBLE;
}

// Only answer 2 rules a meeting out. Every other code counts as a possible clash, so an edge in
// doubt is kept and given to the intersector.
bool may_clash(vector a, vector b, const box& bx) { return COI_segment_box_clash(a, b, 0.0, bx, RES_linear()) != 2; }

// A straight ray: a LINE through the start point and a bounded piece of it.
struct ray {
    const cvec* start = nullptr;
    const cvec* end = nullptr;
    vector direction{};
    bounded_curve piece() const { return bounded_curve{start, end}; }
};

// The end is given the line parameter L, which equals its distance from the start only for a unit
// direction. make_rays therefore normalises d before it calls this.
ray make_ray(vector from, vector d)
{
    const double L = RES_ten_size();
    node* line = as_node(GDS_create_line(from, d, DS_temporary));
    ray r;
    r.start = QCU_new_cvec(line, from, 0.0);
    r.end = QCU_new_cvec(line, from + L * d, L);
    r.direction = d;
    return r;
}

struct crossing {
    cvec* on_ray;
    // resolve_by_crossings acts on the classes 2 and 3 only; a nearest crossing of any other class
    // leaves the point undecided.
    int crossing_class;
};

}  // namespace

// ---------------------------------------------------------------------------
// Weights and boxes
// ---------------------------------------------------------------------------

int QTP__surface_crossing_weight(node* surface)
{
    // The weights are relative costs, used only in sums that make_rays compares. An unlisted type
    // costs 0, and an offset costs as much as the surface it is offset from.
    switch (type_of(surface)) {
    case PLANE_nt: case CYLINDER_nt: case TORUS_nt: return 1;
    case CONE_nt: case SPHERE_nt: return 2;
    case BLEND_BOUND_nt: return 20;
    case SWEPT_SURF_nt: case SPUN_SURF_nt: case PE_SURF_nt: return 10;
    case B_SURFACE_nt: return 6;
    case OFFSET_SURF_nt: return QTP__surface_crossing_weight(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface);
    default: return 0;
    }
}

int QTP__curve_crossing_weight(node* curve)
{
    switch (type_of(curve)) {
    case INTERSECTION_nt: {
        auto* c = reinterpret_cast<INTERSECTION_s*>(curve);
        // The base of 4 is added to the weights of both surfaces. An intersection of a plane with
        // a B_SURFACE weighs 4 + 1 + 6 = 11, against 1 for a B_CURVE.
        return 4 + QTP__surface_crossing_weight(c->surface[0]) + QTP__surface_crossing_weight(c->surface[1]);
    }
    case B_CURVE_nt: case SP_CURVE_nt: case PE_CURVE_nt: return 1;
    default: return 0;
    }
}

void get_loops_boxes(box* boxes, int count, LOOP_s** loops)
{
    for (int l = 0; l < count; ++l) {
        boxes[l] = null_box;
        LOOP_s* loop = loops[l];
        HALFEDGE_s* first = loop->halfedge;
        // The kind of loop follows from its first halfedge: with an edge the box is gathered from
        // the edges, with only a vertex it is built around the point, and with neither it is the
        // size box.
        if (first != nullptr && first->edge != nullptr) {
            std::vector<box> edge_boxes;
            for (HALFEDGE_s* h : QTP__loop_ring(loop)) {
                if (h->edge == nullptr) continue;
                box b{};
                if (!edge_box(&b, h->edge)) {
                    ERR_report(module_name, file_label, "get_loops_boxes", ERR_warning, 0, "Failed to to box: $node",
                               h->edge);
                    // The size box keeps a failed edge from shrinking the loop's box, which would
                    // wrongly exclude points near that edge.
                    b = RES_size_box();
                }
                edge_boxes.push_back(b);
            }
            MAT_box_of_boxes(boxes[l], edge_boxes.data(), static_cast<int>(edge_boxes.size()));
        } else if (first != nullptr && first->vertex != nullptr && first->vertex->point != nullptr) {
            const VERTEX_s* v = first->vertex;
            // The box reaches twice the vertex tolerance to each side, so it never has zero width.
            // A tolerance of 0.01 at x = 5 gives 4.98 to 5.02; without a tolerance the reach is
            // one session resolution.
            const double grow = 2.0 * (v->tolerance != NULL_DOUBLE ? v->tolerance : 0.5 * RES_session_linear());
            const vector p = v->point->pvec;
            boxes[l] = box{{p.x - grow, p.x + grow}, {p.y - grow, p.y + grow}, {p.z - grow, p.z + grow}};
        } else {
            ERR_report(module_name, file_label, "get_loops_boxes", ERR_warning, 0, "Isolated loop $=node has no vertex",
                       loop);
            boxes[l] = RES_size_box();
        }
    }
    // The box of the simple positive loop is grown to hold all the others, so a point within
    // another loop's box is not excluded by the outer one. If several loops qualify, the last one
    // is taken. With a single loop nothing changes.
    int outer = -1;
    for (int l = 0; l < count; ++l)
        if (QTP_loop_type(loops[l], false) == QTP_loop_simple_positive) outer = l;
    if (outer >= 0)
        for (int l = 0; l < count; ++l)
            if (l != outer) MAT_box_unite(boxes[outer], boxes[l]);
}

// ---------------------------------------------------------------------------
// Rays
// ---------------------------------------------------------------------------

namespace {

// The pair of rays from the svec's point along d and -d, d chosen by the
// surface (and, on cones and swept surfaces, turned to the side that meets
// fewer costly edges).
std::pair<ray, ray> make_rays(const svec& s, LOOP_s* loop, const box& loop_box, int surface_type, vector given)
{
    const vector P = s.pvec;
    const double L = RES_ten_size();
    vector d{};
    node* surface = loop->face->surface;
    if (surface_type == CONE_nt) {
        auto* cone = reinterpret_cast<CONE_s*>(surface);
        // The apex lies radius * cos / sin behind the cone's point along its axis. With radius 3,
        // sine 0.6 and cosine 0.8 that is 3 * 0.8 / 0.6 = 4.
        const vector apex = cone->pvec + (-(cone->radius * cone->cos_half_angle / cone->sin_half_angle)) * cone->axis;
        // Away from the apex, the line from the apex through the point is the cone's own
        // generator. At the apex this direction is undefined, so the generator over the x axis is
        // used instead.
        if (length(P - apex) >= 0.6 * RES_linear())
            d = unit(P - apex);
        else
            d = unit(cone->sin_half_angle * cone->x_axis + cone->cos_half_angle * cone->axis);
    } else if (surface_type == PLANE_nt) {
        auto* plane = reinterpret_cast<PLANE_s*>(surface);
        const vector centre{0.5 * (loop_box.x.low + loop_box.x.high), 0.5 * (loop_box.y.low + loop_box.y.high),
                            0.5 * (loop_box.z.low + loop_box.z.high)};
        const vector n = unit(plane->normal);
        // The direction comes from the point's offset from the middle of the loop's box. It is
        // used only if the offset is longer than the resolution and square to the normal within
        // the angular resolution, as the ray must stay in the plane; otherwise the plane's x axis
        // serves.
        const vector off = snapped(P - MAT_line_foot_of_point(centre, P, n));
        const double ang = RES_angular();
        bool usable = loop_box.x.low != NULL_DOUBLE && length(off) > RES_linear();
        if (usable) {
            const vector u = unit(off);
            usable = dot(u, n) * dot(u, n) <= ang * ang;
            d = u;
        }
        if (!usable) d = unit(plane->x_axis);
    } else {
        d = unit(given);
    }
    // Both directions are equally valid on these surfaces, so the cheaper one is tried first. If
    // the edges that d may meet weigh 11 in total and those of -d weigh 1, d is reversed; a tie
    // keeps it.
    if (surface_type != PLANE_nt) {
        int plus = 0, minus = 0;
        for (HALFEDGE_s* h : QTP__loop_ring(loop)) {
            if (h->edge == nullptr) continue;
            bool sense = true;
            cvec a{}, b{};
            const bounded_curve bc = QTP_bcurve_of_halfedge(&sense, &a, &b, h, false);
            const int weight = bc.start != nullptr ? QTP__curve_crossing_weight(bc.start->curve) : 0;
            box bx{};
            // Edges of weight 0, such as those without a curve, do not affect the choice, and
            // neither do edges that cannot be boxed.
            if (weight == 0 || !edge_box(&bx, h->edge)) continue;
            if (may_clash(P, P + L * d, bx)) plus += weight;
            if (may_clash(P, P - L * d, bx)) minus += weight;
        }
        if (minus < plus) d = -d;
    }
    // The opposite ray is made as well, but only the cone branch of QTP__pil_analytic fires it.
    return {make_ray(P, d), make_ray(P, -d)};
}

// The loop's halfedges whose edge boxes the ray may meet, nearest first.
std::vector<HALFEDGE_s*> ray_candidate_edges(const ray& r, LOOP_s* loop)
{
    std::vector<std::pair<double, HALFEDGE_s*>> keyed;
    for (HALFEDGE_s* h : QTP__loop_ring(loop)) {
        // Edges for which QTP__shares_edge_in_face answers true are left out here, so they never
        // produce a crossing.
        if (h->edge == nullptr || QTP__shares_edge_in_face(h, false)) continue;
        box bx{};
        const bool boxed = edge_box(&bx, h->edge);
        if (boxed && !may_clash(r.start->pvec, r.end->pvec, bx)) continue;
        // An edge without a box keeps the key 0 and goes to the front; it cannot be ruled out, so
        // it must not be dropped.
        double key = 0.0;
        if (boxed) {
            const vector c{0.5 * (bx.x.low + bx.x.high), 0.5 * (bx.y.low + bx.y.high), 0.5 * (bx.z.low + bx.z.high)};
            // The squared distance to the middle of the box is enough for ordering. The order
            // saves work but is not relied on for the result, since ray_x_edges keeps track of the
            // nearest hit itself.
            key = dot(c - r.start->pvec, c - r.start->pvec);
        }
        keyed.emplace_back(key, h);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<HALFEDGE_s*> out;
    for (const auto& k : keyed) out.push_back(k.second);
    return out;
}

// Prepares the intersector's hint for a ray and an edge that both run along
// parameter lines; false (hint values null) otherwise.
bool ray_x_isoparm_edge(const ray& r, HALFEDGE_s* halfedge, const bounded_curve& edge, node* surface,
                        ICC_parm_line hint[2])
{
    // The null values are set first so that every early false answer leaves the hints empty. The
    // end code 3 stands for no degenerate end.
    hint[0] = hint[1] = ICC_parm_line{NULL_DOUBLE, false, 3, false};
    if (halfedge->pbox == nullptr || halfedge->pbox->type == '?') return false;
    double constant = NULL_DOUBLE;
    unsigned char is_u = 1;
    char sense = '?';
    interval varying = null_interval;
    // Only answer 1 is accepted; otherwise there is no constant parameter to put in the edge's
    // hint.
    if (QTP_halfedge_pbox(&constant, &is_u, &sense, &varying, halfedge) != 1) return false;
    int n_degenerate = 0, direction = 2;
    const svec* degenerate = QSU_surface_degeneracies(&n_degenerate, &direction, surface);
    auto at_degenerate = [&](vector p) {
        for (int i = 0; i < n_degenerate; ++i)
            if (length(snapped(p - degenerate[i].pvec)) <= RES_linear()) return true;
        return false;
    };
    // Tells which ends sit on a degenerate point of the surface: 0 for the start, 1 for the end, 2
    // for both and 3 for neither.
    auto end_code = [&](vector a, vector b) {
        const bool s = at_degenerate(a), e = at_degenerate(b);
        return s && e ? 2 : s ? 0 : e ? 1 : 3;
    };
    ICC_parm_line edge_hint{constant, is_u != 0, end_code(edge.start->pvec, edge.end->pvec), halfedge->sense == '+'};

    svec at{};
    // The conversion works on a copy, so the ray's own start stays as it was.
    cvec start = *r.start;
    if (QCS_svec_from_cvec(&at, surface, &start) != 0 || QSU_parameterise_svec(&at) != 0) return false;
    svec eval{};
    vector derivs[4]{};
    if (QSU_svec_at_parms(&eval, derivs, 1, 1, at.u, at.v, surface, false, false) != 0) return false;
    const vector du = derivs[1], dv = derivs[2];
    const vector dir = snapped(r.end->pvec - r.start->pvec);
    auto parallel = [&](vector a, vector b) {
        // Compares the squared sine of the angle with the squared angular resolution. Multiplying
        // by both squared lengths avoids normalising either vector and any division by a zero
        // length.
        const vector c = snapped(cross(a, b));
        const double ang = RES_angular();
        return dot(c, c) <= dot(a, a) * dot(b, b) * ang * ang;
    };
    bool along_u = false;
    if (parallel(dir, du)) along_u = true;
    else if (!parallel(dir, dv)) return false;
    // A ray along u is a line of constant v.
    const vector running = along_u ? du : dv;
    // For a ray along u from (0.3, 0.7) the hint is the constant 0.7 with the u flag false. The
    // last field tells whether the ray runs toward rising values of the parameter that varies.
    ICC_parm_line ray_hint{along_u ? at.v : at.u, !along_u, end_code(r.start->pvec, r.end->pvec),
                           dot(dir, running) > 0};
    // The order has to match the curves in ICC_intersect_bcurves: the ray first and the edge
    // second.
    hint[0] = ray_hint;
    hint[1] = edge_hint;
    return true;
}

// Intersects the ray with the candidate edges, shortening it at each hit;
// `ok` false after an intersector failure, a coincidence without hit, or an
// irregular first hit at a vertex. The hits and the ray's new end live in
// the caller's frame (beside a block made on entry), so that they outlive
// each candidate's own frame and go with the caller's.
std::vector<crossing> ray_x_edges(bool* ok, const std::vector<HALFEDGE_s*>& candidates, ray r, node* surface)
{
    *ok = true;
    std::vector<crossing> crossings;
    auto* beside = static_cast<node*>(DS_alloc(1, 2, nullptr));
    const auto kept_cvec = [beside](const cvec& c) {
        auto* kept = static_cast<cvec*>(DS_alloc(sizeof(cvec), 1, beside));
        *kept = c;
        return kept;
    };
    bool coincidence = false;
    // A negative value means that there has been no hit yet.
    double nearest = -1;
    for (HALFEDGE_s* h : candidates) {
        box bx{};
        if (!edge_box(&bx, h->edge)) {
            ERR_report(module_name, file_label, "ray_x_edges", ERR_warning, 0, "Failed to box: $=node", h->edge);
            bx = RES_size_box();
        }
        // The candidates were already box-tested, but against the full ray. The end may have moved
        // closer since, and this test drops edges beyond the nearest hit. The ray is passed by
        // value, so the caller's copy keeps its full length.
        if (!may_clash(r.start->pvec, r.end->pvec, bx)) continue;
        DS_temp_scope candidate_frame;
        bool sense = true;
        cvec* cs = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
        cvec* ce = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
        bounded_curve edge = QTP_bcurve_of_halfedge(&sense, cs, ce, h, true);
        if (edge.start == nullptr) continue;
        // A halfedge running against its curve gets the curve turned round, so that the crossing
        // is classified along the halfedge. The flip is made on a temporary copy because the
        // edge's own curve must not change.
        if (!sense) {
            node* copy = GDS_plagiarize(cs->curve, DS_temporary);
            cs->curve = ce->curve = copy;
            void* pair[2] = {cs, ce};
            GDS_flip_and_swap(pair);
            std::swap(*cs, *ce);
        }
        ICC_parm_line hints[2];
        const bool hinted = ray_x_isoparm_edge(r, h, edge, surface, hints);
        box region = null_box;
        // Without hints the search is limited to the part of space shared by the ray's box and the
        // edge's box. If the two do not intersect, the region stays null.
        if (!hinted) {
            box ends = null_box;
            const vector points[2] = {r.start->pvec, r.end->pvec};
            MAT_box_add_points(ends, points, 2);
            box meet{};
            if (MAT_box_intersect(meet, ends, bx)) {
                RES_linear_scope session(RES_session_linear());
                const double res = RES_linear();
                for (interval* axis : {&meet.x, &meet.y, &meet.z}) {
                    // A straight ray along x has no extent in y and z, and the shared box would be
                    // flat there. Each flat axis is widened by half a session resolution to both
                    // sides.
                    if (axis->high - axis->low < res) axis->low -= 0.5 * res, axis->high += 0.5 * res;
                }
                region = meet;
            }
        }
        ICC_result head{};
        const int code = ICC_intersect_bcurves(&head, r.piece(), edge, surface, region, hinted ? hints : nullptr);
        if (code == 1) {
            // Any value other than 0 and 1 here marks an irregular meeting at an end. Its side
            // cannot be trusted, so the whole ray is given up.
            if (head.at_ends != 0 && head.at_ends != 1 && h->vertex != nullptr) {
                *ok = false;
            } else {
                for (ICC_result* hit = &head; hit != nullptr; hit = hit->next) {
                    if (hit->cvec_1 == nullptr) continue;
                    cvec* kept = kept_cvec(*hit->cvec_1);
                    crossings.push_back({kept, hit->crossing});
                    const double distance = length(kept->pvec - r.start->pvec);
                    // The ray is cut back to the nearest hit so far, which makes later edges
                    // cheaper to reject. Hits farther out are still recorded, and
                    // resolve_by_crossings orders them.
                    if (nearest < 0 || distance < nearest) {
                        nearest = distance;
                        r.end = kept_cvec(*kept);
                    }
                }
            }
        } else if (code == 2) {
            coincidence = true;
        } else if (code != 0) {
            *ok = false;
            ERR_report(module_name, file_label, "ray_x_edges", ERR_mild_internal, 0, "ICC coincidence or failure");
        }
        if (!*ok) break;
    }
    // A ray running along an edge gives no side by itself. It is tolerated if the ray also crossed
    // the loop somewhere, and counts as a failure if it did not.
    if (coincidence && crossings.empty()) *ok = false;
    return crossings;
}

void resolve_by_crossings(int* result, unsigned char* decided, std::vector<crossing>& crossings, const ray& r,
                          bool reversed)
{
    const int count = static_cast<int>(crossings.size());
    // Without crossings the point stays undecided; the callers then settle it by the loop's letter
    // instead.
    if (count == 0) return;
    std::vector<cvec*> points;
    for (crossing& c : crossings) points.push_back(c.on_ray);
    std::vector<int> order(count);
    int n_ordered = 0;
    cvec start = *r.start, end = *r.end;
    end.curve = start.curve;
    if (QCU_cvecs_order_on_b_curve(&n_ordered, order.data(), &start, &end, points.data(), count) != 0 || n_ordered == 0) {
        n_ordered = count;
        for (int i = 0; i < count; ++i) order[i] = i;
        // If the ordering routine fails or orders nothing, distance from the start is used. On a
        // straight ray this is the same as the order along it.
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            return length(points[a]->pvec - start.pvec) < length(points[b]->pvec - start.pvec);
        });
    }
    const crossing& first = crossings[order[0]];
    if (n_ordered >= 2) {
        const crossing& second = crossings[order[1]];
        // Two nearest crossings at one place with different classes, as can happen at a corner,
        // contradict each other. The point is left undecided, QTP__pil_analytic answers false, and
        // the loop-data method takes it.
        if (first.crossing_class != second.crossing_class &&
            length(first.on_ray->pvec - second.on_ray->pvec) <= RES_linear())
            return;
    }
    // Class 2 at the nearest crossing means outside and class 3 inside, and a reversed face swaps
    // the two. On a face of sense '-', class 2 therefore gives inside.
    if (first.crossing_class == 2) *result = reversed ? QTP_point_inside : QTP_point_outside;
    else if (first.crossing_class == 3) *result = reversed ? QTP_point_outside : QTP_point_inside;
    else return;
    *decided = 1;
}

void resolve_by_winding_loop_type(int* results, unsigned char* decided, int i, svec* svecs, const ray& r, LOOP_s* loop,
                                  int code)
{
    const char letter = loop->type;
    if (letter != '+' && letter != '-') {
        ERR_report(module_name, file_label, "resolve_by_winding_loop_type", ERR_mild_internal, 0,
                   "I think you have the wrong function, mate.");
        return;
    }
    // The parameters are written into the caller's svec, so later steps find them there.
    if (QSU_parameterise_svec(&svecs[i]) != 0 || svecs[i].u == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "resolve_by_winding_loop_type", ERR_mild_internal, 0,
                   "Failed to parameterise svec");
        return;
    }
    svec at{};
    vector derivs[4]{};
    if (QSU_svec_at_parms(&at, derivs, 1, 1, svecs[i].u, svecs[i].v, svecs[i].surface, false, false) != 0) {
        ERR_report(module_name, file_label, "resolve_by_winding_loop_type", ERR_mild_internal, 0,
                   "Failed to get derivs at svec");
        return;
    }
    // Code 0 compares the ray with the surface's u direction, any other code with its v direction.
    const vector t = unit(code == 0 ? derivs[1] : derivs[2]);
    const vector direction = unit(r.end->pvec - r.start->pvec);
    // A ray exactly square to the tangent counts as running away from it.
    const bool away = !(dot(direction, t) > 0);
    bool inside = false;
    // For codes 0 and 1 the letters give opposite answers. With code 0 and a ray along the
    // tangent, away is false: a '+' loop puts the point outside and a '-' loop inside.
    if (letter == '+') inside = (away && code == 0) || (!away && code == 1);
    else inside = (away && code != 0) || (!away && code != 1);
    results[i] = inside ? QTP_point_inside : QTP_point_outside;
    decided[i] = 1;
}

void resolve_by_simple_loop_type(int* results, unsigned char* decided, int i, LOOP_s* loop)
{
    // A ray that meets no edge started outside the closed loop. For an 'N' loop, a hole, that side
    // belongs to the face; for a 'P' loop it does not.
    if (loop->type == 'N') results[i] = QTP_point_inside;
    else if (loop->type == 'P') results[i] = QTP_point_outside;
    else return;
    decided[i] = 1;
}

void settle_by_letter(int* results, unsigned char* decided, int i, svec* svecs, const ray& r, LOOP_s* loop, int code)
{
    // This holds only for a ray that met nothing. The letters not listed leave the point
    // undecided, so the caller's final check answers false.
    switch (loop->type) {
    case '+': case '-': resolve_by_winding_loop_type(results, decided, i, svecs, r, loop, code); break;
    case 'N': case 'P': resolve_by_simple_loop_type(results, decided, i, loop); break;
    default:
        ERR_report(module_name, file_label, "QTP__pil_analytic", ERR_mild_internal, 0, "Not implemented for this loop type.");
        break;
    }
}

}  // namespace

bool QTP__pil_analytic(int* results, node** topology, unsigned char* decided, svec* svecs, int n, LOOP_s* loop,
                       const box* loop_box)
{
    (void)topology;
    // The lines and cvecs of all the rays are temporary, and this frame takes them back on every
    // return.
    DS_temp_scope frame;
    FACE_s* face = loop->face;
    const bool reversed = face->sense == '-';
    node* surface = face->surface;
    const int surface_type = type_of(surface);
    box lbox = null_box;
    if (loop_box != nullptr) lbox = *loop_box;
    else get_loops_boxes(&lbox, 1, &loop);

    if ((surface_type == PLANE_nt || surface_type == SPHERE_nt) &&
        QTP__pif_simple_cases(results, decided, &loop, 1, svecs, n, &lbox, face->sense))
        return true;
    // The call is made for the type it stores on the loop; its answer is not used, and the switch
    // reads loop->type afterwards.
    if (loop->type == '?') QTP_loop_type(loop, false);
    switch (loop->type) {
    case 'I': case 'W':
        // These two types are taken to hold every point, so no ray is needed.
        for (int i = 0; i < n; ++i)
            if (!decided[i]) results[i] = QTP_point_inside, decided[i] = 1;
        return true;
    case 'R':
        for (int i = 0; i < n; ++i)
            if (!decided[i]) results[i] = QTP_point_failed, decided[i] = 1;
        return true;
    case 'P': case 'N': case '+': case '-': break;
    default: return false;
    }

    bool failed = false;
    if (surface_type == PLANE_nt) {
        for (int i = 0; i < n; ++i) {
            if (decided[i]) continue;
            const std::pair<ray, ray> rays = make_rays(svecs[i], loop, lbox, surface_type, vector{});
            // A point outside the loop's box cannot be enclosed by the loop, so its letter settles
            // it without any intersection. The ray is still needed because '+' and '-' loops
            // compare its direction.
            if (!COI_pvec_in_box(svecs[i].pvec, lbox, RES_linear())) {
                settle_by_letter(results, decided, i, svecs, rays.first, loop, 0);
                continue;
            }
            const std::vector<HALFEDGE_s*> candidates = ray_candidate_edges(rays.first, loop);
            if (!candidates.empty()) {
                bool ok = true;
                std::vector<crossing> crossings = ray_x_edges(&ok, candidates, rays.first, surface);
                if (!ok) {
                    // One bad ray does not stop the others: the remaining points are still tried
                    // and keep their results. The final false answer then sends the open ones to
                    // the loop-data method.
                    failed = true;
                    continue;
                }
                if (!crossings.empty()) {
                    resolve_by_crossings(&results[i], &decided[i], crossings, rays.first, reversed);
                    // Even when the crossings left the point undecided, the letter must not be
                    // used, since it answers only for a ray that met nothing.
                    continue;
                }
            }
            settle_by_letter(results, decided, i, svecs, rays.first, loop, 0);
        }
    } else if (surface_type == CONE_nt) {
        interval u = null_interval, v = null_interval;
        // A loop with a u extent under 6.0 gets one ray. A wider loop, or one whose parameter box
        // cannot be found, gets a second ray in the opposite direction.
        const bool narrow = QTP_parameter_box(&u, &v, as_node(loop), 1, nullptr) == 1 && !interval_is_null(u) &&
                            u.high - u.low < 6.0;
        for (int i = 0; i < n; ++i) {
            if (decided[i]) continue;
            const std::pair<ray, ray> rays = make_rays(svecs[i], loop, lbox, surface_type, vector{});
            const ray* fired[2] = {&rays.first, &rays.second};
            const int n_rays = narrow ? 1 : 2;
            // The second ray is fired only if the first met nothing, and the letter is consulted
            // only after the last one.
            for (int k = 0; k < n_rays; ++k) {
                bool ok = true;
                std::vector<crossing> crossings = ray_x_edges(&ok, ray_candidate_edges(*fired[k], loop), *fired[k], surface);
                if (!ok) {
                    failed = true;
                    break;
                }
                if (!crossings.empty()) {
                    resolve_by_crossings(&results[i], &decided[i], crossings, *fired[k], reversed);
                    break;
                }
                if (k == n_rays - 1) settle_by_letter(results, decided, i, svecs, *fired[k], loop, 0);
            }
        }
    } else {
        vector direction{}, second{};
        int kind = 0;
        // Code 2 means the surface offers no straight direction for the rays. The answer is false
        // before any point is tested. In other cases kind later tells resolve_by_winding_loop_type
        // which parameter direction to compare with.
        if (QSU_plane_of_surface(&direction, &second, &kind, surface) == 2) return false;
        for (int i = 0; i < n; ++i) {
            if (decided[i]) continue;
            const std::pair<ray, ray> rays = make_rays(svecs[i], loop, lbox, surface_type, direction);
            const std::vector<HALFEDGE_s*> candidates = ray_candidate_edges(rays.first, loop);
            if (!candidates.empty()) {
                bool ok = true;
                std::vector<crossing> crossings = ray_x_edges(&ok, candidates, rays.first, surface);
                if (!ok) {
                    failed = true;
                    continue;
                }
                if (!crossings.empty()) {
                    resolve_by_crossings(&results[i], &decided[i], crossings, rays.first, reversed);
                    continue;
                }
            }
            // As on planes, the first ray alone decides, but here with the surface's kind in place
            // of 0 and without a box test first.
            settle_by_letter(results, decided, i, svecs, rays.first, loop, kind);
        }
    }
    // Both conditions are needed: a point may stay open without a failure, for instance after
    // contradictory crossings.
    return !failed && all_decided(decided, n);
}

// ---------------------------------------------------------------------------
// Loops of a face in turn
// ---------------------------------------------------------------------------

namespace {

struct candidates {
    // The svecs are copies, and entry k belongs to the caller's point indexes[k]; the two vectors
    // must always grow together.
    std::vector<svec> svecs;
    std::vector<int> indexes;
};

candidates QTP__points_in_loop_model_box(unsigned char* filtered, svec* svecs, int n, const unsigned char* decided,
                                         LOOP_s* loop, const box& loop_box, bool tight)
{
    candidates out;
    bool all_shared = true;
    for (HALFEDGE_s* h : QTP__loop_ring(loop))
        if (!QTP__shares_edge_in_face(h, false)) all_shared = false;
    // A loop made up only of shared edges gives no ray candidates, so no point is chosen for it.
    if (all_shared) return out;
    const int surface_type = type_of(loop->face->surface);
    bool filter = false;
    // On planes the box always filters and on cones it never does. Other surfaces are filtered
    // only with a tight face box and a 'P' or 'N' loop.
    if (surface_type == PLANE_nt) filter = true;
    else if (surface_type != CONE_nt) filter = tight && (loop->type == 'P' || loop->type == 'N');
    for (int i = 0; i < n; ++i) {
        if (decided[i]) continue;
        if (filter) {
            if (!COI_pvec_in_box(svecs[i].pvec, loop_box, RES_linear())) continue;
            // The flag records that the point passed a real box test for at least one loop. Points
            // chosen without filtering keep 0, and the later steps tell the two apart.
            filtered[i] = 1;
        }
        out.svecs.push_back(svecs[i]);
        out.indexes.push_back(i);
    }
    return out;
}

// The image of a parameter in [low, low + period) by a whole number of
// periods (unchanged without period).
double into_period(double x, double low, double period)
{
    // A period of 0 means the parameter is not periodic. With low 0 and period 6, x = 7 gives 7 -
    // 1 * 6 = 1, and x = -1 gives floor(-1/6) = -1 and so 5.
    if (!(period > 0) || low == NULL_DOUBLE) return x;
    return x - std::floor((x - low) / period) * period;
}

candidates QTP__points_in_loop_pbox(unsigned char* filtered, svec* svecs, int n, const unsigned char* decided,
                                    LOOP_s* loop)
{
    candidates out;
    interval u = null_interval, v = null_interval;
    const bool found = QTP_parameter_box(&u, &v, as_node(loop), 1, nullptr) == 1 && !interval_is_null(u) &&
                       !interval_is_null(v) && (loop->type == 'P' || loop->type == 'N');
    // Without a usable parameter box, or for a loop other than 'P' or 'N', nothing can be excluded
    // and every open point is passed on, unmarked in filtered.
    if (!found) {
        for (int i = 0; i < n; ++i)
            if (!decided[i]) out.svecs.push_back(svecs[i]), out.indexes.push_back(i);
        return out;
    }
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, loop->face->surface);
    const double u_period = space.u_start == QSU_periodic ? space.u.high - space.u.low : 0.0;
    const double v_period = space.v_start == QSU_periodic ? space.v.high - space.v.low : 0.0;
    for (int i = 0; i < n; ++i) {
        if (decided[i]) continue;
        // A copy is parameterised, so the caller's svec is not changed by the test. A point whose
        // parameters cannot be found is not chosen for this loop.
        svec s = svecs[i];
        if (QSU_parameterise_svec(&s) != 0 || s.u == NULL_DOUBLE) continue;
        const double pu = into_period(s.u, u.low, u_period);
        const double pv = into_period(s.v, v.low, v_period);
        // The comparisons are strict, so a point exactly on the border of the box is not chosen.
        if (pu > u.low && pu < u.high && pv > v.low && pv < v.high) {
            filtered[i] = 1;
            out.svecs.push_back(svecs[i]);
            out.indexes.push_back(i);
        }
    }
    return out;
}

// The sum of the three extents is only a rank for finding the largest loops. Unlike a volume, it
// does not drop to zero for a flat loop.
double box_size(const box& b)
{
    if (b.x.low == NULL_DOUBLE) return 0.0;
    return (b.x.high - b.x.low) + (b.y.high - b.y.low) + (b.z.high - b.z.low);
}

bool QTP__pif_analytic_loops(int* results, node** topology, unsigned char* decided, svec* svecs, int n,
                             std::vector<LOOP_s*>& loops, std::vector<box>& boxes, bool pspace, bool tight)
{
    const int n_loops = static_cast<int>(loops.size());
    // Reads the first point, so n must be at least 1; QTP__pif_analytic_face returns earlier for
    // 0.
    const int surface_type = type_of(svecs[0].surface);
    if ((surface_type == PLANE_nt || surface_type == CYLINDER_nt || surface_type == SPHERE_nt) &&
        QTP__pif_simple_cases(results, decided, loops.data(), n_loops, svecs, n, boxes.data(), loops[0]->face->sense))
        return true;
    for (LOOP_s* l : loops)
        if (l->type == 'R') return false;

    bool use_pbox = false;
    if (pspace) {
        // Two rounds of a selection sort bring the two largest loops to the front and leave the
        // rest unsorted. The boxes are swapped along with the loops because both are addressed by
        // one index.
        for (int rank = 0; rank < 2 && rank < n_loops; ++rank) {
            int largest = rank;
            for (int l = rank + 1; l < n_loops; ++l)
                if (box_size(boxes[l]) > box_size(boxes[largest])) largest = l;
            std::swap(loops[rank], loops[largest]);
            std::swap(boxes[rank], boxes[largest]);
        }
        // Parameter boxes are used only when the face has a simple positive loop or two winding
        // loops. Otherwise each open point is tried against each loop.
        int winding = 0;
        for (LOOP_s* l : loops) {
            const int type = QTP_loop_type(l, false);
            if (type == QTP_loop_simple_positive) {
                use_pbox = true;
                break;
            }
            if (type == QTP_loop_winding_positive || type == QTP_loop_winding_negative) {
                if (++winding == 2) {
                    use_pbox = true;
                    break;
                }
            }
        }
    }

    std::vector<unsigned char> filtered(n, 0);
    for (int l = 0; l < n_loops; ++l) {
        LOOP_s* loop = loops[l];
        if (loop->halfedge == nullptr || loop->halfedge->edge == nullptr) {
            for (int i = 0; i < n; ++i)
                if (!decided[i]) results[i] = QTP_point_inside;
            continue;
        }
        candidates chosen;
        if (pspace) {
            if (use_pbox) {
                chosen = QTP__points_in_loop_pbox(filtered.data(), svecs, n, decided, loop);
            } else {
                for (int i = 0; i < n; ++i)
                    if (!decided[i]) chosen.svecs.push_back(svecs[i]), chosen.indexes.push_back(i);
            }
        } else {
            chosen = QTP__points_in_loop_model_box(filtered.data(), svecs, n, decided, loop, boxes[l], tight);
        }
        const int m = static_cast<int>(chosen.svecs.size());
        if (m > 0) {
            std::vector<int> sub_results(m);
            std::vector<node*> sub_topology(m);
            // The loop's box is passed on, which saves QTP__pil_analytic from making it again and
            // keeps the outer loop's enlarged box in use.
            QTP_pif_options options{1, &boxes[l], nullptr, 1};
            QTP_svecs_in_loop(sub_results.data(), sub_topology.data(), chosen.svecs.data(), m, loop, &options);
            for (int k = 0; k < m; ++k) {
                const int i = chosen.indexes[k];
                if (decided[i]) continue;
                results[i] = sub_results[k];
                // Outside and on the boundary are final for the whole face. Inside is only true
                // for this loop, and the point must still pass the remaining ones, so its flag
                // stays 0.
                if (sub_results[k] == QTP_point_outside || sub_results[k] == QTP_point_on_boundary) decided[i] = 1;
                if (sub_results[k] == QTP_point_on_boundary) topology[i] = sub_topology[k];
            }
            continue;
        }
        // When no point was chosen for a 'P' loop, the open points that passed no box test so far
        // are outside. The loops after it are not looked at.
        if (loop->type == 'P') {
            for (int i = 0; i < n; ++i)
                if (!decided[i] && !filtered[i]) results[i] = QTP_point_outside, decided[i] = 1;
            break;
        }
        if (loop->type == 'I' || loop->type == 'W')
            for (int i = 0; i < n; ++i)
                if (!decided[i]) results[i] = QTP_point_inside;
    }
    for (int i = 0; i < n; ++i) {
        if (decided[i]) continue;
        if (tight) {
            if (results[i] != QTP_point_inside) results[i] = QTP_point_inside, decided[i] = 1;
        } else if (surface_type == PLANE_nt && !filtered[i]) {
            // On a plane, an open point that was in no loop's box has nothing around it and is
            // outside.
            results[i] = QTP_point_outside;
            decided[i] = 1;
        }
    }
    // Points that passed every loop still have a flag of 0 here. The true answer makes
    // QTP_point_in_face return at once, so their result of inside stands.
    return true;
}

}  // namespace

bool QTP__pif_analytic_face(int* results, node** topology, unsigned char* decided, svec* svecs, int n, FACE_s* face,
                            bool tight_box, LIST_s* list)
{
    // Returns before the first point is read further down; with no points there is nothing left
    // for any method.
    if (n == 0) return true;
    std::vector<LOOP_s*> loops;
    if (list != nullptr) {
        for (int i = 1; i <= list->list_length; ++i) loops.push_back(reinterpret_cast<LOOP_s*>(LIS_pointer_at(list, i)));
    } else {
        loops = QTP__face_loops(face);
        // The trimming must match drop_inherited_loops in the caller: the caller passes only the
        // options' list, so the face's own loops are gathered and cut a second time here.
        if (QTP__optimiser_active()) {
            int k = 0;
            for (LOOP_s* l : loops)
                if (QTP_enquire_loop_heritage(l) != 1) ++k;
            loops.erase(loops.begin(), loops.begin() + std::min<std::size_t>(k, loops.size()));
        }
    }
    if (loops.empty()) return false;
    node* surface = face->surface;
    const int surface_type = type_of(surface);
    bool pspace = false;
    // Cones and spheres skip the question about a straight direction; the cone has its own rays
    // through the apex.
    if (surface_type != CONE_nt && surface_type != SPHERE_nt) {
        vector first{}, second{};
        int kind = 0;
        if (QSU_plane_of_surface(&first, &second, &kind, surface) == 2) {
            if (surface_type != OFFSET_SURF_nt && surface_type != PE_SURF_nt && surface_type != B_SURFACE_nt) return false;
            // On surfaces without a straight direction this path is taken only for six or more
            // loops; a face with five goes straight to the loop-data method.
            if (loops.size() <= 5) return false;
            QSU_p_space_class space{};
            QSU_classify_p_space(&space, surface);
            // A degenerate end of either parameter rules the path out, because it depends on
            // comparing points with parameter boxes.
            if (space.u_start == QSU_degenerate || space.u_end == QSU_degenerate || space.v_start == QSU_degenerate ||
                space.v_end == QSU_degenerate)
                return false;
            // For a 'P' or 'N' loop on such a surface QTP__pil_analytic answers false, so each
            // loop still ends in the loop-data method. The gain is that points outside a loop's
            // parameter box are not tried against it.
            pspace = true;
        }
    }
    DS_temp_scope frame;
    // Unknown types are settled first, because the filters and loop tests that follow read l->type
    // directly.
    for (LOOP_s* l : loops)
        if (l->type == '?') QTP_loop_type(l, false);
    std::vector<box> boxes(loops.size(), null_box);
    // Box l belongs to loop l, and the reordering in QTP__pif_analytic_loops keeps it that way.
    get_loops_boxes(boxes.data(), static_cast<int>(loops.size()), loops.data());
    return QTP__pif_analytic_loops(results, topology, decided, svecs, n, loops, boxes, pspace, tight_box);
}
