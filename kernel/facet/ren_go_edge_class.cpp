// REN_GO_EDGE_CLASS: the classifications behind the visibility codes of
// edges (convexity, smoothness, one face or two), face normals for
// silhouettes, thin faces, and the chaining of parallel output entries.
//
// Invariants:
// - Nothing here changes the model; rendering curves asked for are the
//   edges' cached ones.
// - The chaining walks only the given list, each entry joining at most one
//   chain and one group, so it ends after at most n^2 steps.
#include "kernel/facet/ren.h"

#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/facet/sil.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>

namespace {

FACE_s* face_of(const HALFEDGE_s* h) { return h != nullptr && h->loop != nullptr ? h->loop->face : nullptr; }

// Components smaller than RES_small become exactly zero, so rounding noise from subtractions and
// cross products stays out of the comparisons that follow.
vector snapped(vector v)
{
    const auto snap = [](double c) { return std::fabs(c) < RES_small ? 0.0 : c; };
    return {snap(v.x), snap(v.y), snap(v.z)};
}

// For unit vectors the cross product's length is the sine of the angle between them, so squares
// are compared and no root is needed. The positive dot product turns away opposite directions,
// whose cross product is also zero, and null vectors.
bool parallel_and_alike(vector a, vector b)
{
    const vector c = snapped(cross(a, b));
    const double angular = RES_angular();
    return dot(c, c) <= angular * angular && dot(a, b) > 0;
}

bool is_pipe_like(int type) { return type == CYLINDER_nt || type == TORUS_nt || type == BLENDED_EDGE_nt; }

// Whether the face's front shell lies in the body's outer region.
bool front_in_outer_region(const FACE_s* face)
{
    const SHELL_s* shell = face->front_shell;
    if (shell == nullptr || shell->region == nullptr) return false;
    // A shell without a body of its own reaches one through its region. A missing link anywhere on
    // the way gives false.
    const BODY_s* body = shell->body != nullptr ? shell->body : shell->region->body;
    return body != nullptr && body->region == shell->region;
}

int exchange_convex_and_concave(int code)
{
    switch (code) {
    case QCU_convex: return QCU_concave;
    case QCU_concave: return QCU_convex;
    case QCU_smooth_convex: return QCU_smooth_concave;
    case QCU_smooth_concave: return QCU_smooth_convex;
    default: return code;
    }
}

// The normals of the two faces at a point: '+' when they agree, '-' when
// they oppose, 0 when one cannot be had.
char normals_agree(FACE_s* first, FACE_s* second, vector at)
{
    vector n1{}, n2{};
    if (QTP_face_normal_at_pvec(&n1, at, reinterpret_cast<node*>(first)) != 1) return 0;
    if (QTP_face_normal_at_pvec(&n2, at, reinterpret_cast<node*>(second)) != 1) return 0;
    // A dot product of exactly 0 counts as agreement. The failure value above is the null
    // character, not the digit '0'.
    return dot(n1, n2) >= 0 ? '+' : '-';
}

}  // namespace

bool REN_edge_has_one_face(const EDGE_s* edge)
{
    const HALFEDGE_s* h = edge->halfedge;
    if (h == nullptr || h->other == nullptr) return false;
    const FACE_s* f = face_of(h);
    return f != nullptr && f == face_of(h->other);
}

char REN_edge_smooth_by_surfaces(EDGE_s* edge)
{
    const HALFEDGE_s* h = edge->halfedge;
    // The two halfedges must point at each other: a halfedge paired with itself, or a longer ring
    // of them around the edge, gives '-' before any surface is looked at.
    if (h == nullptr || h->other == nullptr || h->other == h || h->other->other != h) return '-';
    FACE_s* f1 = face_of(h);
    FACE_s* f2 = face_of(h->other);
    if (f1 == nullptr || f2 == nullptr) return '-';
    if (f1 == f2 || f1->surface == f2->surface) return '+';
    node* s1 = f1->surface;
    node* s2 = f2->surface;
    if (s1 == nullptr || s2 == nullptr) return '-';
    if (DS_node_type(s1) == PARASURF_nt && DS_node_type(s2) == PARASURF_nt)
        return reinterpret_cast<PARASURF_s*>(s1)->cps == reinterpret_cast<PARASURF_s*>(s2)->cps ? '+' : '-';
    const int coincidence = COI_surface_surface(s1, s2);
    return coincidence == 0 || coincidence == 1 ? '+' : '-';
}

char REN_edge_smoothness(EDGE_s* edge)
{
    HALFEDGE_s* h = edge->halfedge;
    if (h == nullptr || h->other == nullptr) return '?';
    HALFEDGE_s* o = h->other;
    FACE_s* f1 = face_of(h);
    FACE_s* f2 = face_of(o);
    if (f1 == nullptr || f2 == nullptr || f1->surface == nullptr || f2->surface == nullptr) return '?';
    if (f1 == f2) return '+';
    // An edge without a tolerance is tested along its rendering curve. A tolerant one goes to the
    // test on the two halfedge curves below, which must then both exist.
    if (edge->tolerance == NULL_DOUBLE) {
        ren_curve* curve = REN_curve_of_edge(edge, -1, nullptr, nullptr);
        switch (QTP_surfaces_tangent_on_bcurve(f1->surface, f2->surface, &curve->start, &curve->end)) {
        // Tangent surfaces can still fold back on each other, as at a knife edge, so the face
        // normals decide between '+' and '-'. The middle of the curve is tried when a normal
        // cannot be had at its start.
        case 0: {
            const char at_start = normals_agree(f1, f2, curve->start.pvec);
            if (at_start != 0) return at_start;
            cvec mid{};
            cvec start = curve->start, end = curve->end;
            if (QCU_mid_cvec(&mid, &start, &end, 0) == 4) return '?';
            const char at_mid = normals_agree(f1, f2, mid.pvec);
            return at_mid != 0 ? at_mid : '?';
        }
        case 1:
        case 3: return '-';
        default: return '?';
        }
    }
    if (h->curve == nullptr || o->curve == nullptr) return '?';
    double tolerance = NULL_DOUBLE;
    bool agreement = false;
    return QTP_tangent_edge_apprx(&tolerance, &agreement, h, o, NULL_DOUBLE, NULL_DOUBLE, false) ? '+' : '-';
}

int REN_edge_convexity(EDGE_s* edge, ren_cvec* start, ren_cvec* end, const ren_cvec* mid)
{
    HALFEDGE_s* h = edge->halfedge;
    if (h == nullptr || h->other == nullptr) return QCU_convexity_failed;
    FACE_s* f1 = face_of(h);
    FACE_s* f2 = face_of(h->other);
    if (f1 == nullptr || f2 == nullptr || f1 == f2 || f1->surface == nullptr || f2->surface == nullptr)
        return QCU_convexity_failed;

    double e = edge->tolerance != NULL_DOUBLE ? edge->tolerance : 0.5 * RES_session_linear();
    e = std::max({e, REN_curve_tolerances(-1).ctol, RES_linear()});
    double silhouette1 = 0, silhouette2 = 0;
    SIL_approx_tolerance(f1->surface, &silhouette1);
    SIL_approx_tolerance(f2->surface, &silhouette2);
    // The tolerance given to the convexity test grows with the edge's distance tolerance e, which
    // is at least RES_linear(): e equal to it gives 50 * RES_angular(), ten times it gives 500 *
    // RES_angular(), unless the silhouette tolerances add up to more.
    double tolerance = std::max(silhouette1 + silhouette2, 50 * RES_angular() * e / RES_linear());
    if (std::fabs(tolerance) <= RES_relative) tolerance = NULL_DOUBLE;

    // The two ends are used only when no middle point is given.
    ren_cvec middle{};
    if (mid != nullptr)
        middle = *mid;
    else
        REN_any_mid_cvec(&middle, start, end, REN_mode_exact, nullptr, nullptr);
    if (middle.curve == nullptr) return QCU_convexity_failed;
    cvec at{};
    REN_exact_cvec(&at, &middle, -1);
    svec s1{}, s2{};
    if (QCS_svec_from_cvec(&s1, f1->surface, &at) == 2 || QCS_svec_from_cvec(&s2, f2->surface, &at) == 2)
        return QCU_convexity_failed;
    // The rendering curve runs along the edge, as the edge's first halfedge
    // does: its face comes first.
    int code = QCU_convexity(&s1, f1->sense == '-', &s2, f2->sense == '-', &at, 1, tolerance);
    // When neither face has the outer region in front of it, as with the walls of a closed cavity,
    // convex and concave change places. One face on the outer region is enough to keep the code; a
    // face whose shell or region is missing counts as not on it.
    if (!front_in_outer_region(f1) && !front_in_outer_region(f2)) code = exchange_convex_and_concave(code);
    return code;
}

vector REN_face_normal_at(vector point, FACE_s* face)
{
    node* surface = face->surface;
    if (surface == nullptr) return null_vector;
    vector normal = null_vector;
    const int type = DS_node_type(surface);
    // On a pipe the normal is the direction from the spine point found for the given point to that
    // point. For a cylinder about the z axis, (2, 0, 5) has its foot at (0, 0, 5) and so the
    // normal (1, 0, 0).
    if (is_pipe_like(type)) {
        double spine_tolerance = NULL_DOUBLE;
        node* spine = CNS_approx_spine(surface, RES_linear(), &spine_tolerance);
        if (spine == nullptr) return null_vector;
        REL_cu_est_s estimate{};
        cvec foot{};
        int code = 0;
        if (!REL_to_curve(&foot, &code, 0, REL_est_parm_on_curve(&estimate, spine, point), 0)) return null_vector;
        normal = MAT_normalise(point - foot.pvec);
        // The direction away from the spine knows nothing of the surface's sense, so it is applied
        // here. The face's sense follows at the end, and two '-' cancel.
        char sense = '+';
        if (type == CYLINDER_nt) sense = reinterpret_cast<CYLINDER_s*>(surface)->sense;
        if (type == TORUS_nt) sense = reinterpret_cast<TORUS_s*>(surface)->sense;
        if (type == BLENDED_EDGE_nt) sense = reinterpret_cast<BLENDED_EDGE_s*>(surface)->sense;
        if (sense == '-') normal = -normal;
    } else {
        svec at{};
        if (!COI_pvec_surface(&at, point, surface)) return null_vector;
        if (QSU_normal(&normal, &at, true) != 0) return null_vector;
    }
    return face->sense == '-' ? -normal : normal;
}

bool REN_face_is_thin(FACE_s* face, double size)
{
    const box b = REN_box_of_entity(reinterpret_cast<node*>(face));
    const vector diagonal{b.x.high - b.x.low, b.y.high - b.y.low, b.z.high - b.z.low};
    const double d = std::sqrt(dot(diagonal, diagonal));
    if (d < 3 * size) return true;
    node* surface = face->surface;
    const int type = DS_node_type(surface);
    // For pipe-like surfaces r is the diameter. With size 1, a cylinder of radius 1.5 has r = 3
    // and is not thin, while radius 1 gives 2 and leaves the decision to the loops.
    const double r = surface != nullptr && is_pipe_like(type) ? 2 * CNS_pipe_radius(surface) : RES_size();
    if (r >= 3 * size) return false;
    if (type == BLENDED_EDGE_nt) return true;
    // One loop of another type is enough to refuse; a face with no loops counts as thin.
    for (LOOP_s* loop = face->loop; loop != nullptr; loop = loop->next) {
        const int loop_type = QTP_loop_type(loop, false);
        if (loop_type != 3 && loop_type != 4 && loop_type != 5) return false;
    }
    return true;
}

void REN_edge_end_points(vector* start, vector* end, bool* ring, EDGE_s* edge)
{
    bool with_edge = true;
    cvec s{}, e{};
    // with_edge tells whether the curve found runs the way of the edge; if not, its ends are
    // exchanged so that the results follow the edge.
    QTP_simplest_bcurve_of_edge(&with_edge, &s, &e, edge, true);
    *start = with_edge ? s.pvec : e.pvec;
    *end = with_edge ? e.pvec : s.pvec;
    *ring = edge->halfedge != nullptr && edge->halfedge->vertex == nullptr;
}

vector REN_entry_point_difference(const REN_chain_entry* first, const REN_chain_entry* second)
{
    const vector a = first->position != nullptr ? first->position->point : vector{0, 0, 0};
    const vector b = second->position != nullptr ? second->position->point : vector{0, 0, 0};
    return a - b;
}

// Chains and groups grow as null-ended lists and are closed into rings when complete, so a null
// link marks an entry not yet taken, and the links must be null on entry. Without a view no groups
// are made and hidden is left alone.
void REN_chain_parallel_entries(REN_chain_entry* list, const vector* view)
{
    const auto set = [](const REN_chain_entry* e) { return e->directions != nullptr && e->directions->set != 0; };
    const auto along_view = [view](const REN_chain_entry* e) {
        return e->position != nullptr ? dot(e->position->point, *view) : 0.0;
    };
    const double linear_squared = RES_linear_squared();
    for (REN_chain_entry* p = list; p != nullptr; p = p->next) {
        if (p->chain != nullptr) continue;
        REN_chain_entry* last = p;
        // Each candidate is compared with the entry joined last, not with p, so directions may
        // turn gradually along a chain. With keys 1, 2, 1, 1 and like directions, the first entry
        // chains to the third and fourth, and the second stays alone.
        for (REN_chain_entry* q = p->next; q != nullptr; q = q->next) {
            if (q->chain != nullptr || q->key != last->key || !set(q) || !set(last)) continue;
            if (!parallel_and_alike(q->directions->first, last->directions->first)) continue;
            last->chain = q;
            last = q;
        }
        if (last == p) continue;

        if (view != nullptr) {
            for (REN_chain_entry* v = p; v != last; v = v->chain) {
                if (v->group != nullptr) continue;
                REN_chain_entry* group_last = v;
                for (REN_chain_entry* l = v->chain; l != nullptr; l = l == last ? nullptr : l->chain) {
                    if (l->group != nullptr) continue;
                    if (!set(l) || !set(group_last) ||
                        !parallel_and_alike(l->directions->second, group_last->directions->second))
                        continue;
                    // With the part along the view removed, what is left is the distance between
                    // the two entries as seen in projection.
                    const vector across =
                        snapped(MAT_remove_component(REN_entry_point_difference(group_last, l), *view));
                    if (dot(across, across) > linear_squared) continue;
                    group_last->group = l;
                    group_last = l;
                }
                if (group_last == v) continue;
                REN_chain_entry* choice = v;
                // The entry lowest along the view stays visible. A later one must be lower by more
                // than RES_linear() to win, so for heights 5, 2 and 2 the second entry is chosen
                // and the other two are hidden.
                for (REN_chain_entry* o = v->group; o != nullptr; o = o == group_last ? nullptr : o->group)
                    if (along_view(choice) > along_view(o) + RES_linear()) choice = o;
                for (REN_chain_entry* o = v; o != nullptr; o = o == group_last ? nullptr : o->group)
                    o->hidden = o == choice ? 0 : 1;
                group_last->group = v;
            }
        }
        // Closing the ring also gives the last entry a link, without which the outer loop would
        // take it up again as a new start.
        last->chain = p;
    }
}
