// Blend roads of the general curve/surface method: a curve against a
// rolling-ball blend is first met through the pipe around the blend's
// spine; each place where the curve's polyline comes near the pipe is
// refined on a cylinder or torus fitted locally to the spine, or, when no
// such surface fits, by the polyline road on that stretch of the curve.
//
// Invariants:
// - the local surfaces, approximations and lists are freed on every way
//   out; results keep no pointer to a local surface;
// - a route that cannot approximate the curve or its tubes, or cannot step
//   along its polylines, takes back its own results and leaves the piece to
//   the polyline road: nothing it failed to search is answered as missed.
#include "kernel/intersect/ics_general.h"

#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/data/lis.h"
#include "kernel/facet/pwl.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "ICS";
constexpr const char* file_label = "ICS_GEN_BLEND";

vector unit(vector v)
{
    const double l = std::sqrt(dot(v, v));
    return l > 0.0 ? (1.0 / l) * v : v;
}

double norm(vector v) { return std::sqrt(dot(v, v)); }

// The route record handed to the polyline intersector.
struct route_record {
    ICS_context* context;
    const pwl_approximation* curve;
    const pwl_approximation* pipe;
    node* blend;
    double tolerance;
    double running;          // the running distance
    double caller_distance;  // acceptance distance of the fall-back
    interval u;
    interval v;
    bool stepping_failed;
};

class route_scope {
public:
    route_scope() : list_(LIS_create(LIS_pointer_type, LIS_temporary))
    {
        curve = PWL_empty_curve_approximation();
        pipe = PWL_empty_curve_approximation();
    }
    ~route_scope()
    {
        PWL_ipp_delete(list_);
        PWL_delete_approximation(&pipe);
        PWL_delete_approximation(&curve);
    }
    route_scope(const route_scope&) = delete;
    route_scope& operator=(const route_scope&) = delete;
    LIST_s* list() const { return list_; }
    pwl_approximation curve;
    pwl_approximation pipe;

private:
    LIST_s* list_;
};

struct node_scope {
    node* made = nullptr;
    ~node_scope()
    {
        if (made != nullptr) GDS_delete_node(made);
    }
};

// The local surface fitted to the spine stretch from s to e; null (and the
// reason reported where one is due) when none fits within the tolerance.
node* local_surface(double* deviation, route_record* r, cvec* s, cvec* e)
{
    auto* blend = reinterpret_cast<BLENDED_EDGE_s*>(r->blend);
    cvec m{};
    if (QCU_mid_cvec(&m, s, e, 0) == 4) return nullptr;
    vector t{};
    if (QCU_tangent(&t, &m) != 0 || vector_is_null(t)) return nullptr;
    t = unit(t);
    const double radius = CNS_pipe_radius(r->blend);
    if (radius == NULL_DOUBLE) return nullptr;
    const vector S = s->pvec, M = m.pvec, E = e->pvec;
    const vector n = cross(M - S, E - M);
    const double lin = RES_linear();
    if (norm(n) >= 1e-11) {
        const vector normal = unit(n);
        const vector m1 = 0.5 * (S + M), m2 = 0.5 * (M + E);
        const vector d1 = unit(cross(normal, M - S)), d2 = unit(cross(normal, E - M));
        vector c1{}, c2{};
        if (!MAT_closest_points_on_lines(c1, c2, m1, d1, m2, d2) || norm(c1 - c2) > lin || norm(c1 - M) <= lin) {
            ERR_report(module_name, file_label, "phase1_writer", ERR_mild_internal, 0,
                       "This anomaly is not possible");
            return nullptr;
        }
        const vector C = c1;
        const double R = norm(S - C);
        const vector u = unit(cross(M - C, normal));
        *deviation = norm(E - S) * norm(cross(u, t));
        if (*deviation > r->tolerance) return nullptr;
        if (radius > R + lin) {
            ERR_report(module_name, file_label, "phase1_writer", ERR_warning, 0, "Funny torus approximation");
            return nullptr;
        }
        return reinterpret_cast<node*>(
            GDS_create_torus(C, normal, R, radius, blend->sense, DS_temporary, null_vector));
    }
    *deviation = norm(cross(E - S, t));
    if (*deviation > r->tolerance) return nullptr;
    return reinterpret_cast<node*>(
        GDS_create_cylinder(S, unit(E - S), radius, blend->sense, DS_temporary, null_vector));
}

int phase1_writer(void* data, pwl_ipp_result* hit)
{
    auto* r = static_cast<route_record*>(data);
    ICS_context* c = r->context;
    // 1. Both stretches, one polyline step wider at each end.
    cvec curve_start{}, curve_end{}, spine_start{}, spine_end{};
    const double first = hit->reversed ? hit->t2_end : hit->t2_start;
    const double last = hit->reversed ? hit->t2_start : hit->t2_end;
    if (ICS__general_faults().fail_route_stepping ||
        PWL_step_along_polyline(&curve_start, &curve_end, r->curve, hit->t1_start, hit->t1_end, NULL_DOUBLE) != 1 ||
        PWL_step_along_polyline(&spine_start, &spine_end, r->pipe, std::min(first, last), std::max(first, last),
                                NULL_DOUBLE) != 1) {
        r->stepping_failed = true;
        return 1;
    }
    // 2. The local surface.
    node_scope local;
    double deviation = 0.0;
    if (c->surface_type == BLENDED_EDGE_nt && r->tolerance != NULL_DOUBLE)
        local.made = local_surface(&deviation, r, &spine_start, &spine_end);
    if (local.made != nullptr) {
        // 3. The curve stretch against the exact local surface.
        r->running = std::max(r->running, deviation);
        ICS_results found{};
        const int code = ICS_intersect(&found, &curve_start, &curve_end, local.made, c->region, 0, 2, nullptr,
                                       nullptr, 1, nullptr);
        if (code == ICS_intersections) {
            for (ICS_results* item = &found; item != nullptr && item->cvec != nullptr;) {
                ICS_results* next = item->next;
                ICS_results* kept = ICS__new_result(&c->writer);
                // The hit lies on the blend, not on the surface that stood for it.
                QCU_set_svec(item->svec, c->surface, item->svec->pvec, NULL_DOUBLE, NULL_DOUBLE);
                ICS__set_result(kept, item->cvec, item->svec, item->kind, item->flags);
                if (item != &found) DS_free(item);
                item = next;
            }
            c->writer.code = ICS_intersections;
        } else if (code == ICS_coincidence || code == ICS_failure) {
            ICS__free_results(&found, &found);
        }
        return 0;
    }
    // 4. The stretch through the polyline road.
    const cvec whole_start = c->start, whole_end = c->end;
    const double whole_accept = c->accept;
    c->start = curve_start;
    c->end = curve_end;
    c->accept = r->caller_distance;
    ICS__phase2(c, r->u, r->v, 1, 2);
    c->start = whole_start;
    c->end = whole_end;
    c->accept = whole_accept;
    return c->writer.code == ICS_coincidence || c->writer.code == ICS_failure ? 1 : 0;
}

// Intersects the curve piece's polyline with the pipe's through
// `phase1_writer`; true when the route handled the piece.
bool run_route(ICS_context* c, route_scope* scope, node* blend, interval u, interval v, double caller_distance)
{
    vector* buffer = nullptr;
    int capacity = NULL_INT;
    if (PWL_approximate_curve(&scope->curve, &buffer, &capacity, &c->start, &c->end, NULL_DOUBLE, NULL_DOUBLE,
                              NULL_DOUBLE, 0) != PWL_curve_made)
        return false;
    route_record record{c, &scope->curve, &scope->pipe, blend, RES_linear(), c->distance, caller_distance, u, v, false};
    const int before = ICS__count_results(c);
    pwl_ipp_control control{};
    control.mode = PWL_ipp_plain;
    const box* region = c->region.x.low != NULL_DOUBLE ? &c->region : nullptr;
    const int answer = PWL_ipp_intersect(&record, phase1_writer, scope->list(), &scope->curve, &scope->pipe, &control,
                                         NULL_DOUBLE, NULL_DOUBLE, region);
    if (record.stepping_failed) {
        // The route could not follow its polylines: its results go, and the
        // polyline road decides the piece.
        ICS__truncate_results(c, before);
        return false;
    }
    switch (answer) {
    case PWL_ipp_none: return true;
    case PWL_ipp_points:
    case PWL_ipp_stretches:
    case PWL_ipp_points_and_stretches:
    case PWL_ipp_callback_stopped: c->distance = record.running; return true;
    default: ICS__truncate_results(c, before); return false;
    }
}

}  // namespace

bool ICS__blend_route_a(ICS_context* c, node* blend, interval u, interval v, double caller_distance)
{
    // Without a range or a tube nothing has been searched: the polyline road
    // decides the piece.
    if (interval_is_null(u)) return false;
    route_scope scope;
    const uvbox b{u, v};
    if (ICS__general_faults().fail_tube_approximation || PWL_approximate_pipe(&scope.pipe, blend, &b) != 1)
        return false;
    return run_route(c, &scope, blend, u, v, caller_distance);
}

bool ICS__blend_route_b(ICS_context* c, node* blend, int boundary, interval u, interval v, double caller_distance)
{
    if (interval_is_null(u)) return false;
    if (blend == nullptr || DS_node_type(blend) != BLENDED_EDGE_nt) return false;
    auto* edge = reinterpret_cast<BLENDED_EDGE_s*>(blend);
    const int side = boundary == 1 ? 1 : 0;
    node* support = edge->surface[side];
    if (support == nullptr || DS_node_type(support) != BLENDED_EDGE_nt) return false;
    auto* supporting = reinterpret_cast<BLENDED_EDGE_s*>(support);
    if (supporting->spine == nullptr) return false;
    const double support_radius = CNS_pipe_radius(support);
    if (support_radius == NULL_DOUBLE) return false;
    // Two tubes round the supporting blend's spine: one of this blend's
    // radius on the other side, one of that signed range carried by the
    // supporting blend's own radius (inwards for a supporting blend of sense
    // '-'), so that a ball on either side of the support's pipe is inside it.
    const double range = edge->range[1 - side];
    const double inner = std::fabs(range);
    const double outer = std::fabs(range + (supporting->sense == '-' ? -support_radius : support_radius));
    // A tube of no radius has no facets to meet: the polyline road decides.
    if (inner <= RES_linear() || outer <= RES_linear()) return false;
    QCU_p_space_class space{};
    space.range = null_interval;
    QCU_classify_p_space(&space, supporting->spine);
    const uvbox b{space.range, v};
    node_scope first_pipe, second_pipe;
    first_pipe.made = reinterpret_cast<node*>(GDS_create_pipe(supporting->spine, inner, '+', DS_temporary));
    second_pipe.made = reinterpret_cast<node*>(GDS_create_pipe(supporting->spine, outer, '+', DS_temporary));
    if (first_pipe.made == nullptr || second_pipe.made == nullptr) return false;
    route_scope first, second;
    if (ICS__general_faults().fail_tube_approximation ||
        PWL_approximate_pipe(&first.pipe, first_pipe.made, &b) != 1 ||
        PWL_approximate_pipe(&second.pipe, second_pipe.made, &b) != 1)
        return false;
    // The curve's polyline is met with each tube in turn; the candidates go
    // through the polyline road on their stretches of the curve.
    const int before = ICS__count_results(c);
    const double running = c->distance;
    if (!run_route(c, &first, first_pipe.made, u, v, caller_distance)) return false;
    if (c->writer.code == ICS_coincidence || c->writer.code == ICS_failure) return true;
    const double after_first = c->distance;
    c->distance = running;
    if (!run_route(c, &second, second_pipe.made, u, v, caller_distance)) {
        ICS__truncate_results(c, before);
        return false;
    }
    c->distance = std::max(c->distance, after_first);
    // Where the curve meets both tubes about one point the two runs may find
    // the same hit: the list is ordered along the piece and merged.
    if (c->writer.code == ICS_intersections) ICS__process_results(&c->writer, &c->start, &c->end, c->surface);
    return true;
}
