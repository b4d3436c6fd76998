// FCT_MAKE_NET: the net of a face or of a bare surface: its parameter box,
// widened where the face is thin or has tolerant edges, the tolerances its
// grid is made with, its kind chosen by the surface, and the loop data that
// tells thread refinement which loops need it.
//
// Invariants kept:
// - a face has at most one net (`FCT_net_eph`), attached only once made;
//   a failed attempt leaves the face without a net (the half-made net stays
//   in the temporary frame);
// - the kind is chosen under an error trap: a fault of the faceter gives
//   result 4, a fault of another module is reported again (resignal);
// - every record of the net lies between its net marks.

#include "kernel/facet/fct.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <string_view>

namespace {

constexpr const char* label = "FCT_MAKE_NET";
// Turns the largest facet width into a chord length: a square cell of side 0.7071 w has a diagonal
// of w, so a width of 10 gives a chord length of about 7.07.
constexpr double half_root_two = 0.7071067811865475;
// A stop for walks over linked rings: a ring that never comes back to its first member ends after
// 16777216 steps instead of hanging the faceter.
constexpr int loop_walk_cap = 1 << 24;

bool is_null(double x) { return x == NULL_DOUBLE; }
double length(const vector& v) { return std::sqrt(dot(v, v)); }
// Reads the x low end alone, so a box must be wholly null or wholly set for the answer to hold.
bool box_is_null(const box& b) { return b.x.low == NULL_DOUBLE; }

// Walks the halfedges of a model loop in ring order, bounded.
template <class Visit>
void for_each_halfedge(LOOP_s* loop, Visit&& visit)
{
    // The walk ends after one circuit, at a null link, at the cap, or as soon as the visitor
    // returns false. A loop with no halfedge gets no visit.
    HALFEDGE_s* const first = loop->halfedge;
    HALFEDGE_s* h = first;
    int steps = 0;
    while (h != nullptr && steps++ < loop_walk_cap) {
        if (!visit(h)) return;
        h = h->forward;
        if (h == first) return;
    }
}

// Unlike the halfedge walk, this one cannot be stopped by its visitor, so visitors that have their
// answer early keep it in a captured flag. The next loop is read after the visit, so a visitor
// must leave the loop in place.
template <class Visit>
void for_each_loop(FACE_s* face, Visit&& visit)
{
    int steps = 0;
    for (LOOP_s* loop = face->loop; loop != nullptr && steps++ < loop_walk_cap; loop = loop->next) visit(loop);
}

// Looks at the first halfedge alone. Callers use it to pass over loops with nothing to walk.
bool loop_has_edges(const LOOP_s* loop) { return loop->halfedge != nullptr && loop->halfedge->edge != nullptr; }

// ---------------------------------------------------------------------------
// The parameter box
// ---------------------------------------------------------------------------

void widen_thin_interval(interval* range, int low_class, int high_class, const interval& natural)
{
    // An interval wider than the resolution is left alone. A thinner one grows by 100 session
    // resolutions at both ends: with both resolutions at 1e-8, [0.5, 0.5] becomes [0.499999,
    // 0.500001]. An end that would pass a bounded or degenerate natural bound stops at it, so [0,
    // 0] on a surface starting at 0 grows upwards only.
    if (range->high - range->low > RES_linear()) return;
    const double w = 100.0 * RES_session_linear();
    range->low -= w;
    if ((low_class == QSU_bounded || low_class == QSU_degenerate) && !is_null(natural.low) &&
        range->low < natural.low)
        range->low = natural.low;
    range->high += w;
    if ((high_class == QSU_bounded || high_class == QSU_degenerate) && !is_null(natural.high) &&
        range->high > natural.high)
        range->high = natural.high;
    // A periodic direction has no bound to stop at, so the width is limited instead: the high end
    // is pulled back until the interval covers no more than one period.
    if (low_class == QSU_periodic) {
        const double period = natural.high - natural.low;
        if (range->high - range->low > period) range->high = range->low + period;
    }
}

// Moves an end that lies within 1e-5 of a degenerate bound exactly onto it; otherwise a sliver of
// parameter space would be left between the grid and the point where the surface collapses. Ends
// of other classes stay as they are.
void snap_to_natural_bounds(interval* range, int low_class, int high_class, const interval& natural)
{
    if (low_class == QSU_degenerate && std::fabs(range->low - natural.low) <= 1e-5) range->low = natural.low;
    if (high_class == QSU_degenerate && std::fabs(range->high - natural.high) <= 1e-5) range->high = natural.high;
}

void widen_interval_for_tolerance(interval* range, int low_class, int high_class, const interval& natural,
                                  bool closes)
{
    const double width = range->high - range->low;
    // The margin is fixed from the width as it came in, so moving the low end does not change how
    // far the high end moves.
    const double c = 0.05 * width;
    if (low_class == QSU_periodic) {
        const double period = natural.high - natural.low;
        if (width >= period) return;
        // Both margins are added only if they fit in what is left of the period, so the interval
        // never overlaps itself. With period 6.2832, a width of 1 grows by 0.05 at both ends; a
        // width of 6 has a margin of 0.3 but only 0.2832 left, so the whole natural range is
        // taken.
        if (period - width >= 2 * c) {
            range->low -= c;
            range->high += c;
        } else {
            *range = natural;
        }
        return;
    }
    // A bounded direction is widened only where the surface closes. If the gap to the bound is
    // smaller than the margin, the bound itself is taken: with width 1 and a natural low of 0, a
    // low end of 0.03 goes to 0 and one of 0.2 goes to 0.15.
    if ((low_class == QSU_bounded || low_class == QSU_degenerate) && closes && range->low > natural.low)
        range->low = range->low - natural.low < c ? natural.low : range->low - c;
    if ((high_class == QSU_bounded || high_class == QSU_degenerate) && closes && range->high < natural.high)
        range->high = natural.high - range->high < c ? natural.high : range->high + c;
}

// One edge with a tolerance of its own is enough to widen both directions, since such an edge may
// stray outside the box found for the face. The surface's parameter space is asked for only after
// such an edge is found.
void widen_for_tolerant_edges(FACE_s* face, interval* u, interval* v)
{
    bool tolerant = false;
    for_each_loop(face, [&](LOOP_s* loop) {
        if (!loop_has_edges(loop)) return;
        for_each_halfedge(loop, [&](HALFEDGE_s* h) {
            if (h->edge != nullptr && !is_null(h->edge->tolerance)) tolerant = true;
            return !tolerant;
        });
    });
    if (!tolerant) return;
    QSU_p_space_info space{};
    QSU_p_space_data(&space, face->surface);
    widen_interval_for_tolerance(u, space.u_start, space.u_end, space.u, space.u_closed);
    widen_interval_for_tolerance(v, space.v_start, space.v_end, space.v, space.v_closed);
}

// ---------------------------------------------------------------------------
// Tolerances
// ---------------------------------------------------------------------------

net_tolerances tolerances_of_run()
{
    // Zero stands for "no bound" in the first three tolerances, and the step rules test for it;
    // the minimum width uses null for that instead. A run without a control record gets these
    // defaults.
    net_tolerances t{0.0, 0.0, 0.0, NULL_DOUBLE};
    const FCT_control* control = FCT_run_data()->control;
    if (control == nullptr) return t;
    t.angular = control->surface_tolerances_set ? control->surface_angle_tolerance : 0.0;
    t.distance = control->surface_tolerances_set ? control->surface_distance_tolerance : 0.0;
    t.chord_length = control->max_sides_set ? control->max_facet_width * half_root_two : 0.0;
    t.min_width = control->min_width_set ? control->min_facet_width : NULL_DOUBLE;
    return t;
}

double box_diagonal(const box& b)
{
    const vector d{b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low};
    return length(d);
}

// Bounds the chord length of a face with more than 10 loops so that its grid cells are in
// proportion to the spacing of the loops. The result says whether the tolerance was changed; a
// stricter bound already set is kept.
bool modify_chord_length(net_tolerances* t, FACE_s* face)
{
    int n = 0;
    for_each_loop(face, [&](LOOP_s*) { ++n; });
    if (n <= 10) return false;
    box face_box = null_box;
    const int boxed = BOX_topol_item(&face_box, reinterpret_cast<node*>(face), 0);
    if (boxed < 0 || boxed > 2 || box_is_null(face_box)) return false;
    const double g = box_diagonal(face_box);
    const double floor_size = 10.0 * RES_linear();
    // If the loops shared the square of the box diagonal g evenly, sqrt(g * g / n) would be the
    // spacing between them. With g = 100 and n = 400 this is 5, so the chord length is 12.5. The
    // floor keeps it at 10 resolutions or more.
    double s = std::fmax(2.5 * std::sqrt(g * g / n), floor_size);
    // On a plane with very many loops the holes may be crowded into one part of the face, where a
    // spacing averaged over the whole face is too coarse. The diagonal of the box round the holes'
    // edges measures that.
    if (n > 100 && DS_node_type(face->surface) == PLANE_nt) {
        box holes = null_box;
        for_each_loop(face, [&](LOOP_s* loop) {
            if (QTP_loop_type(loop, 0) != 1) return;
            for_each_halfedge(loop, [&](HALFEDGE_s* h) {
                box edge_box = null_box;
                if (h->edge == nullptr) return true;
                const int r = BOX_topol_item(&edge_box, reinterpret_cast<node*>(h->edge), 0);
                if (r < 0 || r > 2 || box_is_null(edge_box)) return true;
                // The first usable edge box starts the union, so the null values of the empty box
                // never enter it.
                if (box_is_null(holes)) holes = edge_box; else MAT_box_unite(holes, edge_box);
                return true;
            });
        });
        if (!box_is_null(holes)) {
            const double f = box_diagonal(holes);
            double factor = 1.0;
            // The widest ratio is tested first, because a face that passes it passes the others
            // too. With g = 100 and f = 30, 100 exceeds 1.4 * 30 = 42 but not 5 * 30 = 150, so the
            // factor is 0.5 and 12.5 becomes 6.25.
            if (g > 20 * f) factor = 0.05;
            else if (g > 5 * f) factor = 0.2;
            else if (g > 1.4 * f) factor = 0.5;
            // Shrinking may take the length below the floor again, so the floor is applied a
            // second time.
            if (factor != 1.0) s = std::fmax(factor * s, floor_size);
        }
    }
    if (t->chord_length != 0.0 && t->chord_length <= s) return false;
    // Reported before the assignment below, because the message gives the old length as well as
    // the new one.
    ERR_report("FCT", label, "modify_chord_length", ERR_warning, 0,
               "Reduce chord length from $f to $f to simplify triangulation later", t->chord_length, s);
    t->chord_length = s;
    return true;
}

// ---------------------------------------------------------------------------
// The kind of net
// ---------------------------------------------------------------------------

node* underlying_of_offset(node* surface)
{
    // Steps down through at most 64 nested offsets. A deeper chain gives back a surface that is
    // still an offset, which matches none of the types the callers look for; a null surface gives
    // null.
    int steps = 0;
    while (surface != nullptr && DS_node_type(surface) == OFFSET_SURF_nt && steps++ < 64)
        surface = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    return surface;
}

// A quick test by type that spares the symmetry search for surfaces that cannot be spun. Passing
// it is no promise: get_spun_surf may still return null, and create_net_surf then tries the next
// kind.
bool spun_like_surface(node* surface)
{
    surface = underlying_of_offset(surface);
    if (surface == nullptr) return false;
    switch (DS_node_type(surface)) {
    case CYLINDER_nt:
    case CONE_nt:
    case SPHERE_nt:
    case TORUS_nt:
        return true;
    case SPUN_SURF_nt:
        return CNS_spun_has_x_axis(reinterpret_cast<SPUN_SURF_s*>(surface));
    default:
        return false;
    }
}

bool swept_like_surface(node* surface)
{
    surface = underlying_of_offset(surface);
    if (surface == nullptr) return false;
    switch (DS_node_type(surface)) {
    case PLANE_nt:
    case SWEPT_SURF_nt:
        return true;
    case B_SURFACE_nt: {
        vector first{}, second{};
        int kind = 3;
        // Only a result of 1 rules the B-surface out here. A result of 2 passes, but
        // get_swept_surf turns it down, and the face ends up with a tree net.
        return QSU_plane_of_surface(&first, &second, &kind, surface) != 1;
    }
    default:
        return false;
    }
}

// The profile isoparameter curve: at u = u.low over v (index 0), or at
// v = v.low over u (index 1). False when it cannot be made.
bool profile_of(cvec** start, cvec** end, node* surface, int index, interval u, interval v)
{
    *start = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    *end = static_cast<cvec*>(DS_alloc(sizeof(cvec), 2, nullptr));
    bounded_curve curve{};
    const int r = index == 0 ? QCS_parameter_curve(&curve, surface, 0, u.low, v.low, v.high, 3, *start, *end)
                             : QCS_parameter_curve(&curve, surface, 1, v.low, u.low, u.high, 3, *start, *end);
    if (r == 0) return true;
    // Both blocks are given back here while the caller's pointers still hold their addresses, so
    // after a false result the caller must drop them; the two callers free the whole description.
    DS_free(*start);
    DS_free(*end);
    return false;
}

swept_description* get_swept_surf(node* surface, interval u, interval v)
{
    vector direction{}, second{};
    int kind = 3;
    const int r = QSU_plane_of_surface(&direction, &second, &kind, surface);
    // The kind starts at 3, so a query that leaves it untouched also counts as "not swept".
    if (r == 2 || kind == 3) return nullptr;
    auto* d = static_cast<swept_description*>(DS_alloc(sizeof(swept_description), 2, nullptr));
    d->surface = surface;
    d->direction = direction;
    // The code has just two useful values, 0 for a profile running along v and 1 for one running
    // along u. Kind 2 is therefore settled as 0, so that the profile and the grid agree on which
    // direction is straight.
    d->code = kind == 2 ? 0 : kind;
    if (!profile_of(&d->start, &d->end, surface, d->code, u, v)) {
        DS_free(d);
        return nullptr;
    }
    return d;
}

// Finds the spin axis and makes the profile curve. The description is allocated here and passes to
// the net as its `su_data` when make_spun_net takes it; null means that the surface should get
// another kind of net.
spun_description* get_spun_surf(node* surface, interval u, interval v)
{
    vector point{}, direction{};
    int around = 3;
    if (QCS_surface_symmetry(&point, &direction, &around, surface) == 2 || around == 3) return nullptr;
    // Not used
    if (around == 2) {
        // An offset of a sphere is a sphere about the same centre, with the
        // same parameters: it takes its underlying sphere's axis.
        node* sphere_node = underlying_of_offset(surface);
        if (sphere_node == nullptr || DS_node_type(sphere_node) != SPHERE_nt) {
            ERR_report("FCT", label, "get_spun_surf", ERR_mild_internal, 0,
                       "Non-sphere surface $nodehas both u and v spin axes, need more special case", surface);
            return nullptr;
        }
        auto* sphere = reinterpret_cast<SPHERE_s*>(sphere_node);
        point = sphere->centre;
        direction = MAT_normalise(sphere->axis);
        // With the sphere's own axis, u is the direction that turns and v runs along the profile,
        // which is what code 0 means to profile_of and make_spun_net.
        around = 0;
    }
    auto* d = static_cast<spun_description*>(DS_alloc(sizeof(spun_description), 2, nullptr));
    d->surface = surface;
    d->axis_point = point;
    d->axis_direction = direction;
    d->code = around;
    if (!profile_of(&d->start, &d->end, surface, around, u, v)) {
        DS_free(d);
        return nullptr;
    }
    return d;
}

// Whether the face's loops are simple enough to be drawn straight from its
// threads: every edge used on both sides is a plain slit that comes back
// to the vertex where it left.
bool simple_plane_face(FACE_s* face)
{
    // Starts true and is only ever lowered, so a face without edges counts as simple. Once it is
    // false the remaining loops are passed over.
    bool simple = true;
    for_each_loop(face, [&](LOOP_s* loop) {
        if (!simple || !loop_has_edges(loop)) return;
        VERTEX_s* last_end = nullptr;
        bool in_run = false;
        for_each_halfedge(loop, [&](HALFEDGE_s* h) {
            EDGE_s* edge = h->edge;
            int n_halfedges = 0, n_in_loops = 0;
            bool both_sides = false;
            // Goes round the halfedges of the edge to count them and to see whether another one
            // lies in a loop of this same face, which makes the edge a slit. A halfedge without an
            // edge skips the count and is treated as a plain one.
            HALFEDGE_s* g = edge != nullptr ? edge->halfedge : nullptr;
            for (int steps = 0; g != nullptr && steps < loop_walk_cap; ++steps) {
                ++n_halfedges;
                if (g->loop != nullptr) {
                    ++n_in_loops;
                    if (g != h && g->loop->face == face) both_sides = true;
                }
                g = g->other;
                if (g == edge->halfedge) break;
            }
            if (both_sides) {
                if (n_halfedges != 2 || n_in_loops != 2) simple = false;
                // A slit halfedge returns before `last_end` is touched, so that vertex still marks
                // where the run of slits left the boundary.
                in_run = true;
                return simple;
            }
            // A halfedge's own vertex is its end; its start is the vertex of the halfedge
            // opposite.
            VERTEX_s* start = h->other != nullptr ? h->other->vertex : nullptr;
            // For a boundary A to B, a slit B to C and back, then B to D, the next plain edge
            // starts at B and the loop stays simple. If the slit led to a hole at C, the next
            // plain edge would start at C, not B, and the face is refused.
            if (in_run && last_end != nullptr && start != last_end) simple = false;
            in_run = false;
            last_end = h->vertex;
            return simple;
        });
    });
    return simple;
}

// Chooses the kind and fills the net. It returns 0 when the net is made, 3 when it is made with a
// very large grid, and 4 on failure; callers accept both 0 and 3. A null face means a bare
// surface, which has no loops to check.
int create_net_surf(fct_net** out, node* face, node* surface, interval u, interval v, const net_tolerances* t,
                    bool easy)
{
    fct_net* net = FCT_new_net();
    *out = net;
    // Declared outside the try block because the catch clause asks it whether the failure belongs
    // to this trap.
    ERR_handler_scope handler;
    try {
        const FCT_run* run = FCT_run_data();
        const FCT_control* control = run->control;
        const bool view = control != nullptr && control->view_callbacks_set;
        // Stays -1 when view callbacks are set without a record, so that case is not taken for
        // kind 0.
        const int view_kind =
            view && control->view_callbacks != nullptr ? *reinterpret_cast<const int*>(control->view_callbacks) : -1;
        const int type = DS_node_type(surface);
        bool tree = run->general_nets_only;
        // The simple net ignores chord length, so it is taken only when none is set. A face with
        // more than 10 loops usually fails this test, because modify_chord_length has given it
        // one.
        if (!tree && type == PLANE_nt && run->crimp && t->chord_length == 0.0 &&
            (face == nullptr || simple_plane_face(reinterpret_cast<FACE_s*>(face)))) {
            make_simple_plane_net(net, surface, u, v);
            return 0;
        }
        // A blend skips this block when no view is set or the view is of kind 0, and goes to
        // make_blend_net. With a view set, other surfaces, and blends under other view kinds, pass
        // both tests below and get a tree net.
        if (!tree && (type != BLENDED_EDGE_nt || (view && view_kind != 0))) {
            if (spun_like_surface(surface) && !view) {
                // Once a description is made, the result of its grid is final: a failed spun or
                // swept grid is not tried again as a tree. Only a missing description lets control
                // go on.
                if (spun_description* d = get_spun_surf(surface, u, v)) return make_spun_net(net, d, u, v, t);
            }
            if (swept_like_surface(surface) && !view) {
                if (swept_description* d = get_swept_surf(surface, u, v)) return make_swept_net(net, d, u, v, t);
            }
            tree = true;
        }
        if (!tree) return make_blend_net(net, surface, u, v, t);
        // A tree net gets its surface, window and periods here but no rectangle grid.
        net->surface = surface;
        net->su_type = FCT_net_su_tree;
        net->uu = u;
        net->vv = v;
        FCT_surface_periods(&net->closed_uu, &net->closed_vv, &net->u_period, &net->v_period, surface);
        (void)easy;
        return 0;
    } catch (const ERR_unwind& failure) {
        if (!handler.catches(failure)) throw;
        if (std::string_view(failure.record.module) == "FCT") return 4;
        ERR_report("FCT", label, "create_net_surf", ERR_resignal, failure.record.code, "resignalling $s of $s",
                   failure.record.routine, failure.record.module);
        return 4;
    }
}

// Recognises a hole made of one closed circle or ellipse: its halfedge has no vertex, so the edge
// is the whole curve. create_loop_data lets such a hole mark its own loop without making the whole
// net refine.
bool convex_hole(LOOP_s* loop)
{
    HALFEDGE_s* h = loop->halfedge;
    if (h == nullptr || h->vertex != nullptr || h->edge == nullptr) return false;
    bool sense = true;
    node* curve = QTP_unbounded_curve_of_edge(&sense, h->edge);
    if (curve == nullptr) {
        ERR_report("FCT", label, "convex_hole", ERR_severe, 0, "Curve of edge is unobtainable");
        return false;
    }
    const int type = DS_node_type(curve);
    return (type == CIRCLE_nt || type == ELLIPSE_nt) && QTP_loop_type(loop, 0) == 1;
}

bool create_loop_data(fct_net* net, FACE_s* face, bool easy)
{
    net->refine_threads = false;
    // An easy net gets no loop data at all, and its refine flag stays false.
    if (easy) return false;
    const bool plane = DS_node_type(face->surface) == PLANE_nt;
    for_each_loop(face, [&](LOOP_s* loop) {
        if (!loop_has_edges(loop)) return;
        fct_loop_data* data = FCT_make_loop_data();
        data->refine_threads = false;
        DS_attach_ephemeral(loop, data, FCT_loop_data);
        for_each_halfedge(loop, [&](HALFEDGE_s* h) {
            if (!FCT__he_needs_thread(reinterpret_cast<node*>(h))) return true;
            double value = NULL_DOUBLE;
            unsigned char constant_u = 0;
            char letter = '?';
            interval range = null_interval;
            // Only the result counts here; the values written are not read. A result of 1 means
            // that this halfedge asks for no refinement.
            if (QTP_halfedge_pbox(&value, &constant_u, &letter, &range, h) == 1) return true;
            if (plane) {
                bool sense = true;
                node* curve = QTP_unbounded_curve_of_edge(&sense, h->edge);
                if (curve == nullptr)
                    ERR_report("FCT", label, "create_loop_data", ERR_severe, 0, "Curve of edge is unobtainable");
                // On a plane a straight edge is met exactly by its facets, so only curved edges
                // call for refinement. On other surfaces the branch below marks every halfedge
                // that gets this far.
                if (DS_node_type(curve) != LINE_nt) {
                    data->refine_threads = true;
                    if (!net->refine_threads && !convex_hole(loop)) net->refine_threads = true;
                }
            } else {
                data->refine_threads = true;
                net->refine_threads = true;
            }
            // One halfedge is enough to mark the loop, so the walk stops there.
            return !data->refine_threads;
        });
        // Catches loops of exactly two halfedges that the walk left unmarked. The two ends of the
        // first halfedge are then the loop's only vertices, and a tolerance on either one marks
        // both the loop and the net.
        if (!data->refine_threads && loop->halfedge != nullptr && loop->halfedge->forward != loop->halfedge &&
            loop->halfedge->forward->forward == loop->halfedge) {
            HALFEDGE_s* first = loop->halfedge;
            VERTEX_s* here = first->vertex;
            VERTEX_s* there = first->other != nullptr ? first->other->vertex : nullptr;
            if ((here != nullptr && !is_null(here->tolerance)) || (there != nullptr && !is_null(there->tolerance))) {
                data->refine_threads = true;
                net->refine_threads = true;
            }
        }
    });
    return net->refine_threads;
}

bool create_net_face(FACE_s* face, interval u, interval v, bool easy)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, face->surface);
    // A null low end in u asks for the box to be found here; v is not tested, so callers must pass
    // both intervals or neither.
    bool have_box = !is_null(u.low);
    if (!have_box) have_box = QTP_face_uv_box(&u, &v, face) == 1;
    if (!have_box) have_box = QTP_parameter_box(&u, &v, reinterpret_cast<node*>(face), 1, nullptr) == 1;
    if (have_box && !easy) {
        // Thin intervals are widened first because the margin for tolerant edges is a share of the
        // width: an interval of width 0 would get a margin of 0 and stay empty.
        widen_thin_interval(&u, space.u_start, space.u_end, space.u);
        widen_thin_interval(&v, space.v_start, space.v_end, space.v);
        snap_to_natural_bounds(&u, space.u_start, space.u_end, space.u);
        snap_to_natural_bounds(&v, space.v_start, space.v_end, space.v);
        widen_for_tolerant_edges(face, &u, &v);
    }
    net_tolerances t = tolerances_of_run();
    // Must come before create_net_surf, where the chord length affects both the choice of kind and
    // the steps of the grid.
    modify_chord_length(&t, face);
    if (!have_box) {
        ERR_report("FCT", label, "create_net_face", ERR_mild_internal, 0,
                   "Cannot find tight parameter box of face $node", face);
        return false;
    }
    // Taken before the net is allocated, so that the span between the two marks takes in the net
    // and its grid. The end mark is taken after the loop data for the same reason.
    node* mark = DS_temp_mark();
    fct_net* net = nullptr;
    const int r = create_net_surf(&net, reinterpret_cast<node*>(face), face->surface, u, v, &t, easy);
    if (r != 0 && r != 3) return false;
    create_loop_data(net, face, easy);
    DS_attach_ephemeral(face, net, FCT_net_eph);
    net->net_start_mark = mark;
    net->net_end_mark = DS_temp_mark();
    return true;
}

}  // namespace

// Gives the face an empty net to hold data when it has none. If its kind is still unset when
// FCT__make_face_net runs, it is thrown away and a real net is made.
fct_net* FCT_ensure_net(node* face)
{
    auto* net = static_cast<fct_net*>(DS_find_ephemeral(face, FCT_net_eph));
    if (net != nullptr) return net;
    net = FCT_new_net();
    DS_attach_ephemeral(face, net, FCT_net_eph);
    return net;
}

bool FCT__make_face_net(node* face, interval u, interval v, bool easy)
{
    auto* f = reinterpret_cast<FACE_s*>(face);
    auto* net = static_cast<fct_net*>(DS_find_ephemeral(face, FCT_net_eph));
    // An easy request replaces a net that was not made easy, but a full request accepts an easy
    // net as it finds it. The window passed in plays no part when an existing net is kept.
    if (net != nullptr && (net->su_type == FCT_net_su_unset || (easy && !net->easy_face))) {
        FCT_free_net(face, net);
        // The old pointer is stale after the free, so the face is asked again.
        net = static_cast<fct_net*>(DS_find_ephemeral(face, FCT_net_eph));
    }
    if (net != nullptr) return true;
    if (f->surface == nullptr) return false;
    if (!create_net_face(f, u, v, easy)) return false;
    if (easy) static_cast<fct_net*>(DS_find_ephemeral(face, FCT_net_eph))->easy_face = true;
    return true;
}

// The net is handed to the caller and attached to nothing, and the caller's pointer is null after
// a failure. The window is used just as given, without the widening and loop-based chord length
// that faces get, so it must be a real one.
bool FCT__make_surface_net(fct_net** net, node* surface, interval u, interval v)
{
    net_tolerances t = tolerances_of_run();
    node* start = DS_temp_mark();
    fct_net* made = nullptr;
    const int r = create_net_surf(&made, nullptr, surface, u, v, &t, true);
    *net = nullptr;
    if (r != 0 && r != 3) return false;
    made->net_start_mark = start;
    made->net_end_mark = DS_temp_mark();
    *net = made;
    return true;
}

// Takes 0.002 of the box diagonal or 0.05 of the shortest distance between an edge's two vertices,
// whichever is smaller, but at least 2 resolutions. A diagonal of 100 gives 0.2; an edge with
// vertices 2 apart lowers that to 0.1.
double FCT__choose_minimum_size(node* face, interval u, interval v)
{
    auto* f = reinterpret_cast<FACE_s*>(face);
    box surface_box = null_box, face_box = null_box;
    QSU_region region{};
    QSU_init_region(&region);
    const bool have_surface = QSU_reg_box(&surface_box, &region, f->surface, u, v, 1) != 2 && !box_is_null(surface_box);
    QSU_free_region(&region);
    const int boxed = BOX_topol_item(&face_box, face, 0);
    const bool have_face = boxed >= 0 && boxed <= 2 && !box_is_null(face_box);
    double size = 1e-6;
    if (have_surface || have_face) {
        box b = have_surface ? surface_box : face_box;
        if (have_surface && have_face) {
            box both = null_box;
            // Where both boxes are known, their overlap is the closest fit. If they do not meet,
            // the surface box stays in use.
            if (MAT_box_intersect(both, surface_box, face_box)) b = both;
        }
        size = 0.002 * box_diagonal(b);
    } else {
        ERR_report("FCT", label, "FCT__choose_minimum_size", ERR_warning, 0,
                   "Can't box face or surface.  Using magic value instead");
    }
    double shortest = NULL_DOUBLE;
    for_each_loop(f, [&](LOOP_s* loop) {
        for_each_halfedge(loop, [&](HALFEDGE_s* h) {
            VERTEX_s* a = h->vertex;
            VERTEX_s* b = h->other != nullptr ? h->other->vertex : nullptr;
            // Closed edges are left out: their two ends are the same vertex, and a distance of 0
            // would drive the size down to its floor. The distance is taken straight between the
            // vertices, not along the curve.
            if (h->edge == nullptr || a == nullptr || b == nullptr || a == b || a->point == nullptr ||
                b->point == nullptr)
                return true;
            const double d = length(a->point->pvec - b->point->pvec);
            if (is_null(shortest) || d < shortest) shortest = d;
            return true;
        });
    });
    if (!is_null(shortest) && 0.05 * shortest <= size) size = 0.05 * shortest;
    return std::fmax(size, 2.0 * RES_linear());
}
