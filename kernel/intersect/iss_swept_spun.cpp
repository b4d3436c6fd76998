// The first step of the special step: the two surfaces seen as extrusions,
// planes and surfaces with a symmetry element. Parallel extrusions meet in
// lines, coaxial revolutions in circles, planar surfaces through their
// planes; surfaces touching along a whole curve (a swept surface against a
// revolution along its profile, two revolutions in their common meridian
// plane) have that curve found directly and handed on with its
// terminators, since marching cannot follow a curve of tangency.
//
// The verdict goes into the outcome record (its kind): 0 nothing special,
// 1 solved (the solver's code kept), 2 phase 2 seeds from facet
// approximations, 5 a tangent curve handed on (special-done set).
//
// Invariants: the shapes of both surfaces are filled before any choice;
// temporary planes and profiles are deleted unless a kept result refers to
// them.
#include "kernel/base/err.h"
#include "kernel/construct/cns.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/ics.h"
#include "kernel/intersect/iss.h"
#include "kernel/maths/mat.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_SWEPT_SPUN";

int type_of(node* n) { return n == nullptr ? -1 : DS_node_type(n); }

vector unit(vector v)
{
    const double length = std::sqrt(dot(v, v));
    return length > 0.0 ? (1.0 / length) * v : v;
}

node* base_of(node* surface)
{
    for (int depth = 0; depth < 8 && type_of(surface) == OFFSET_SURF_nt; ++depth)
        surface = reinterpret_cast<OFFSET_SURF_s*>(surface)->surface;
    return surface;
}

double squared(vector v) { return dot(v, v); }

// Directions within the angular precision of each other (either way).
bool parallel(vector a, vector b)
{
    a = ISS__snapped(a);
    b = ISS__snapped(b);
    return squared(cross(a, b)) <= squared(a) * squared(b) * RES_angular_squared();
}

bool planar_or_point(const ISS1_surface_shape& s) { return s.planar || s.point_symmetric; }
bool symmetric_or_planar(const ISS1_surface_shape& s) { return s.symmetric || s.planar; }
bool has_axis(const ISS1_surface_shape& s) { return s.symmetric && !s.planar && !s.point_symmetric; }

// Whether the point lies on the axis within `RES_linear`.
bool point_on_axis(vector point, vector axis_point, vector axis_direction)
{
    const vector foot = MAT_line_foot_of_point(axis_point, point, unit(axis_direction));
    return ISS__points_coincide(point, foot, RES_linear());
}

bool axes_coincide(const ISS1_surface_shape& a, const ISS1_surface_shape& b)
{
    if (a.point_symmetric && has_axis(b)) return point_on_axis(a.symmetry_point, b.symmetry_point, b.symmetry_direction);
    if (b.point_symmetric && has_axis(a)) return point_on_axis(b.symmetry_point, a.symmetry_point, a.symmetry_direction);
    if (a.planar && has_axis(b)) return parallel(a.symmetry_direction, b.symmetry_direction);
    if (b.planar && has_axis(a)) return parallel(b.symmetry_direction, a.symmetry_direction);
    if (!has_axis(a) || !has_axis(b)) return false;
    return parallel(a.symmetry_direction, b.symmetry_direction) &&
           point_on_axis(a.symmetry_point, b.symmetry_point, b.symmetry_direction) &&
           point_on_axis(b.symmetry_point, a.symmetry_point, a.symmetry_direction);
}

bool extrusions_compatible(const ISS1_surface_shape& a, const ISS1_surface_shape& b)
{
    const double p2 = RES_angular_squared();
    bool any_planar = false;
    for (const ISS1_surface_shape* planar : {&a, &b}) {
        if (!planar->planar) continue;
        any_planar = true;
        const ISS1_surface_shape& other = planar == &a ? b : a;
        const vector n = ISS__snapped(planar->symmetry_direction);
        const vector d = ISS__snapped(other.direction);
        const double along = dot(n, d);
        if (along * along <= squared(n) * squared(d) * p2) return true;
    }
    if (any_planar) return false;
    const vector da = ISS__snapped(a.direction);
    const vector db = ISS__snapped(b.direction);
    return squared(cross(da, db)) <= squared(da) * squared(db) * p2;
}

// A unit vector at right angles to the unit d.
vector perpendicular_to(vector d)
{
    const vector helper = std::fabs(d.x) < 0.9 ? vector{1, 0, 0} : vector{0, 1, 0};
    return unit(cross(d, helper));
}

// A swept surface's profile is usable only when its sweep is at right
// angles to it, a spun surface's only when its x axis is set.
bool profile_usable(node* surface)
{
    node* base = base_of(surface);
    switch (type_of(base)) {
    case SWEPT_SURF_nt: return CNS_sweep_normal_to_profile(reinterpret_cast<SWEPT_SURF_s*>(base));
    case SPUN_SURF_nt: return CNS_spun_has_x_axis(reinterpret_cast<SPUN_SURF_s*>(base));
    default: return true;
    }
}

void warn_profile(node* swept)
{
    ERR_report(module_name, file_label, "is_swept_spun_tangent", ERR_warning, 0,
               "Failed to extract profile of swept surface: $=node", swept);
}

// Whether the swept surface X lies against the symmetric surface Y along
// one of its profiles: `*tangent` the profile (a temporary curve) when so.
bool is_swept_spun_tangent(node** tangent, node* x, const ISS1_surface_shape& sx, node* y,
                           const ISS1_surface_shape& sy)
{
    *tangent = nullptr;
    const vector d = unit(sx.direction);
    if (!sy.point_symmetric) {
        // (A centre was given an axis at right angles to d by the caller.)
        const vector a = ISS__snapped(sy.symmetry_direction);
        const double along = dot(ISS__snapped(d), a);
        if (along * along > RES_angular_squared()) return false;
    }
    if (sx.linearity_kind < 0 || sx.linearity_kind > 2) {
        ERR_report(module_name, file_label, "is_swept_spun_tangent", ERR_mild_internal, 0,
                   "Strange! Swept surface without a direction.");
        warn_profile(x);
        return false;
    }
    svec any{};
    if (QSU_any_svec(&any, x) != 0) {
        warn_profile(x);
        return false;
    }
    svec at{x, MAT_line_foot_of_point(any.pvec, sy.symmetry_point, d), NULL_DOUBLE, NULL_DOUBLE};
    if (QSU_parameterise_svec(&at) != 0) {
        warn_profile(x);
        return false;
    }
    const bool constant_u = sx.linearity_kind != 1;
    node* profile = nullptr;
    if (QCS_parameter_curve_unb(&profile, x, constant_u ? 0 : 1, constant_u ? at.u : at.v, false, false,
                                DS_temporary) != 0 ||
        profile == nullptr) {
        warn_profile(x);
        return false;
    }
    unsigned char partial = 0;
    const int on = COI_curve_surface(&partial, profile, y, false);
    if (on == 0 || on == 1) {
        *tangent = profile;
        return true;
    }
    if (on == 2) {
        cvec start{}, end{};
        CNS_bound_whole_curve(&start, &end, profile);
        bool coincident = false;
        {
            DS_temp_scope hits;
            ICS_results first{};
            coincident = ICS_intersect(&first, &start, &end, y, null_box, 0, 0, nullptr, nullptr, 0, nullptr) ==
                         ICS_coincidence;
        }
        if (coincident) {
            *tangent = profile;
            return true;
        }
    }
    DS_free(profile);
    return false;
}

// Svecs on both surfaces and a side code for each point of the tangent
// curve: `sings` singular points of the surfaces (their side codes given),
// then the tangent singular points (side 0).
struct point_set {
    int count = 0;
    cvec** cvecs = nullptr;
    svec** on_1 = nullptr;
    svec** on_2 = nullptr;
    int* sides = nullptr;
};

point_set make_point_set(int room)
{
    point_set p;
    const int n = room > 0 ? room : 1;
    p.cvecs = static_cast<cvec**>(DS_alloc(int(sizeof(cvec*)) * n, 2, nullptr));
    p.on_1 = static_cast<svec**>(DS_alloc(int(sizeof(svec*)) * n, 2, nullptr));
    p.on_2 = static_cast<svec**>(DS_alloc(int(sizeof(svec*)) * n, 2, nullptr));
    p.sides = static_cast<int*>(DS_alloc(int(sizeof(int)) * n, 2, nullptr));
    return p;
}

void add_point(point_set* p, node* curve, vector point, node* surface_1, node* surface_2, int side)
{
    cvec* c = QCU_new_cvec(curve, point, NULL_DOUBLE);
    QCU_parameterise_cvec(c, 0);
    p->cvecs[p->count] = c;
    p->on_1[p->count] = QCU_new_svec(surface_1, point, NULL_DOUBLE, NULL_DOUBLE);
    p->on_2[p->count] = QCU_new_svec(surface_2, point, NULL_DOUBLE, NULL_DOUBLE);
    p->sides[p->count] = side;
    ++p->count;
}

// The singular points of `surface` lying on `other`.
int singular_points_on(vector** out, node* surface, node* other)
{
    int count = 0;
    svec** sings = QSU_singularities(&count, surface);
    *out = nullptr;
    if (sings == nullptr || count <= 0) return 0;
    auto* points = static_cast<vector*>(DS_alloc(int(sizeof(vector)) * count, 2, nullptr));
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        svec there{};
        if (COI_pvec_surface(&there, sings[i]->pvec, other)) points[kept++] = sings[i]->pvec;
    }
    *out = points;
    return kept;
}

double distance_to_axis(vector p, vector axis_point, vector axis_direction)
{
    const vector foot = MAT_line_foot_of_point(axis_point, p, unit(axis_direction));
    return std::sqrt(squared(p - foot));
}

// The tangent profile C of swept X against symmetric Y: its tangent
// singular points and Y's singular points on X become terminator points,
// the branches of the tangent singular points known terminators, and C a
// result curve of the lists.
void swept_spun_tangent_curve(ISS_lists* lists, ISS_given_data* given_data, ISS_stack* stack, node* c, node* x,
                              const ISS1_surface_shape& sx, node* y, const ISS1_surface_shape& sy, node* surface_1,
                              node* surface_2)
{
    cvec start{}, end{};
    CNS_bound_whole_curve(&start, &end, c);
    int g = 0;
    cvec** tangent_sings = ISS_get_tangent_sings(&g, &start, &end, surface_1, surface_2);
    vector* sings = nullptr;
    const int k = singular_points_on(&sings, y, x);
    if (k + g > 0) {
        point_set points = make_point_set(k + g);
        const int y_side = y == surface_1 ? 1 : 2;
        for (int i = 0; i < k; ++i) add_point(&points, c, sings[i], surface_1, surface_2, y_side);
        for (int i = 0; i < g; ++i) add_point(&points, c, tangent_sings[i]->pvec, surface_1, surface_2, 0);
        ISS_attach_extra(1, points.count, points.cvecs, c);
        ISS__append_pairs(&lists->terminator_points,
                          ISS_make_svec_pair_list(stack, points.count, points.on_1, points.on_2, points.sides));
        if (g > 0) {
            double reach = 0.0;
            for (int i = 0; i < g; ++i)
                reach = std::fmax(reach,
                                  distance_to_axis(tangent_sings[i]->pvec, sy.symmetry_point, sy.symmetry_direction));
            ISS__tangent_hvecs(&given_data->known_terminators, unit(sx.direction), NULL_DOUBLE, reach,
                               points.on_1 + k, points.on_2 + k, g, 2);
        }
    }
    given_data->kind = 3;
    ISS_attach_given_data(stack, given_data->flag, given_data->kind, given_data->known_terminators);
    ISS_append_results(lists, c);
}

// The plane holding the axes (or normal) of both shapes; null when there is
// none.
PLANE_s* common_meridian_plane(const ISS1_surface_shape& s1, const ISS1_surface_shape& s2)
{
    if (s1.planar || s2.planar) {
        const vector n = unit(cross(s1.symmetry_direction, s2.symmetry_direction));
        if (squared(n) <= 0.0) return nullptr;
        const vector through = s1.planar ? s2.symmetry_point : s1.symmetry_point;
        return GDS_create_plane(through, n, DS_temporary, null_vector);
    }
    if (s1.point_symmetric || s2.point_symmetric) {
        const ISS1_surface_shape& centre = s1.point_symmetric ? s1 : s2;
        const ISS1_surface_shape& axis = s1.point_symmetric ? s2 : s1;
        if (!has_axis(axis)) return nullptr;
        const vector n = unit(cross(axis.symmetry_direction, centre.symmetry_point - axis.symmetry_point));
        if (squared(n) <= 0.0) return nullptr;
        return GDS_create_plane(centre.symmetry_point, n, DS_temporary, null_vector);
    }
    const vector a1 = unit(s1.symmetry_direction), a2 = unit(s2.symmetry_direction);
    const vector p1 = s1.symmetry_point, p2 = s2.symmetry_point;
    vector n = cross(a1, a2);
    if (squared(n) <= RES_angular_squared()) {
        // Parallel axes: their plane holds the line between the axis points.
        n = cross(a1, p2 - p1);
        if (squared(n) <= 0.0) return nullptr;
    } else {
        const double triple = dot(unit(n), p2 - p1);
        if (std::fabs(triple) > RES_angular() * std::fmax(1.0, std::sqrt(squared(p2 - p1))) &&
            std::fabs(triple) > RES_linear())
            return nullptr;
    }
    return GDS_create_plane(p1, unit(n), DS_temporary, null_vector);
}

bool analytic_node(node* n)
{
    const int t = type_of(n);
    return t == PLANE_nt || t == CYLINDER_nt || t == CONE_nt || t == SPHERE_nt || t == TORUS_nt;
}

// Two symmetric (or planar) surfaces touching along a curve of their common
// meridian plane: the piece (start and end cvec, on a kept curve).
bool is_spun_spun_tangent(cvec* piece, node* surface_1, const ISS1_surface_shape& s1, node* surface_2,
                          const ISS1_surface_shape& s2)
{
    // The plane's own intersection may come back here (a plane against a
    // surface of revolution has a meridian plane of its own): one level of
    // the search at a time, so that it cannot recurse without end.
    static thread_local int depth = 0;
    if (depth > 0) return false;
    struct depth_scope {
        depth_scope() { ++depth; }
        ~depth_scope() { --depth; }
    } in_search;
    PLANE_s* plane = common_meridian_plane(s1, s2);
    if (plane == nullptr) return false;
    node* p = ISS__node(plane);
    node* cut = analytic_node(surface_2) ? surface_2 : surface_1;
    node* against = cut == surface_2 ? surface_1 : surface_2;
    ISS_segment pieces{};
    ISS_svec_pair* isolated = nullptr;
    ISS_svec_pair* terminators = nullptr;
    const int code = ISS_intersect(&pieces, &isolated, &terminators, p, cut, null_box, DS_temporary, nullptr, nullptr);
    const ISS_segment* chosen = nullptr;
    if (code == ISS_code_curves || code == ISS_code_curves_points) {
        int tested = 0;
        for (const ISS_segment* s = &pieces; s != nullptr && s->start != nullptr && tested < 2; s = s->next, ++tested) {
            if (COI_cvecs_surface_apprx(s->start, s->end, against)) {
                chosen = s;
                break;
            }
        }
    } else if (code == ISS_code_failure) {
        ERR_report(module_name, file_label, "is_spun_spun_tangent", ERR_mild_internal, 0,
                   "Internal call to ISS failed - probably not the End of the World.");
    }
    node* kept = chosen != nullptr ? chosen->start->curve : nullptr;
    // Every other result curve goes; a kept intersection curve keeps the
    // plane it refers to.
    int guard = 0;
    for (const ISS_segment* s = &pieces; s != nullptr && s->start != nullptr && guard < 1000; s = s->next, ++guard) {
        node* curve = s->start->curve;
        if (curve == nullptr || curve == kept) continue;
        bool seen = false;
        for (const ISS_segment* e = &pieces; e != s; e = e->next)
            if (e->start->curve == curve) seen = true;
        if (!seen && DS_find_ephemeral(curve, ISS_extra_eph_class) == nullptr) DS_free(curve);
    }
    if (kept == nullptr) {
        DS_free(plane);
        return false;
    }
    piece[0] = *chosen->start;
    piece[1] = *chosen->end;
    if (type_of(kept) != INTERSECTION_nt) DS_free(plane);
    return true;
}

// The singular points of surface 1 on surface 2 (kind 1), then those of
// surface 2 on surface 1 (kind 2; one within `RES_linear` of a kept point
// makes that one kind 3). Arrays in work memory.
int collect_sings_on_other(vector** points, int** kinds, node* surface_1, node* surface_2)
{
    vector* on_2 = nullptr;
    vector* on_1 = nullptr;
    const int n_1 = singular_points_on(&on_2, surface_1, surface_2);
    const int n_2 = singular_points_on(&on_1, surface_2, surface_1);
    const int room = n_1 + n_2 > 0 ? n_1 + n_2 : 1;
    *points = static_cast<vector*>(DS_alloc(int(sizeof(vector)) * room, 2, nullptr));
    *kinds = static_cast<int*>(DS_alloc(int(sizeof(int)) * room, 2, nullptr));
    int k = 0;
    for (int i = 0; i < n_1; ++i) {
        (*points)[k] = on_2[i];
        (*kinds)[k++] = 1;
    }
    for (int j = 0; j < n_2; ++j) {
        bool merged = false;
        for (int i = 0; i < k && !merged; ++i)
            if ((*kinds)[i] == 1 && ISS__points_coincide((*points)[i], on_1[j], RES_linear())) {
                (*kinds)[i] = 3;
                merged = true;
            }
        if (!merged) {
            (*points)[k] = on_1[j];
            (*kinds)[k++] = 2;
        }
    }
    return k;
}

// The tangent piece between two symmetric surfaces: true when its pieces
// went to the results (a whole request).
bool spun_spun_tangent_curve(ISS_results* results, ISS_lists* lists, ISS_given_data* given_data, ISS_stack* stack,
                             cvec* piece, node* surface_1, const ISS1_surface_shape& s1, node* surface_2,
                             const ISS1_surface_shape& s2)
{
    node* curve = piece[0].curve;
    int g = 0;
    cvec** tangent_sings = ISS_get_tangent_sings(&g, &piece[0], &piece[1], surface_1, surface_2);
    vector* sing_points = nullptr;
    int* kinds = nullptr;
    const int k = collect_sings_on_other(&sing_points, &kinds, surface_1, surface_2);

    point_set points = make_point_set(k + g);
    for (int i = 0; i < k; ++i) add_point(&points, curve, sing_points[i], surface_1, surface_2, kinds[i]);
    for (int i = 0; i < g; ++i) add_point(&points, curve, tangent_sings[i]->pvec, surface_1, surface_2, 0);
    ISS_attach_extra(1, points.count, points.cvecs, curve);

    if (k + g > 0) {
        ISS__append_pairs(&lists->terminator_points,
                          ISS_make_svec_pair_list(stack, points.count, points.on_1, points.on_2, points.sides));
        given_data->kind = 3;
        if (g > 0) {
            const vector a1 = unit(s1.symmetry_direction), a2 = unit(s2.symmetry_direction);
            vector n = cross(a1, a2);
            if (squared(n) <= RES_angular_squared()) n = cross(a1, s1.symmetry_point - s2.symmetry_point);
            double reach = 0.0;
            for (int i = 0; i < g; ++i) {
                const vector p = tangent_sings[i]->pvec;
                if (has_axis(s1)) reach = std::fmax(reach, distance_to_axis(p, s1.symmetry_point, a1));
                if (has_axis(s2)) reach = std::fmax(reach, distance_to_axis(p, s2.symmetry_point, a2));
            }
            ISS__tangent_hvecs(&given_data->known_terminators, unit(n), NULL_DOUBLE, reach, points.on_1 + k,
                               points.on_2 + k, g, 2);
        }
        ISS_attach_given_data(stack, given_data->flag, given_data->kind, given_data->known_terminators);
    }
    if (stack->top->caller != ISS_caller_whole) {
        ISS_append_results(lists, curve);
        return false;
    }
    auto* extra = static_cast<ISS_extra*>(DS_find_ephemeral(curve, ISS_extra_eph_class));
    cvec* start = QCU_new_cvec(curve, piece[0].pvec, piece[0].t);
    cvec* end = QCU_new_cvec(curve, piece[1].pvec, piece[1].t);
    const bool closed = ISS__points_coincide(start->pvec, end->pvec, RES_linear());
    if (extra != nullptr && extra->count > 0)
        ISS_split_curve_segment(&results->first, start, end, extra, surface_1, surface_2, nullptr, closed, 0, 0);
    else
        ISS_add_curve_segment(&results->first, start, end, 1, 0, 0, nullptr);
    return true;
}

}  // namespace

void ISS1_fill_surface_shape(ISS1_surface_shape* shape, node* surface)
{
    *shape = ISS1_surface_shape{};
    vector first{}, second{};
    int linearity = 3;
    const int plane_answer = QSU_plane_of_surface(&first, &second, &linearity, surface);
    shape->linear = plane_answer != 2;
    shape->planar = plane_answer == 1;
    shape->linearity_kind = linearity;
    shape->direction = plane_answer != 2 ? first : null_vector;
    shape->second_direction = shape->planar ? second : null_vector;

    vector point{}, direction{};
    int around = 3;
    const int symmetry = QCS_surface_symmetry(&point, &direction, &around, surface);
    shape->symmetric = symmetry != 2;
    shape->point_symmetric = symmetry == 1 && !shape->planar;
    shape->symmetry_kind = around;
    shape->symmetry_point = symmetry != 2 ? point : null_vector;
    shape->symmetry_direction = symmetry != 2 ? direction : null_vector;
    shape->blended_edge = type_of(surface) == BLENDED_EDGE_nt;
    shape->plane_node = type_of(surface) == PLANE_nt;
    if (shape->planar) {
        shape->symmetry_direction = unit(cross(first, second));
        shape->symmetry_point = null_vector;
    }
    if (shape->point_symmetric) shape->symmetry_direction = null_vector;
}

bool ISS1__seek_swept_spun(ISS_results* results, ISS_lists* lists, ISS_given_data* given_data,
                           ISS_special_outcome* outcome, ISS_stack* stack, node* surface_1, node* surface_2, box b,
                           int storage)
{
    outcome->code_only = 0;
    outcome->special_done = 0;
    ISS1_surface_shape& s1 = outcome->surface[0].shape;
    ISS1_surface_shape& s2 = outcome->surface[1].shape;
    ISS1_fill_surface_shape(&s1, surface_1);
    ISS1_fill_surface_shape(&s2, surface_2);
    const int t1 = type_of(surface_1), t2 = type_of(surface_2);

    auto settle = [&](int kind) {
        outcome->kind = kind;
        return kind == ISS1_outcome_solved;
    };
    auto solved_unless_failed = [&](int code, int on_failure) {
        outcome->code = code;
        return settle(code == ISS_code_failure ? on_failure : ISS1_outcome_solved);
    };

    if ((t1 == SPUN_SURF_nt && t2 == SILH_SURF_nt) || (t1 == SILH_SURF_nt && t2 == SPUN_SURF_nt)) {
        const auto* silhouette = reinterpret_cast<SILH_SURF_s*>(t1 == SILH_SURF_nt ? surface_1 : surface_2);
        return settle(silhouette->from_infinity ? ISS1_outcome_seed_pwl : ISS1_outcome_none);
    }
    auto describable = [](const ISS1_surface_shape& s) { return s.linear || s.symmetric || s.blended_edge; };
    if (!describable(s1) || !describable(s2)) return settle(ISS1_outcome_none);

    if (s1.planar && s2.planar && !(s1.plane_node && s2.plane_node))
        return solved_unless_failed(ISS1__planar_pair(results, lists, outcome, stack, surface_1, surface_2, b),
                                    ISS1_outcome_none);
    if ((s1.planar && !s1.plane_node && t2 == SPHERE_nt) || (s2.planar && !s2.plane_node && t1 == SPHERE_nt))
        return solved_unless_failed(
            ISS1__plane_sphere(results, lists, outcome, stack, surface_1, surface_2, b, storage), ISS1_outcome_none);
    if (planar_or_point(s1) && planar_or_point(s2)) return settle(ISS1_outcome_none);
    if ((s1.linear && t2 == CONE_nt) || (s2.linear && t1 == CONE_nt)) return settle(ISS1_outcome_none);

    if (s1.linear && s2.linear && !s1.planar && !s2.planar) {
        const vector d1 = ISS__snapped(s1.direction), d2 = ISS__snapped(s2.direction);
        if (std::fabs(1.0 - dot(d1, d2)) <= RES_linear() &&
            squared(cross(d1, d2)) > squared(d1) * squared(d2) * RES_angular_squared())
            return settle(ISS1_outcome_none);
    }
    if (s1.linear && s2.linear) {
        if (!extrusions_compatible(s1, s2)) return settle(ISS1_outcome_seed_pwl);
        return solved_unless_failed(ISS1__parallel_extrusions(results, lists, outcome, stack, surface_1, surface_2,
                                                              RES_size_box(), storage),
                                    ISS1_outcome_seed_pwl);
    }
    if (symmetric_or_planar(s1) && symmetric_or_planar(s2)) {
        if (axes_coincide(s1, s2))
            return solved_unless_failed(ISS1__coaxial_revolutions(results, lists, outcome, stack, surface_1,
                                                                  surface_2, RES_size_box(), storage),
                                        ISS1_outcome_seed_pwl);
        cvec piece[2]{};
        if (profile_usable(surface_1) && profile_usable(surface_2) &&
            is_spun_spun_tangent(piece, surface_1, s1, surface_2, s2)) {
            if (spun_spun_tangent_curve(results, lists, given_data, stack, piece, surface_1, s1, surface_2, s2))
                outcome->code_only = 1;
            outcome->special_done = 1;
            return settle(ISS1_outcome_tangent);
        }
    }
    for (int swept_index = 1; swept_index >= 0; --swept_index) {
        const ISS1_surface_shape& sx = swept_index == 1 ? s2 : s1;
        ISS1_surface_shape sy = swept_index == 1 ? s1 : s2;
        node* x = swept_index == 1 ? surface_2 : surface_1;
        node* y = swept_index == 1 ? surface_1 : surface_2;
        if (!sy.symmetric || !sx.linear || !profile_usable(x) || !profile_usable(y)) continue;
        // A centre stands for any axis through it at right angles to the
        // extrusion.
        if (sy.point_symmetric) sy.symmetry_direction = perpendicular_to(unit(sx.direction));
        node* tangent = nullptr;
        if (!is_swept_spun_tangent(&tangent, x, sx, y, sy)) continue;
        swept_spun_tangent_curve(lists, given_data, stack, tangent, x, sx, y, sy, surface_1, surface_2);
        outcome->special_done = 1;
        return settle(ISS1_outcome_tangent);
    }
    return settle(ISS1_outcome_seed_pwl);
}
