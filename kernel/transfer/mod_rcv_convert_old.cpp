// Intersection curves of older files that run off their composite surfaces
// (file label "MOD_CONVERT_B_GEOM"): a curve whose limits or chart lie
// outside the natural box of a composite it lies on is bounded to what its
// users need (the vertices of its edge, or the stretch of the blends it
// carries), and the composites it runs off are then grown
// (mod_rcv_grow_composite.cpp).
//
// Invariants:
//  - the curves met are marked with one traversal bit, claimed for the
//    walk and given back on every exit;
//  - free intersections owning blends on blends are cleaned through a work
//    list, never by recursion;
//  - only a "CPS" is grown: any other surface never joins the list.
#include "kernel/transfer/mod.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/construct/cns.h"
#include "kernel/data/ds_traverse.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"
#include "kernel/transfer/mod_rcv_walk.h"

using namespace mod_rcv;

namespace {

// Offsets of offsets are followed this deep at most.
constexpr int offset_depth_limit = 16;

// The edge's cached vertex parameters on its curve, and their lock.
constexpr int edge_parms_ephemeral = 71;
constexpr int edge_parms_lock = 32;

// Strips up to sixteen offsets to reach the surface beneath. A chain still on an offset after that
// many steps gives null, which also ends a chain that loops back on itself; callers treat null as
// a side with nothing to test.
node* without_offsets(node* s)
{
    for (int depth = 0; s != nullptr && type_of(s) == OFFSET_SURF_nt; ++depth) {
        if (depth == offset_depth_limit) return nullptr;
        s = reinterpret_cast<OFFSET_SURF_s*>(s)->surface;
    }
    return s;
}

// True when x lies beyond an end of the natural range by more than the angular tolerance. With a
// range of 0 to 1, x = 1.2 is outside, while x above 1 by less than the tolerance still counts as
// inside.
bool below_or_above(double x, int start_class, interval natural)
{
    // A missing parameter proves nothing, and a periodic direction has no end to run off, so
    // neither counts as outside.
    if (x == NULL_DOUBLE || start_class == QSU_periodic) return false;
    const double angular = RES_angular();
    // A null end of the range means no bound on that side, so each end is tested only when it is
    // present.
    return (natural.low != NULL_DOUBLE && x < natural.low - angular) ||
           (natural.high != NULL_DOUBLE && x > natural.high + angular);
}

}  // namespace

// One direction outside is enough. A null u does not hide a v that is out of range, as each is
// judged separately.
bool MOD__uv_outside_box(double u, double v, const QSU_p_space_class& space)
{
    return below_or_above(u, space.u_start, space.u) || below_or_above(v, space.v_start, space.v);
}

namespace {

// The composite a surface stands on: a "CPS" itself, the "CPS" of a
// "PARASURF"; null for any other surface.
CPS_s* composite_of(node* s)
{
    if (type_of(s) == CPS_nt) return reinterpret_cast<CPS_s*>(s);
    if (type_of(s) == PARASURF_nt) {
        CPS_s* c = reinterpret_cast<PARASURF_s*>(s)->cps;
        return type_of(c) == CPS_nt ? c : nullptr;
    }
    return nullptr;
}

// The hvecs of a limit: two for type 'T', else one, never more than held.
std::span<hvec> limit_hvecs(LIMIT_s* limit)
{
    if (limit == nullptr) return {};
    // The held length caps the count, so a 'T' that stores a single hvec yields one. A negative
    // count would become a huge size once cast, hence the floor at zero below.
    const int n = std::min(limit->type == 'T' ? 2 : 1, DS_variable_length(limit));
    return {GDS_hvecs(limit->hvec), static_cast<std::size_t>(std::max(n, 0))};
}

// The points of a chart as a span onto the node's own storage, so writing through it alters the
// chart and the holder must be logged first. The count is clamped to what the node holds; a null
// chart gives an empty span.
std::span<hvec> chart_hvecs(CHART_s* chart)
{
    if (chart == nullptr) return {};
    const int n = std::clamp(static_cast<int>(chart->chart_count), 0, DS_variable_length(chart));
    return {GDS_hvecs(chart->hvec), static_cast<std::size_t>(n)};
}

}  // namespace

// Tests the stored limits and chart points of the curve against the natural box of each of its two
// surfaces. When asked, it also hands back the composite each side stands on, even for a side that
// is itself inside, so callers read them only when the result is true.
bool MOD__intersection_runs_outside(INTERSECTION_s* curve, CPS_s** composites)
{
    bool outside = false;
    for (int s = 0; s < 2; ++s) {
        // Cleared before any of the skips below, so a side that is not tested reports no
        // composite.
        if (composites != nullptr) composites[s] = nullptr;
        node* surface = without_offsets(curve->surface[s]);
        if (surface == nullptr) continue;
        BLENDED_EDGE_s* blend = nullptr;
        int boundary = 0;
        // On a blend bound the box that matters is that of the blend's own surface on that
        // boundary, so the test moves there.
        if (type_of(surface) == BLEND_BOUND_nt) {
            auto* bound = reinterpret_cast<BLEND_BOUND_s*>(surface);
            // The boundary indexes two-element arrays, so a value other than 0 or 1 skips the side
            // before it is used.
            if (type_of(bound->blend) != BLENDED_EDGE_nt || bound->boundary < 0 || bound->boundary > 1) continue;
            blend = reinterpret_cast<BLENDED_EDGE_s*>(bound->blend);
            boundary = bound->boundary;
            surface = without_offsets(blend->surface[boundary]);
            if (surface == nullptr) continue;
        }
        const int t = type_of(surface);
        if (t != BLENDED_EDGE_nt && t != PARASURF_nt && t != CPS_nt) continue;
        if (composites != nullptr) composites[s] = composite_of(surface);
        QSU_p_space_class space{};
        QSU_classify_p_space(&space, surface);
        bool side_outside = false;
        auto test = [&](std::span<hvec> hs) {
            for (hvec& h : hs) {
                if (side_outside) return;
                double u = h.u[s], v = h.v[s];
                // The stored parameters belong to the bound, not to the surface now being tested,
                // so they are found again from the point. If that fails they come back null, and
                // the point does not count as outside.
                if (blend != nullptr) MOD__parms_on_surf(&u, &v, h.pvec, blend, boundary);
                side_outside = MOD__uv_outside_box(u, v, space);
            }
        };
        // The first point found outside settles the side: the later calls return on their first
        // point.
        test(limit_hvecs(curve->start));
        test(limit_hvecs(curve->end));
        test(chart_hvecs(curve->chart));
        outside = outside || side_outside;
    }
    return outside;
}

// Grows the interval to cover another one as well, including any gap between them. On a periodic
// direction the added interval may first move by one period, whichever way gives the shortest
// union.
void MOD__add_to_blend_interval(interval* blend, interval added, double period)
{
    // A null low end marks an interval with nothing gathered yet.
    if (blend->low == NULL_DOUBLE) {
        *blend = added;
        return;
    }
    if (period > 0 && std::isfinite(period)) {
        auto union_length = [&](double shift) {
            return std::max(blend->high, added.high + shift) - std::min(blend->low, added.low + shift);
        };
        // With period 10, an interval of 8 to 9 and an added 0 to 1, the unions measure 9
        // unshifted, 3 shifted up and 19 shifted down. The added part moves to 10 to 11 and the
        // result is 8 to 11, across the seam, not nearly the whole turn.
        const double none = union_length(0), up = union_length(period), down = union_length(-period);
        double shift = 0;
        // Both comparisons are strict, so a tie with the unshifted union leaves the interval where
        // it is.
        if (up < none && up < down) shift = period;
        else if (down < none && down < up) shift = -period;
        added.low += shift;
        added.high += shift;
    }
    blend->low = std::min(blend->low, added.low);
    blend->high = std::max(blend->high, added.high);
}

// Raises the high end by whole periods until it passes the low one by more than the angular
// tolerance. With period 10, low 8 and high 2 it becomes 12; equal ends come out one full period
// apart. On false the high end is unchanged.
bool MOD__spine_high_past_low(double* high, double low, double period)
{
    // Written as a negation so that a NaN period is refused along with zero and negative ones.
    if (!(period > 0) || !std::isfinite(period) || !std::isfinite(*high) || !std::isfinite(low)) return false;
    const double angular = RES_angular();
    if (*high > low + angular) return true;
    // The whole periods that bring the high end past the low one, in one
    // step: a gap of many periods takes no longer than one of a few.
    double n = std::floor((low + angular - *high) / period) + 1;
    double moved = *high + n * period;
    if (!(moved > low + angular)) moved += period;  // rounding at the boundary
    if (!std::isfinite(moved)) return false;
    *high = moved;
    return true;
}

// ---------------------------------------------------------------------------
// Bounding one curve
// ---------------------------------------------------------------------------

namespace {

constexpr const char* file_label = "MOD_CONVERT_B_GEOM";

double distance(vector a, vector b)
{
    const vector d = a - b;
    return std::sqrt(dot(d, d));
}

// A limit to be: its type and its one or two hvecs.
struct new_limit {
    char type = 'L';
    hvec h[2] = {};
};

// The limit as it stands, both hvecs of a 'T' kept (their curve
// parameters cleared when `as_terminator`), an 'H' read as 'L'.
new_limit kept_limit(LIMIT_s* limit, bool as_terminator)
{
    new_limit out;
    std::span<hvec> hs = limit_hvecs(limit);
    for (std::size_t k = 0; k < hs.size(); ++k) out.h[k] = hs[k];
    out.type = limit->type == 'H' ? 'L' : limit->type;
    if (as_terminator && limit->type == 'T') {
        for (std::size_t k = 0; k < hs.size(); ++k) out.h[k].t = NULL_DOUBLE;
    }
    return out;
}

// Ends the curve at a point of its chart, copying the whole hvec with its stored parameters and
// tangent, where GDS_bare_hvec starts from the position alone.
new_limit chart_limit(const hvec& h)
{
    new_limit out;
    out.type = 'L';
    out.h[0] = h;
    return out;
}

// The point of the curve at `p` and its terminator region; false when the
// point is not on the curve or has no parameter.
bool region_of(int* region, vector p, INTERSECTION_s* curve)
{
    cvec c{};
    if (!COI_pvec_curve(&c, p, as_node(curve), RES_linear())) return false;
    // The point test can succeed without giving a parameter, so the parameter is then computed
    // separately; the region cannot be found without one.
    if (c.t == NULL_DOUBLE) {
        QCU_set_cvec(&c, as_node(curve), c.pvec, NULL_DOUBLE);
        QCU_parameterise_cvec(&c, 0);
    }
    if (c.t == NULL_DOUBLE) return false;
    *region = QCU_terminator_region(c.t, curve);
    return true;
}

// Moves the chart and limits of `fresh` into `curve` and those of `curve`
// into `fresh`, then deletes `fresh` with the old ones.
void take_chart_and_limits(INTERSECTION_s* curve, INTERSECTION_s* fresh)
{
    // Swapping, instead of copying across, leaves the old chart and limits hanging on `fresh`, so
    // deleting that one node disposes of them too. The curve keeps its identity, and whatever
    // refers to it stays valid.
    logged(curve);
    std::swap(curve->chart, fresh->chart);
    std::swap(curve->start, fresh->start);
    std::swap(curve->end, fresh->end);
    // The cache was derived from the chart that has just been replaced.
    QCU_delete_cache(curve);
    GDS_delete_node(as_node(fresh));
    if (DS_node_permanence(curve) != DS_temporary) return;
    for (node* moved : {as_node(curve->chart), as_node(curve->start), as_node(curve->end)})
        if (moved != nullptr && (moved != as_node(curve->end) || curve->end != curve->start))
            DS_reincarnate(moved, 2, as_node(curve));
}

}  // namespace

// Gives the curve new limits at `from` and `to`. For each end it keeps the present limit, steps to
// a neighbouring chart point, or makes a new 'L' limit, and notes whether anything changed. Only
// then is a second intersection built on the same surfaces and its chart and limits taken over.
// True also covers the case where nothing had to change; on failure the curve keeps its old
// limits.
bool MOD__bound_intersection(INTERSECTION_s* curve, vector from, vector to)
{
    const double linear = RES_linear();
    LIMIT_s* start = curve->start;
    // A curve without an end limit uses its start limit for both ends.
    LIMIT_s* end = curve->end != nullptr ? curve->end : curve->start;
    bool changed = false, failed = false;
    new_limit s, e;
    auto fail = [&]() {
        ERR_report("MOD", file_label, "bound_intersection", ERR_warning, 0, "Failed to bound $=node from $v to $v",
                   as_node(curve), from, to);
        return false;
    };
    if (start == nullptr || limit_hvecs(start).empty() || limit_hvecs(end).empty()) return fail();
    // The chart must exist before the ends are chosen, because its points serve as replacement
    // limits when an end falls in the opposite terminator region.
    CHART_s* chart = QCU_ensure_chart(curve);
    if (chart == nullptr) return fail();
    std::span<hvec> points = chart_hvecs(chart);
    const vector start_point = limit_hvecs(start)[0].pvec, end_point = limit_hvecs(end)[0].pvec;

    int region = QCU_between;
    // A start point near the curve's start keeps the start limit. So does one reported near the
    // end that coincides with the start point, as happens where the two ends of the curve meet.
    if (!region_of(&region, from, curve)) {
        failed = true;
    } else if (region == QCU_near_start ||
               (region == QCU_near_end && distance(from, start_point) <= linear)) {
        s = kept_limit(start, true);
    } else if (region == QCU_near_end) {
        if (points.size() < 2) {
            failed = true;
        } else {
            // The new curve starts from the last chart point before the end: with five points that
            // is index 3.
            s = chart_limit(points[points.size() - 2]);
            // With two points the last but one is the first point of the chart, so a curve
            // starting at a 'T' there has not really moved.
            if (!(points.size() == 2 && start->type == 'T')) changed = true;
        }
    } else if (distance(from, start_point) > linear) {
        s.type = 'L';
        s.h[0] = GDS_bare_hvec(from);
        changed = true;
    } else {
        // Here the point coincides with the present start outside the terminator regions, so the
        // limit is copied with its curve parameters intact.
        s = kept_limit(start, false);
    }

    // The end is chosen as the mirror image of the start, with near end and near start exchanged.
    if (!region_of(&region, to, curve)) {
        failed = true;
    } else if (region == QCU_near_end || (region == QCU_near_start && distance(to, end_point) <= linear)) {
        e = kept_limit(end, true);
    } else if (region == QCU_near_start) {
        if (points.size() < 2) {
            failed = true;
        } else {
            // The first point after the start is the last of a two-point chart, so with a 'T' end
            // and an unmoved start the curve already runs where it should.
            if (!changed && !failed && points.size() == 2 && end->type == 'T') return true;
            e = chart_limit(points[1]);
            changed = true;
        }
    } else if (distance(to, end_point) > linear) {
        e.type = 'L';
        e.h[0] = GDS_bare_hvec(to);
        changed = true;
    } else {
        e = kept_limit(end, false);
    }
    if (failed) return fail();

    // Coinciding ends are ambiguous. For a start limit of type 'H' they mean the whole closed
    // curve, which is left as it is; for other types the curve would shrink to a point, and that
    // is refused.
    if (changed && distance(from, to) <= linear) {
        if (start->type != 'H') {
            ERR_report("MOD", file_label, "bound_intersection", ERR_mild_internal, 0,
                       "Attempting to trim an open curve to a point?");
            return fail();
        }
        return true;
    }
    if (!changed) return true;
    INTERSECTION_s* fresh = GDS_create_intersection(curve->surface[0], curve->surface[1], s.type, s.h, e.type, e.h,
                                                    DS_node_permanence(curve));
    if (fresh == nullptr) return fail();
    // The sense is not an argument of the creation call, and it must agree with the curve's
    // because the new chart is about to be built.
    fresh->sense = curve->sense;
    // Building the chart now shows whether the new limits work while the original curve is still
    // untouched, so a failure needs no undoing of it.
    if (QCU_ensure_chart(fresh) == nullptr) {
        GDS_delete_node(as_node(fresh));
        return fail();
    }
    take_chart_and_limits(curve, fresh);
    return true;
}

// Turns the two ends of a parameter range into points on the curve and bounds the curve between
// them. A null low end, meaning that no range was gathered, is reported as a failure, as is an end
// that cannot be evaluated.
bool MOD__trim_to_interval(INTERSECTION_s* curve, interval range)
{
    if (range.low != NULL_DOUBLE) {
        cvec low{}, high{};
        if (QCU_cvec_at_parm(&low, nullptr, 0, range.low, as_node(curve)) != 4 &&
            QCU_cvec_at_parm(&high, nullptr, 0, range.high, as_node(curve)) != 4)
            return MOD__bound_intersection(curve, low.pvec, high.pvec);
    }
    ERR_report("MOD", file_label, "trim_to_interval", ERR_mild_internal, 0, "Failed to find new bounds");
    return false;
}

// Adds the composite under `surface` to the list, once however many curves ask for it. If the
// curve belongs to an edge, the composite of an adjoining face whose surface coincides with it is
// added as well, so that both are grown.
void MOD__update_list(std::vector<CPS_s*>* list, node* surface, INTERSECTION_s* curve)
{
    if (list == nullptr) {
        ERR_report("MOD", file_label, "update_list", ERR_mild_internal, 0, "no surface list");
        return;
    }
    // Only composites are grown: another surface (a coincident neighbour
    // that is a plane, say) adds nothing.
    auto add = [&](node* s) {
        CPS_s* c = composite_of(s);
        if (c != nullptr && std::find(list->begin(), list->end(), c) == list->end()) list->push_back(c);
    };
    add(surface);
    if (type_of(curve->owner) != EDGE_nt) return;
    HALFEDGE_s* h = reinterpret_cast<EDGE_s*>(curve->owner)->halfedge;
    HALFEDGE_s* o = h != nullptr ? h->other : nullptr;
    // The neighbours are read only when the two halfedges name each other.
    if (o == nullptr || o->other != h) return;
    const bool h_in = h->loop != nullptr, o_in = o->loop != nullptr;
    // Accepts two different halfedges that both have loops, or a pair of which exactly one has a
    // loop.
    if (!((h_in && o_in && h != o) || h_in != o_in)) return;
    for (HALFEDGE_s* x : {h, o}) {
        if (x->loop == nullptr || x->loop->face == nullptr) continue;
        node* s = x->loop->face->surface;
        // The search ends at the first coinciding face. If that face lies on `surface` itself, the
        // duplicate check in `add` makes the second addition do nothing.
        if (s != nullptr && COI_surface_surface(s, surface) == 0) {
            add(s);
            return;
        }
    }
}

// Finds where a point on one boundary of a blend corresponds to on the surface of the given
// boundary. It starts from the opposite surface, steps along that surface's normal by the blend's
// range there, and drops the result orthogonally onto the target. Any failing step leaves both
// parameters null and reports an error, so callers must accept null.
void MOD__parms_on_surf(double* u, double* v, vector point, BLENDED_EDGE_s* blend, int boundary)
{
    *u = *v = NULL_DOUBLE;
    node* other = blend->surface[1 - boundary];
    node* target = blend->surface[boundary];
    if (other != nullptr && target != nullptr) {
        svec on_other{};
        QCU_set_svec(&on_other, other, point, NULL_DOUBLE, NULL_DOUBLE);
        vector normal{};
        if (QSU_parameterise_svec(&on_other) != 2 && QSU_normal(&normal, &on_other, true) == 0) {
            // The sign of the range decides which way along the normal the step goes; a range of
            // -2 steps against it.
            const vector moved = point + blend->range[1 - boundary] * normal;
            REL_su_est_s estimate{};
            svec placed{};
            int status = 0;
            if (REL_est_parms_on_surface(&estimate, target, moved, 0, NULL_DOUBLE) != nullptr &&
                REL_to_surface(&placed, &status, REL_orthogonal, &estimate) && QSU_parameterise_svec(&placed) != 2) {
                *u = placed.u;
                *v = placed.v;
            }
        }
    }
    if (*u == NULL_DOUBLE)
        ERR_report("MOD", file_label, "parms_on_surf", ERR_mild_internal, 0,
                   "Failed to find parameters on other surface of blend");
}

// Drops the stored parameters of every limit and chart point on one side of the curve, keeping
// positions and tangents. It is used after a blend's spine has been bounded anew.
void MOD__clear_side_parameters(INTERSECTION_s* curve, node* surface)
{
    // Anything other than the first surface is taken to be the second, so callers must pass one of
    // the curve's two.
    const int s = curve->surface[0] == surface ? 0 : 1;
    auto clear = [&](std::span<hvec> hs, void* holder) {
        if (hs.empty()) return;
        logged(holder);
        for (hvec& h : hs) h.u[s] = h.v[s] = NULL_DOUBLE;
    };
    clear(limit_hvecs(curve->start), curve->start);
    // Both ends may share one limit node, which needs clearing only once.
    if (curve->end != curve->start) clear(limit_hvecs(curve->end), curve->end);
    clear(chart_hvecs(curve->chart), curve->chart);
}

// Computes the tangents of limits and chart points afresh from the two surfaces.
void MOD__recompute_tangents(INTERSECTION_s* curve)
{
    auto recompute = [&](hvec& h, void* holder) {
        // The work is done on a copy with its tangent nulled: the null asks for a new tangent, and
        // if none can be found the old one survives and the node is not logged.
        hvec copy = h;
        copy.tangent = null_vector;
        if (GDS_hvec_ensure_tangent(curve->surface[0], curve->surface[1], &copy) != 0) return;
        logged(holder);
        h.tangent = copy.tangent;
    };
    for (LIMIT_s* limit : {curve->start, curve->end}) {
        if (limit == nullptr) continue;
        const int held = DS_variable_length(limit);
        // A 'T' or 'O' limit holding two hvecs has its second one recomputed and its first left
        // alone.
        const int k = (limit->type == 'T' || limit->type == 'O') && held >= 2 ? 1 : 0;
        if (held > k) recompute(GDS_hvecs(limit->hvec)[k], limit);
        if (curve->end == curve->start) break;
    }
    for (hvec& h : chart_hvecs(curve->chart)) recompute(h, curve->chart);
}

// ---------------------------------------------------------------------------
// Cleaning the intersections of a part
// ---------------------------------------------------------------------------

namespace {

// One cleaning of the intersections of a part: the surface list and the
// traversal bit marking the curves met.
class bounding {
public:
    explicit bounding(int bit) : bit_(bit) {}
    bounding(const bounding&) = delete;
    bounding& operator=(const bounding&) = delete;

    void clean(INTERSECTION_s* curve, bool forced);
    std::vector<CPS_s*>& list() { return list_; }
    // Clears every mark this cleaning set.
    void clear_marks()
    {
        // The bit lives on the nodes, so each node marked has to be visited again to give it back.
        for (node* n : marks_) DS_traverse_unset(n, bit_);
        marks_.clear();
    }

private:
    bool marked(node* n) const { return DS_traverse_is_set(n, bit_); }
    void mark(node* n)
    {
        DS_traverse_set(n, bit_);
        marks_.push_back(n);
    }
    void clean_marked(INTERSECTION_s* curve);
    bool extend_with_face(interval* range, FACE_s* face, BLENDED_EDGE_s* blend);
    bool extend_with_owners(interval* range, std::vector<FACE_s*>* faces, BLENDED_EDGE_s* blend,
                            MOD_owner_walks& walks);
    bool extend_with_edge(interval* range, std::vector<FACE_s*>* faces, EDGE_s* edge, BLENDED_EDGE_s* blend);
    bool add_curve_range(interval* range, node* curve, BLENDED_EDGE_s* blend);
    void update_for(INTERSECTION_s* curve);

    int bit_;
    // Composites to grow, each once; growing waits until every curve has been handled.
    std::vector<CPS_s*> list_;
    std::vector<node*> marks_;
};

// The blends owning `g`, each once however often a damaged ring names it.
std::vector<BLENDED_EDGE_s*> blend_owners(node* g)
{
    std::vector<BLENDED_EDGE_s*> out;
    pointer_set<const void*> met;
    // A ring entry counts only if the blend it names really depends on `g`; the entry alone is not
    // taken as proof.
    for (GEOMETRIC_OWNER_s* o : owners_of(g))
        if (type_of(o->owner) == BLENDED_EDGE_nt && MOD__owner_depends_on(o->owner, g) && met.insert(o->owner).second)
            out.push_back(reinterpret_cast<BLENDED_EDGE_s*>(o->owner));
    return out;
}

// An intersection for which this is false is a free one, bounded by the blends it carries and not
// by vertices.
bool on_edge(node* curve) { return type_of(owner_of(curve)) == EDGE_nt; }

// The period of the blend's u (along its spine), 0 when not periodic.
double blend_period(node* blend)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, blend);
    // Returning 0 makes MOD__add_to_blend_interval skip its choice of shift.
    if (space.u_start != QSU_periodic) return 0;
    return space.u.high - space.u.low;
}

// The curve is tested again after bounding, since the new limits may have brought it back inside;
// composites are listed only if it still runs off.
void bounding::update_for(INTERSECTION_s* curve)
{
    CPS_s* composites[2] = {nullptr, nullptr};
    if (!MOD__intersection_runs_outside(curve, composites)) return;
    for (CPS_s* c : composites)
        if (c != nullptr) MOD__update_list(&list_, as_node(c), curve);
}

// Adds the stretch of the blend that a face covers. A face on the blend itself gives its u range
// directly. A face on another blend has its u ends placed as points on that blend's spine, and
// those points are then located on this blend's spine.
bool bounding::extend_with_face(interval* range, FACE_s* face, BLENDED_EDGE_s* blend)
{
    auto fail = [&]() {
        ERR_report("MOD", file_label, "extend_interval_with_face", ERR_mild_internal, 0,
                   "Failed to find parameter interval of $=node", as_node(face));
        return false;
    };
    interval u{}, v{};
    if (QTP_parameter_box(&u, &v, as_node(face), 0, nullptr) != 1) return fail();
    if (face->surface == as_node(blend)) {
        MOD__add_to_blend_interval(range, u, blend_period(as_node(blend)));
        return true;
    }
    if (type_of(face->surface) != BLENDED_EDGE_nt) return fail();
    node* spine = reinterpret_cast<BLENDED_EDGE_s*>(face->surface)->spine;
    if (spine == nullptr || blend->spine == nullptr) return fail();
    double t[2];
    const double ends[2] = {u.low, u.high};
    for (int k = 0; k < 2; ++k) {
        cvec at{}, placed{};
        if (QCU_cvec_at_parm(&at, nullptr, 0, ends[k], spine) == 4) return fail();
        if (!COI_pvec_curve(&placed, at.pvec, blend->spine, RES_linear())) return fail();
        if (placed.t == NULL_DOUBLE) {
            QCU_set_cvec(&placed, blend->spine, placed.pvec, NULL_DOUBLE);
            QCU_parameterise_cvec(&placed, 0);
        }
        if (placed.t == NULL_DOUBLE) return fail();
        t[k] = placed.t;
    }
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, blend->spine);
    // A face across the seam of a periodic spine can give 8 for its low end and 2 for its high
    // one; with period 10 the high end becomes 12, so the range is 8 to 12 and not 2 to 8.
    if (space.start == QCU_periodic && !MOD__spine_high_past_low(&t[1], t[0], space.range.high - space.range.low))
        return fail();
    // On a spine that is not periodic, the two spines may run opposite ways, so ends of 5 and 3
    // are put in order as 3 to 5.
    MOD__add_to_blend_interval(range, {std::min(t[0], t[1]), std::max(t[0], t[1])}, blend_period(as_node(blend)));
    return true;
}

// The u range the curve covers on the blend, added to the interval.
bool bounding::add_curve_range(interval* range, node* curve, BLENDED_EDGE_s* blend)
{
    // On false the interval is unchanged, and the callers report the error with the nodes they
    // know.
    if (curve == nullptr) return false;
    cvec a{}, b{};
    CNS_bound_whole_curve(&a, &b, curve);
    interval u{}, v{};
    bool exact = false;
    svec point{};
    point.surface = as_node(blend);
    point.u = point.v = NULL_DOUBLE;
    if (!QCS_bcurve_extremes(&u, &v, &exact, &point, &a, &b, false) || u.low == NULL_DOUBLE) return false;
    MOD__add_to_blend_interval(range, u, blend_period(as_node(blend)));
    return true;
}

// Extends the interval with the faces beside an edge that lie on this blend or a coinciding one,
// then with the edge's own curve.
bool bounding::extend_with_edge(interval* range, std::vector<FACE_s*>* faces, EDGE_s* edge, BLENDED_EDGE_s* blend)
{
    bool ok = true;
    HALFEDGE_s* h = edge->halfedge;
    for (HALFEDGE_s* x : {h, h != nullptr ? h->other : nullptr}) {
        if (x == nullptr || x->loop == nullptr || x->loop->face == nullptr) continue;
        FACE_s* f = x->loop->face;
        // `faces` is shared over all the blends of one curve, so a face reached through several of
        // its edges is measured once.
        if (type_of(f->surface) != BLENDED_EDGE_nt || std::find(faces->begin(), faces->end(), f) != faces->end())
            continue;
        const int same = COI_surface_surface(f->surface, as_node(blend));
        // Both 0 and 1 are accepted as coinciding here, whereas MOD__update_list accepts 0 alone.
        if (same != 0 && same != 1) continue;
        if (ok) ok = extend_with_face(range, f, blend);
        faces->push_back(f);
    }
    if (!add_curve_range(range, edge->curve, blend)) {
        ERR_report("MOD", file_label, "extend_interval_with_edge", ERR_mild_internal, 0,
                   "Failed to find parameter interval of $=node on $=node", as_node(edge), as_node(blend));
        return false;
    }
    return ok;
}

// The rings (the blend's, and those of the blend bounds on it) are walked
// through the caller's set of walks: no ring record is met twice.
bool bounding::extend_with_owners(interval* range, std::vector<FACE_s*>* faces, BLENDED_EDGE_s* blend,
                                  MOD_owner_walks& walks)
{
    bool ok = true;
    auto edge_curve = [&](node* x) {
        auto* i = reinterpret_cast<INTERSECTION_s*>(x);
        QCU_cache_block block(i);
        // The edge's curve is trimmed to its vertices before it is measured; otherwise the part
        // running off the surface would stretch the interval too.
        if (ok) ok = MOD__trim_to_edge(&list_, i);
        if (ok) ok = extend_with_edge(range, faces, reinterpret_cast<EDGE_s*>(i->owner), blend);
    };
    for (GEOMETRIC_OWNER_s* o : walks.records(as_node(blend))) {
        if (!ok) break;
        node* x = o->owner;
        if (!MOD__owner_depends_on(x, as_node(blend))) continue;
        if (type_of(x) == INTERSECTION_nt && !on_edge(x)) {
            ERR_report("MOD", file_label, "extend_interval_with_owners", ERR_warning, 0, "Tricky blend on blend case");
            // clean has normally marked this curve already from its work list, so the call returns
            // at once and does not recurse. Its range is then read from the curve as bounded
            // earlier.
            clean(reinterpret_cast<INTERSECTION_s*>(x), true);
            if (!add_curve_range(range, x, blend)) {
                ERR_report("MOD", file_label, "extend_interval_with_owners", ERR_mild_internal, 0,
                           "Failed to find p box of $=node on $=node", x, as_node(blend));
                ok = false;
            }
        } else if (type_of(x) == INTERSECTION_nt) {
            edge_curve(x);
        } else if (type_of(x) == BLEND_BOUND_nt) {
            // Edges can also lie on a bound of the blend instead of the blend itself, so the
            // intersections that depend on the bound are followed one level further.
            for (GEOMETRIC_OWNER_s* oo : walks.records(x))
                if (type_of(oo->owner) == INTERSECTION_nt && on_edge(oo->owner) && MOD__owner_depends_on(oo->owner, x))
                    edge_curve(oo->owner);
        }
    }
    return ok;
}

// Entry for one curve. A marked curve is skipped, and so is one that stays inside its surfaces
// unless `forced`, which bypasses that test but not the mark.
void bounding::clean(INTERSECTION_s* curve, bool forced)
{
    if (marked(as_node(curve)) || (!forced && !MOD__intersection_runs_outside(curve))) return;
    mark(as_node(curve));
    // The vertices of the edge are enough to bound the curve, and MOD__trim_to_edge lists the
    // composites itself, so nothing more is needed here.
    if (on_edge(as_node(curve))) {
        {
            QCU_cache_block block(curve);
            MOD__trim_to_edge(&list_, curve);
        }
        return;
    }
    // Free intersections owning the blends of this curve are cleaned first
    // (and theirs before them): gathered here on a work list, each marked
    // once, and cleaned deepest first, so that no chain of blends on
    // blends deepens the stack.
    std::vector<INTERSECTION_s*> order{curve};
    MOD_owner_walks walks;
    // Indexed on purpose: the list grows during the loop, which would invalidate iterators.
    for (std::size_t k = 0; k < order.size(); ++k)
        for (BLENDED_EDGE_s* g : blend_owners(as_node(order[k])))
            for (GEOMETRIC_OWNER_s* o : walks.records(as_node(g))) {
                node* x = o->owner;
                if (type_of(x) != INTERSECTION_nt || on_edge(x) || marked(x) || !MOD__owner_depends_on(x, as_node(g)))
                    continue;
                // Marked when queued, not when cleaned, so a curve reachable through two blends
                // enters the list once.
                mark(x);
                order.push_back(reinterpret_cast<INTERSECTION_s*>(x));
            }
    // If the list holds A, then B found through A, then C found through B, they are cleaned as C,
    // B, A, so each finds the curves on its blends already bounded.
    for (std::size_t k = order.size(); k-- > 0;) clean_marked(order[k]);
}

// Bounds a free intersection to the stretch its blends use. The u range is gathered over all of
// them, the curve is trimmed to it, the curves on the blends are refreshed, and the composites
// still run off are listed.
void bounding::clean_marked(INTERSECTION_s* curve)
{
    interval range{NULL_DOUBLE, NULL_DOUBLE};
    std::vector<FACE_s*> faces;
    const std::vector<BLENDED_EDGE_s*> blends = blend_owners(as_node(curve));
    bool ok = true;
    // One set of walks serves all the blends, so a ring record shared between them is visited
    // once.
    MOD_owner_walks extending;
    for (BLENDED_EDGE_s* g : blends) {
        if (!ok) break;
        if (type_of(g->owner) == FACE_nt) {
            auto* f = reinterpret_cast<FACE_s*>(g->owner);
            ok = extend_with_face(&range, f, g);
            // Recorded as measured, so that extend_with_edge does not measure the same face again
            // through its edges.
            if (ok) faces.push_back(f);
        }
        if (ok) ok = extend_with_owners(&range, &faces, g, extending);
    }
    if (blends.empty()) {
        ERR_report("MOD", file_label, "clean_intersection", ERR_mild_internal, 0,
                   "Curve $=node not fixed.Code to deal with this owner type not yet implemented.", as_node(curve));
    } else if (ok) {
        bool bounded = false;
        {
            QCU_cache_block block(curve);
            // The range was gathered in the blends' u, which runs along the spine, and is used
            // here as a parameter on the curve itself.
            bounded = MOD__trim_to_interval(curve, range);
        }
        // A new set is needed, because `extending` has already met these records and would not
        // yield them again.
        MOD_owner_walks clearing;
        if (bounded)
            for (BLENDED_EDGE_s* g : blends)
                for (GEOMETRIC_OWNER_s* o : clearing.records(as_node(g))) {
                    node* x = o->owner;
                    if (!MOD__owner_depends_on(x, as_node(g))) continue;
                    if (type_of(x) == INTERSECTION_nt) {
                        auto* h = reinterpret_cast<INTERSECTION_s*>(x);
                        {
                            QCU_cache_block block(h);
                            // Done before the trim below, so that the curve is not bounded and
                            // tested with parameters found against the former spine.
                            MOD__clear_side_parameters(h, as_node(g));
                        }
                        if (on_edge(x)) {
                            MOD__trim_to_edge(&list_, h);
                            MOD__recompute_tangents(h);
                        }
                    } else if (type_of(x) == BLEND_BOUND_nt) {
                        for (GEOMETRIC_OWNER_s* oo : clearing.records(x)) {
                            if (type_of(oo->owner) != INTERSECTION_nt || !MOD__owner_depends_on(oo->owner, x)) continue;
                            if (on_edge(oo->owner))
                                MOD__trim_to_edge(&list_, reinterpret_cast<INTERSECTION_s*>(oo->owner));
                            else
                                ERR_report("MOD", file_label, "clean_intersection", ERR_mild_internal, 0,
                                           "Intersection that owns blend bound not on edge");
                        }
                    }
                }
    }
    // Reached even when bounding failed, so a curve that could not be shortened still has its
    // composites listed for growing.
    update_for(curve);
}

}  // namespace

// Bounds an edge's curve to the edge's vertices and lists the composites it still runs off. The
// result tells whether the bounding worked, not whether the curve is inside; a curve whose owner
// is not an edge gives false.
bool MOD__trim_to_edge(std::vector<CPS_s*>* list, INTERSECTION_s* curve)
{
    auto* edge = reinterpret_cast<EDGE_s*>(curve->owner);
    if (type_of(edge) != EDGE_nt) return false;
    HALFEDGE_s* h = edge->halfedge;
    bool result = true;
    // A ring edge (no vertices) has nothing to bound the curve to.
    if (h != nullptr && h->vertex != nullptr && h->other != nullptr && h->other->vertex != nullptr) {
        // With sense '+' the curve runs from the vertex of `h` to that of the other halfedge; with
        // the opposite sense the two are exchanged.
        VERTEX_s* first = curve->sense == '+' ? h->vertex : h->other->vertex;
        VERTEX_s* second = curve->sense == '+' ? h->other->vertex : h->vertex;
        result = first->point != nullptr && second->point != nullptr &&
                 MOD__bound_intersection(curve, first->point->pvec, second->point->pvec);
    }
    if (edge->curve != nullptr) {
        PTH_lock_scope lock(edge_parms_lock, "MOD", "trim_to_edge");
        // The cached vertex parameters refer to the curve as it was before trimming, so they are
        // dropped, under their lock, whether or not the trim succeeded.
        DS_free_any_ephemeral(edge, edge_parms_ephemeral);
    }
    CPS_s* composites[2] = {nullptr, nullptr};
    // Tested after the trim, so a composite is listed only if the curve between the vertices still
    // leaves its box.
    if (MOD__intersection_runs_outside(curve, composites))
        for (CPS_s* c : composites)
            if (c != nullptr) MOD__update_list(list, as_node(c), curve);
    return result;
}

// Cleans the intersections of a body or assembly, then grows the composites they run off. Other
// part types give no curves, and nothing is changed.
void MOD__rcv_bound_intersections(node* part, bool all_good)
{
    std::vector<node*> curves;
    if (type_of(part) == BODY_nt) {
        curves = geometry_chain(reinterpret_cast<BODY_s*>(part)->curve);
        // A body keeps its curves in two chains, and both have to be covered.
        for (node* g : geometry_chain(reinterpret_cast<BODY_s*>(part)->boundary_curve)) curves.push_back(g);
    } else if (type_of(part) == ASSEMBLY_nt) {
        curves = geometry_chain(reinterpret_cast<ASSEMBLY_s*>(part)->curve);
    }
    // Unless the caller vouches for the part with `all_good`, one that MOD__part_has_bad_fg picks
    // out is left entirely alone.
    if (!all_good && MOD__part_has_bad_fg(part, part)) return;
    std::vector<CPS_s*> list;
    {
        DS_traverse_scope traversal;
        if (!traversal.claimed()) return;
        bounding work(traversal.bit());
        for (node* g : curves)
            if (type_of(g) == INTERSECTION_nt) work.clean(reinterpret_cast<INTERSECTION_s*>(g), false);
        work.clear_marks();
        traversal.end();
        // Moved out because `work` ends with this scope, while the growing happens after the
        // traversal bit has been given back.
        list = std::move(work.list());
    }
    // By now each curve has its final limits, so each composite is grown once for all the curves
    // that run off it.
    for (CPS_s* c : list) MOD__grow_composite(c);
}
