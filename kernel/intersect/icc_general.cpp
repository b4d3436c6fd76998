// The general curve/curve method. When no exact case decides, the pair is
// reduced to a curve/surface intersection: a surface is found that holds
// one curve and cuts the other transversally, the other curve is
// intersected with it, and the hits that lie on both curves become the
// results. Pairs for which that is useless go to their own methods: two
// silhouette-like curves to the end contacts, SP-curve pairs and SP/silhouette
// pairs to parameter space, two B-curves in one given plane to the strip
// solver.
//
// Invariants: surfaces made here are temporary nodes of the call's frame;
// only the re-expressed copy of the second SP-curve is deleted explicitly;
// warnings never unwind.
#include "kernel/intersect/icc.h"

#include "kernel/base/err.h"
#include "kernel/construct/fix.h"
#include "kernel/data/gds_copy.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Picks a method for a curve pair from the types of its curves and the surfaces found through
// them, then runs it. ICC__general asks get_su_and_b_cu for a method code; that routine gathers a
// candidate surface for each curve, rates it against the given surface and lets the cheaper or
// better one win. The chosen surface and the curve to cut with it go on to pwl_analysis, while
// special pairs go straight to their own solvers. Surfaces made on the way are listed in a record
// that ICC__general empties when it returns.
constexpr const char* module_name = "ICC";
constexpr const char* file_label = "ICC_GENERAL";

// A null node has type 0, so it matches no case in the switches below and can be passed where a
// curve or surface is optional.
int type_of(const node* n) { return n == nullptr ? 0 : DS_node_type(n); }

// An intersection curve counts as well when either of its surfaces is a SILH_SURF.
bool silhouette_like(const node* curve)
{
    const int t = type_of(curve);
    if (t == SILHOUETTE_nt) return true;
    if (t != INTERSECTION_nt) return false;
    for (node* s : reinterpret_cast<const INTERSECTION_s*>(curve)->surface)
        if (type_of(s) == SILH_SURF_nt) return true;
    return false;
}

// When one curve is awkward, the search for a surface through the other may use the costlier
// constructions at its first attempt.
bool awkward(const node* curve) { return silhouette_like(curve) || ICC__has_branch_end(curve); }

node* sp_surface(const node* curve) { return reinterpret_cast<const SP_CURVE_s*>(curve)->surface; }

// Codes 0 and 1 both count as the same surface; get_su_and_b_cu applies the same reading to its
// own call.
bool coincident(node* a, node* b)
{
    const int code = COI_surface_surface(a, b);
    return code == 0 || code == 1;
}

// A candidate surface with its bad-choice flag.
struct candidate {
    // Null means that there is no candidate; bad has a meaning only beside a surface.
    node* surface = nullptr;
    bool bad = false;
};

// The SP-curve's own surface as a candidate, dropped when it coincides with
// the caller's surface.
candidate own_surface(const node* curve, node* surface)
{
    candidate c;
    node* own = sp_surface(curve);
    if (surface != nullptr && coincident(own, surface)) return c;
    c.surface = own;
    return c;
}

// Records what it obtains so that ICC__general can delete it. A choice calls this at most twice
// for each curve, so the four places suffice; a further call would leave its surface unrecorded.
// An SP-curve's own surface does not pass through here, as it belongs to the curve.
candidate through(node* surface, bounded_curve piece, bool may_construct, ICC_made_surfaces* made)
{
    candidate c;
    c.surface = choose_surface_through_curve(&c.bad, surface, piece.start, piece.end, may_construct);
    if (c.surface != nullptr && made != nullptr && made->count < 4) made->surface[made->count++] = c.surface;
    return c;
}

// Candidate a holds curve_1 and b holds curve_2, so choosing a means that curve_2 is cut with it.
// With no candidate the outputs are left as the caller set them.
int choose(node** chosen, bool* bad, candidate a, candidate b, node* curve_1, node* curve_2)
{
    if (a.surface == nullptr && b.surface == nullptr) return ICC_method_none;
    int method = ICC_method_none;
    if (a.surface == nullptr) {
        method = ICC_method_first_on_second;
    } else if (b.surface == nullptr) {
        method = ICC_method_second_on_first;
    } else if (a.bad == b.bad) {
        const int cost_1 = code_curve(curve_2) + code_surface(a.surface, curve_2);
        const int cost_0 = code_curve(curve_1) + code_surface(b.surface, curve_1);
        method = cost_1 <= cost_0 ? ICC_method_second_on_first : ICC_method_first_on_second;
    } else {
        method = !a.bad ? ICC_method_second_on_first : ICC_method_first_on_second;
    }
    const candidate& c = method == ICC_method_second_on_first ? a : b;
    *chosen = c.surface;
    *bad = c.bad;
    return method;
}

}  // namespace

// Either end may be null, and a curve that is not an INTERSECTION has no such end.
bool ICC__has_branch_end(const node* curve)
{
    if (type_of(curve) != INTERSECTION_nt) return false;
    const auto* c = reinterpret_cast<const INTERSECTION_s*>(curve);
    return (c->start != nullptr && c->start->type == 'T') || (c->end != nullptr && c->end->type == 'T');
}

// Relative price of intersecting this curve with a surface. The values matter only in comparison
// with each other and with those of code_surface, to which they are added.
int code_curve(node* curve)
{
    switch (type_of(curve)) {
    case LINE_nt: return 1;
    case CIRCLE_nt: return 2;
    case ELLIPSE_nt: return 3;
    // The large negative price makes choose cut this curve itself, rather than a surface through
    // it, against any ordinary surface price.
    case INTERSECTION_nt: return ICC__has_branch_end(curve) ? -100 : 4;
    case SP_CURVE_nt: return 4;
    case B_CURVE_nt: return 6;
    case PE_CURVE_nt: return 7;
    default:
        ERR_report(module_name, file_label, "code_curve", ERR_warning, 0, "Function not implemented for curve $node_type",
                   type_of(curve));
        return 8;
    }
}

// The curve matters only for a plane and may be null, as it is in the calls for underlying
// surfaces.
int code_surface(node* surface, node* curve)
{
    switch (type_of(surface)) {
    case PLANE_nt: {
        if (type_of(curve) != LINE_nt) return 0;
        const vector direction = reinterpret_cast<const LINE_s*>(curve)->direction;
        const vector normal = reinterpret_cast<const PLANE_s*>(surface)->normal;
        // A line almost parallel to the plane meets it at a badly defined point, so the otherwise
        // free plane is priced at 10.
        return std::fabs(dot(direction, normal)) < 10.0 * RES_session_linear() ? 10 : 0;
    }
    case CYLINDER_nt: return 1;
    case CONE_nt: return 2;
    case SPHERE_nt: return 3;
    case TORUS_nt: return 4;
    case BLENDED_EDGE_nt: {
        const auto* blend = reinterpret_cast<const BLENDED_EDGE_s*>(surface);
        // The dearer of the two underlying surfaces counts: a blend between a plane and a cylinder
        // costs 10 + max(0, 1) = 11, and an offset of that blend 16.
        return 10 + std::max(code_surface(blend->surface[0], nullptr), code_surface(blend->surface[1], nullptr));
    }
    case BLEND_BOUND_nt: {
        node* blend = reinterpret_cast<const BLEND_BOUND_s*>(surface)->blend;
        // A bound of a BLENDED_EDGE is priced from the blend's two surfaces directly, so the
        // surcharge of 10 is added once and the bound costs the same as its blend.
        if (type_of(blend) != BLENDED_EDGE_nt) return 10 + code_surface(blend, nullptr);
        const auto* b = reinterpret_cast<const BLENDED_EDGE_s*>(blend);
        return 10 + std::max(code_surface(b->surface[0], nullptr), code_surface(b->surface[1], nullptr));
    }
    case OFFSET_SURF_nt: return 5 + code_surface(reinterpret_cast<const OFFSET_SURF_s*>(surface)->surface, nullptr);
    case SWEPT_SURF_nt: return 15;
    case SPUN_SURF_nt: return 16;
    case B_SURFACE_nt: return 30;
    case PE_SURF_nt: return 40;
    case SILH_SURF_nt: return 1000;
    default:
        ERR_report(module_name, file_label, "code_surface", ERR_warning, 0,
                   "Function not implemented for surface $node_type", type_of(surface));
        return 30;
    }
}

// Compares the surface normals at the ends of the piece; nothing between them is looked at. A true
// result does not discard the candidate: it weighs against it in choose and is handed on to
// pwl_analysis.
bool bad_choice_surf(const cvec* start, const cvec* end, node* candidate_surface, node* surface)
{
    const auto shallow_at = [&](const cvec* at) {
        cvec c = *at;
        svec on_candidate{}, on_surface{};
        vector n1{}, n2{};
        // A point or normal that cannot be evaluated counts as shallow, so a failure makes the
        // candidate bad rather than acceptable.
        if (QCS_svec_from_cvec(&on_candidate, candidate_surface, &c) == 2) return true;
        if (QCS_svec_from_cvec(&on_surface, surface, &c) == 2) return true;
        if (QSU_normal(&n1, &on_candidate, true) != 0 || QSU_normal(&n2, &on_surface, true) != 0) return true;
        // The absolute value ignores which way the normals point. A dot product of 0.9 corresponds
        // to about 26 degrees between the surfaces.
        return std::fabs(dot(n1, n2)) > 0.9;
    };
    bool bad = shallow_at(start);
    if (!bad) {
        // When start and end coincide, as on a closed piece, the second test would repeat the
        // first and is left out.
        const vector d = start->pvec - end->pvec;
        if (dot(d, d) > RES_linear_squared()) bad = shallow_at(end);
    }
    if (bad)
        ERR_report(module_name, file_label, "bad_choice_surf", ERR_warning, 0,
                   "Surface $=node looks like a bad choice for ICS", candidate_surface);
    return bad;
}

// With a given surface the result is made to intersect it and is rated against it. Without one, a
// surface already common to the curve is looked up; may_construct then has no effect and the
// result is not rated. Null means that none was found. Whatever is returned is the caller's to
// delete.
node* choose_surface_through_curve(bool* bad, node* surface, const cvec* start, const cvec* end, bool may_construct)
{
    *bad = false;
    if (surface != nullptr) {
        node* made = CNS_intersecting_surface(surface, start, end, may_construct);
        if (made != nullptr) *bad = bad_choice_surf(start, end, made, surface);
        return made;
    }
    int status = 0;
    node* const curves[1] = {start->curve};
    node* first = ICC_common_surfaces_of_curves(&status, 1, curves);
    if (first != nullptr) {
        // The first candidate alone: cut off from the rest of the chain,
        // which goes.
        DS_log_if_old(first);
        node* rest = FIX_next_of(first);
        FIX_next_of(first) = nullptr;
        // The link is read before its node is deleted, and the count bounds the walk to 1000
        // nodes.
        for (int guard = 0; rest != nullptr && guard < 1000; ++guard) {
            node* next = FIX_next_of(rest);
            GDS_delete_node(rest);
            rest = next;
        }
    }
    return first;
}

// Decides whether a B-curve piece may go to the strip solver: it must have a known parameter
// interval inside the curve's own range and must not be rational.
bool b_curve_within_range(const cvec* start, const cvec* end)
{
    // Parameterising takes its points by non-const pointer, so it works on copies and the caller's
    // points stay untouched.
    cvec s = *start, e = *end;
    const interval piece = QCU_parameterise_b_curve(&s, &e);
    QCU_p_space_class space{};
    // The range starts null and the classes at -1, values the tests below refuse, so a
    // classification that fills nothing in cannot pass.
    space.range = null_interval;
    space.start = space.end = -1;
    QCU_classify_p_space(&space, start->curve);
    if (space.range.low == NULL_DOUBLE || space.range.high == NULL_DOUBLE) return false;
    if (piece.low == NULL_DOUBLE || piece.high == NULL_DOUBLE) return false;
    const double slack = RES_angular();
    // A periodic curve has no ends to leave: its start class passes the
    // piece without looking at either end.
    if (space.start != 0) {
        // Classes 1 and 2 are held to the range within the angular resolution, class 3 passes
        // unchecked, and any other class refuses the piece.
        if (space.start == 1 || space.start == 2) {
            if (piece.low < space.range.low - slack) return false;
        } else if (space.start != 3) {
            return false;
        }
        if (space.end == 1 || space.end == 2) {
            if (piece.high > space.range.high + slack) return false;
        } else if (space.end != 3) {
            return false;
        }
    }
    const auto* b = reinterpret_cast<const B_CURVE_s*>(start->curve);
    return b->nurbs == nullptr || !b->nurbs->rational;
}

// Returns the method code. The surface in chosen is set only for the two curve-on-surface methods,
// and copy only for ICC_method_sp_sp_copy, where the caller has to delete it. Special pairs return
// before any surface is constructed.
int get_su_and_b_cu(node** chosen, bool* bad, node** copy, bounded_curve first, bounded_curve second, node* surface,
                    ICC_made_surfaces* made)
{
    *chosen = nullptr;
    *bad = false;
    *copy = nullptr;
    node* curve_1 = first.start->curve;
    node* curve_2 = second.start->curve;
    const int t1 = type_of(curve_1), t2 = type_of(curve_2);
    const bool silh_1 = silhouette_like(curve_1), silh_2 = silhouette_like(curve_2);

    // A silhouette-like first curve gets no surface through it: unless a special method applies, a
    // stays empty and the second curve must supply the surface.
    if (silh_1) {
        if (silh_2) return ICC_method_end_contacts;
        if (t2 == SP_CURVE_nt) return ICC_method_sp_sil;
    }
    candidate a, b;
    if (t1 == SP_CURVE_nt) {
        if (silh_2) return ICC_method_sp_sil;
        if (t2 == SP_CURVE_nt) {
            node* sa = sp_surface(curve_1);
            node* sb = sp_surface(curve_2);
            const int code = COI_surface_surface(sa, sb);
            if (code > 4) return ICC_method_none;
            if (code == 4) {
                ERR_report(module_name, file_label, "get_su_and_b_cu", ERR_warning, 0, "COI failure");
                return ICC_method_none;
            }
            if (code == 0 || code == 1) {
                // Coinciding surfaces need not share a parametrisation. If they do, both curves
                // can be compared in one parameter space as they are; otherwise a copy of the
                // second is re-expressed on the first curve's surface, and polylines serve when
                // that fails.
                if (COI_duplicate_surface(sa, sb, RES_angular())) return ICC_method_sp_sp;
                node* sp = GDS_plagiarize(curve_2, DS_temporary);
                if (sp != nullptr && CNS_sp_substitute_coi_surf(reinterpret_cast<SP_CURVE_s*>(sp), sa)) {
                    *copy = sp;
                    return ICC_method_sp_sp_copy;
                }
                if (sp != nullptr) GDS_delete_node(sp);
                return ICC_method_sp_polylines;
            }
            // On two different surfaces each curve's own surface serves as candidate for cutting
            // the other. Without a given surface there is nothing to rate them against, so both
            // stay unflagged and price decides.
            a.surface = sa;
            b.surface = sb;
            if (surface != nullptr) {
                a.bad = bad_choice_surf(first.start, first.end, sa, surface);
                b.bad = bad_choice_surf(second.start, second.end, sb, surface);
            }
            return choose(chosen, bad, a, b, curve_1, curve_2);
        }
        a = own_surface(curve_1, surface);
    } else {
        // Both pieces must pass the range test, and it is made before any surface is built, so
        // that a pair for the strip solver costs no construction.
        if (t1 == B_CURVE_nt && t2 == B_CURVE_nt && type_of(surface) == PLANE_nt &&
            b_curve_within_range(first.start, first.end) && b_curve_within_range(second.start, second.end))
            return ICC_method_coplanar_b_curves;
        if (!silh_1) a = through(surface, first, awkward(curve_2), made);
    }
    if (t2 == SP_CURVE_nt) {
        b = own_surface(curve_2, surface);
    } else if (!silh_2) {
        b = through(surface, second, awkward(curve_1), made);
    }

    // A second attempt, allowing the costlier constructions.
    const bool may_seek_a = t1 != SP_CURVE_nt && !silh_1 && !awkward(curve_2);
    // An awkward partner has already had the costlier constructions allowed in the first attempt,
    // so seeking again would only repeat it.
    const bool may_seek_b = t2 != SP_CURVE_nt && !silh_2 && !awkward(curve_1);
    // One good candidate is enough to skip the second attempt. A bad one is kept while a better is
    // sought for the other curve, and still serves if that search fails.
    if (a.surface == nullptr && (b.surface == nullptr || b.bad)) {
        if (may_seek_a) a = through(surface, first, true, made);
        if (b.surface == nullptr && may_seek_b) b = through(surface, second, true, made);
    } else if (b.surface == nullptr && a.bad) {
        if (may_seek_b) b = through(surface, second, true, made);
    }
    return choose(chosen, bad, a, b, curve_1, curve_2);
}

// Runs the chosen method and returns its ICC code. A pair for which no method was found ends as
// ICC_failure.
int ICC__general(ICC_result* results, bounded_curve first, bounded_curve second, node* surface, box region,
                 bool general_ics)
{
    node* chosen = nullptr;
    bool bad = false;
    node* copy = nullptr;
    // The candidate surfaces made for the choice go with the call.
    struct made_scope {
        ICC_made_surfaces made{};
        // Running in the destructor, the deletion covers every return below and comes after
        // pwl_analysis has finished with the chosen surface.
        ~made_scope()
        {
            for (int i = 0; i < made.count; ++i) GDS_delete_node(made.surface[i]);
        }
    } candidates;
    const int method = get_su_and_b_cu(&chosen, &bad, &copy, first, second, surface, &candidates.made);
    switch (method) {
    case ICC_method_first_on_second:
    case ICC_method_second_on_first:
        // A region whose x.low is NULL_DOUBLE sets no limit and is not tested. Code 2 ends the
        // search before the costly intersection is started.
        if (region.x.low != NULL_DOUBLE && COI_surface_box(chosen, region, NULL_DOUBLE) == 2)
            return ICC_no_intersection;
        return pwl_analysis(results, first, second, surface, chosen, bad, method, region, general_ics);
    case ICC_method_end_contacts:
        return ICC_end_contacts(results, first.start, first.end, second.start, second.end);
    case ICC_method_sp_sil: return ICC__sp_sil(results, first, second, surface, region);
    case ICC_method_coplanar_b_curves: return ICC__coplanar_b_curves(results, first, second, surface, region);
    case ICC_method_sp_sp:
    case ICC_method_sp_sp_copy: {
        int code = ICC_failure;
        if (method == ICC_method_sp_sp) {
            code = ICC__sp_sp(results, first, second, surface, region);
        } else {
            // The second piece on the re-expressed copy; the results point
            // back at the second curve itself.
            cvec start = *second.start, end = *second.end;
            // Only these local points are moved to the copy; the caller's second piece keeps its
            // curve, which the polyline fallback below relies on.
            start.curve = copy;
            end.curve = copy;
            code = ICC__sp_sp(results, first, {&start, &end}, surface, region);
            // The results must be pointed back before the copy is deleted, or they would refer to
            // a node that no longer exists.
            if (code == ICC_isolated_points)
                for (ICC_result* r = results; r != nullptr && r->cvec_2 != nullptr; r = r->next)
                    r->cvec_2->curve = second.start->curve;
            GDS_delete_node(copy);
        }
        // The polylines stand in for a failed method; their answer gets the
        // end contacts and the overlap rule as well. A failure of both stays
        // a failure.
        if (code == ICC_failure) code = pwl_analysis_sp(results, first, second, region, general_ics);
        // Overlap and failure are final. Any other answer, no intersection included, still goes
        // through process_ics_results, which is told whether isolated points were found.
        if (code == ICC_overlap || code == ICC_failure) return code;
        return process_ics_results(results, nullptr, true, first, second, surface, code == ICC_isolated_points,
                                   region);
    }
    case ICC_method_sp_polylines: return pwl_analysis_sp(results, first, second, region, general_ics);
    default: return ICC_failure;
    }
}
