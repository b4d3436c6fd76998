// Singular points of the two surfaces of a request: a cone apex, a pole of
// a spun surface, the apex of a self-intersecting torus, a degenerate edge
// of a parametric surface. Where such a point lies on the other surface,
// marching can neither start nor pass there: the point is either isolated
// or a terminator from which several branches leave. Each point common to
// both surfaces is classified on both, its branch hvecs are found by the
// method fitting the pair of classes, and it is filed as an isolated point
// or as a terminator point with its terminator.
//
// Invariants: a terminator handed on holds the branch hvecs of every
// analysis that answered 1 (a non-manifold point included); a point of
// surface 2 that matched a point of surface 1 is analysed once; records
// taken for analyses that made no terminator are freed before return.
#include "kernel/base/err.h"
#include "kernel/geometry/qcs.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"

#include <cmath>

namespace {
constexpr const char* module_name = "ISS";
constexpr const char* file_label = "ISS_SINGS";

// Classes of a singular svec.
constexpr int sing_none = 0;
constexpr int sing_cone = 1;
constexpr int sing_parametric = 2;
constexpr int sing_non_manifold = 4;

// Analysis codes of one point.
constexpr int analysed_isolated = 0;
constexpr int analysed_terminator = 1;
constexpr int analysed_failed = 2;

// Terminator records taken before the first analysis.
constexpr int records_up_front = 8;

int type_of(const node* n) { return n == nullptr ? -1 : DS_node_type(const_cast<node*>(n)); }

void warn(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_warning, 0, message);
}

// The local cone of a surface at a cone-like point.
struct cusp {
    vector axis;
    double sine;
    double cosine;
};

double sign_of(double x) { return x > 0.0 ? 1.0 : -1.0; }

// The cusp of a spun surface whose profile tangent at the pole is t about
// the axis a; `at_end` reverses the opening direction.
cusp spun_cusp(vector t, vector a, bool at_end)
{
    double s = sign_of(dot(t, a));
    if (at_end) s = -s;
    const vector c = cross(t, a);
    return {s * a, std::sqrt(dot(c, c)), std::fabs(dot(t, a))};
}

// The unit tangent of the profile at the cvec.
bool profile_tangent(vector* t, cvec* at)
{
    if (QCU_tangent(t, at) != 0) return false;
    const double length = std::sqrt(dot(*t, *t));
    if (length <= 0.0) return false;
    *t = (1.0 / length) * *t;
    return true;
}

// The unit profile tangent of the spun surface at its profile parameter.
bool profile_tangent_at(vector* t, node* profile, double parameter)
{
    cvec at{};
    if (QCU_cvec_at_parm(&at, nullptr, 0, parameter, profile) > 2) return false;
    return profile_tangent(t, &at);
}

bool same_parameter(double a, double b)
{
    return a != NULL_DOUBLE && b != NULL_DOUBLE && std::fabs(a - b) <= RES_angular();
}

// The cusp of the spun surface `spun` at the point of `at` (parameters
// completed on a copy): its pole at the profile's start or end.
bool spun_point_cusp(cusp* out, const svec* at, SPUN_SURF_s* spun, double start, double end)
{
    svec s = *at;
    if (QSU_parameterise_svec(&s) == 2) return false;
    bool at_end = false;
    if (same_parameter(s.u, start)) {
        at_end = false;
    } else if (same_parameter(s.u, end)) {
        at_end = true;
    } else {
        return false;
    }
    // The profile tangent where the profile meets the axis.
    svec on_spun{};
    if (QSU_svec_at_parms(&on_spun, nullptr, 0, 0, s.u, 0.0, ISS__node(spun), false, false) != 0) return false;
    cvec on_profile{};
    if (QCS_cvec_from_svec(&on_profile, spun->profile, &on_spun) != 0) return false;
    vector t{};
    if (!profile_tangent(&t, &on_profile)) return false;
    *out = spun_cusp(t, spun->axis, at_end);
    return true;
}

// The cusp (class 1) or the two cusps (class 4) of the svec's surface at
// the svec. Torus, offset and spun surfaces of another class warn "invalid
// class"; other kinds and failed steps answer false quietly.
bool get_cusp(cusp* cusps, svec* s, int kind)
{
    node* surface = s->surface;
    switch (type_of(surface)) {
    case CONE_nt: {
        const auto* cone = reinterpret_cast<CONE_s*>(surface);
        cusps[0] = {cone->axis, cone->sin_half_angle, cone->cos_half_angle};
        return true;
    }
    case TORUS_nt: {
        const auto* torus = reinterpret_cast<TORUS_s*>(surface);
        const double major = torus->major_radius;
        const double minor = torus->minor_radius;
        if (kind == sing_cone) {
            vector axis = s->pvec - torus->centre;
            const double length = std::sqrt(dot(axis, axis));
            if (length <= 0.0 || minor == 0.0) return false;
            axis = (1.0 / length) * axis;
            if (minor < 0.0) axis = -axis;
            const double sq = minor * minor - major * major;
            cusps[0] = {axis, std::sqrt(sq > 0.0 ? sq : 0.0) / minor, std::fabs(major) / minor};
            return true;
        }
        if (kind == sing_non_manifold) {
            cusps[0] = {torus->axis, RES_angular(), 1.0};
            cusps[1] = {-torus->axis, RES_angular(), 1.0};
            return true;
        }
        break;
    }
    case OFFSET_SURF_nt: {
        auto* offset = reinterpret_cast<OFFSET_SURF_s*>(surface);
        if (type_of(offset->surface) != SPUN_SURF_nt) return false;
        if (kind != sing_cone) break;
        auto* spun = reinterpret_cast<SPUN_SURF_s*>(offset->surface);
        return spun_point_cusp(cusps, s, spun, QSU_offset_spun_start_parm(surface),
                               QSU_offset_spun_end_parm(surface));
    }
    case SPUN_SURF_nt: {
        auto* spun = reinterpret_cast<SPUN_SURF_s*>(surface);
        if (kind == sing_cone) return spun_point_cusp(cusps, s, spun, spun->start_param, spun->end_param);
        if (kind == sing_non_manifold) {
            if (spun->start_param == NULL_DOUBLE || spun->end_param == NULL_DOUBLE) return false;
            vector t1{}, t2{};
            if (!profile_tangent_at(&t1, spun->profile, spun->start_param) ||
                !profile_tangent_at(&t2, spun->profile, spun->end_param))
                return false;
            cusps[0] = spun_cusp(t1, spun->axis, false);
            cusps[1] = spun_cusp(t2, spun->axis, true);
            return true;
        }
        break;
    }
    default:
        return false;
    }
    ERR_report(module_name, file_label, "get_cusp", ERR_warning, 0, "invalid class $d", kind);
    return false;
}

// The unit normal of the svec's surface; false when it cannot be had.
bool unit_normal(vector* n, svec* s)
{
    if (QSU_normal(n, s, false) > 1) return false;
    const double length = std::sqrt(dot(*n, *n));
    if (length <= 0.0) return false;
    *n = (1.0 / length) * *n;
    return true;
}

void clear(ISS_terminator* t) { *t = ISS_terminator{}; }

// A at a cone-like point, B a regular point of the other surface.
int sing_ord(ISS_terminator* terminator, svec* a, svec* b)
{
    cusp c{};
    vector n{};
    if (!get_cusp(&c, a, sing_cone) || !unit_normal(&n, b)) {
        warn("sing_ord", "Cannot find surf2 normal. Singularity cannot be classified");
        return analysed_failed;
    }
    return ISS_apex_branch_hvecs(terminator, a, b, c.cosine, c.sine, c.axis, n);
}

// Two local cones at one point.
int cusp_pair_hvecs(ISS_terminator* terminator, svec* a, svec* b, const cusp& ca, const cusp& cb)
{
    double cosines[2] = {ca.cosine, cb.cosine};
    double sines[2] = {ca.sine, cb.sine};
    return ISS__cone_point_hvecs(terminator, a, b, cosines, sines, ca.axis, cb.axis);
}

// Both points cone-like.
int sing_sing(ISS_terminator* terminator, svec* a, svec* b)
{
    cusp ca{}, cb{};
    if (!get_cusp(&ca, a, sing_cone) || !get_cusp(&cb, b, sing_cone)) return analysed_failed;
    return cusp_pair_hvecs(terminator, a, b, ca, cb);
}

// A cone-like, B non-manifold (two cusps). A torus tries both cusps and
// keeps the branches of each that answers 1; a spun surface tries its first
// cusp only, whose branches the terminator then holds.
int sing_non_man(ISS_terminator* terminator, svec* a, svec* b)
{
    cusp ca{};
    cusp cb[2]{};
    if (!get_cusp(&ca, a, sing_cone) || !get_cusp(cb, b, sing_non_manifold)) return analysed_failed;
    ISS_terminator first{}, second{};
    const int r1 = cusp_pair_hvecs(&first, a, b, ca, cb[0]);
    if (r1 == analysed_failed) return analysed_failed;
    int r2 = analysed_isolated;
    if (type_of(b->surface) == TORUS_nt) r2 = cusp_pair_hvecs(&second, a, b, ca, cb[1]);
    const bool found_1 = r1 == analysed_terminator;
    const bool found_2 = r2 == analysed_terminator;
    if (!found_1 && !found_2) return analysed_isolated;
    if (found_1 && found_2) warn("sing_non_man", "Possibly inconsistent data");
    ISS_terminator* with = found_1 ? &first : &second;
    ISS_terminator* other = found_1 ? &second : &first;
    if (!(found_1 && found_2)) {
        // The merge takes the svecs of its first terminator and appends the
        // other's branches: an unanswered one adds none.
        other->branch_count = 0;
        other->branches = nullptr;
    }
    ISS_merge_terminator_hvecs(terminator, with, other);
    return analysed_terminator;
}

// The curvature of a non-manifold surface at its point: a torus's tube, a
// spun surface's profile.
bool non_man_curvature(double* curvature, svec* s)
{
    switch (type_of(s->surface)) {
    case TORUS_nt: {
        const double minor = reinterpret_cast<TORUS_s*>(s->surface)->minor_radius;
        if (minor == 0.0) return false;
        *curvature = 1.0 / minor;
        return true;
    }
    case SPUN_SURF_nt: {
        auto* spun = reinterpret_cast<SPUN_SURF_s*>(s->surface);
        cvec at{};
        if (QCS_cvec_from_svec(&at, spun->profile, s) != 0) return false;
        vector k{};
        if (QCU_curvature(&k, &at) != 0) return false;
        *curvature = std::sqrt(dot(k, k));
        return true;
    }
    default:
        return false;
    }
}

// A at a non-manifold point, B regular: branches leave only when B's
// tangent plane holds the axis and B does not bend away more sharply than
// the non-manifold surface.
int non_man_ord(ISS_terminator* terminator, svec* a, svec* b)
{
    vector n{};
    if (!unit_normal(&n, b)) {
        warn("non_man_ord", "Cannot find surf2 normal. Singularity cannot be classified");
        return analysed_failed;
    }
    cusp c[2]{};
    if (!get_cusp(c, a, sing_non_manifold)) return analysed_failed;
    const vector axis = ISS__snapped(c[0].axis);
    n = ISS__snapped(n);
    const double along = dot(n, axis);
    if (along * along > RES_angular_squared() * dot(axis, axis) * dot(n, n)) return analysed_isolated;

    double c2 = 0.0;
    if (QSU_normal_curvature(&c2, b, axis) != 0) {
        warn("non_man_ord", "Cannot find other surface curvature, cannot determine behaviour of intersection");
        return analysed_failed;
    }
    double c1 = 0.0;
    if (!non_man_curvature(&c1, a)) {
        warn("non_man_ord", "Cannot find spun surface curvature, cannot determine behaviour of intersection");
        return analysed_failed;
    }
    const double k = RES_ten_size_inverse();
    if (c2 >= k) {
        if (c1 <= k) return analysed_isolated;
        if (1.0 / c1 - 1.0 / c2 > RES_linear()) return analysed_isolated;
    }
    ISS_terminator first{}, second{};
    const int r1 = ISS_apex_branch_hvecs(&first, a, b, c[0].cosine, c[0].sine, c[0].axis, n);
    const int r2 = ISS_apex_branch_hvecs(&second, a, b, c[1].cosine, c[1].sine, c[1].axis, n);
    if (r1 != analysed_terminator || r2 != analysed_terminator)
        ERR_report(module_name, file_label, "non_man_ord", ERR_severe, 0, "ISS__set_up_help_hvec did not work");
    ISS_merge_terminator_hvecs(terminator, &first, &second);
    return analysed_terminator;
}

int unexpected_class(int c)
{
    ERR_report(module_name, file_label, "ISS__process_sings", ERR_warning, 0,
               "Unexpected return from QSU_classify_sing, $d", c);
    return analysed_failed;
}

// On code 1 the terminator, made with the other surface's svec first, is
// put in the frame's order.
int swapped_on_success(int code, ISS_terminator* terminator)
{
    if (code == analysed_terminator) ISS_swap_terminator(terminator);
    return code;
}

// The terminator records of one call: eight taken before the first
// analysis, more when those are spent. An analysis that makes no terminator
// leaves its record for the next.
class terminator_supply {
public:
    terminator_supply()
    {
        for (ISS_terminator*& t : spare_) t = new_record();
    }
    ~terminator_supply()
    {
        for (int i = taken_; i < records_up_front; ++i) DS_free(spare_[i]);
        if (extra_ != nullptr) DS_free(extra_);
    }
    terminator_supply(const terminator_supply&) = delete;
    terminator_supply& operator=(const terminator_supply&) = delete;

    // The record the next analysis writes into, cleared.
    ISS_terminator* current()
    {
        ISS_terminator* t = taken_ < records_up_front ? spare_[taken_] : extra();
        clear(t);
        return t;
    }
    // The current record now holds a terminator: hand it on.
    void keep()
    {
        if (taken_ < records_up_front) {
            ++taken_;
        } else {
            extra_ = nullptr;
        }
    }

private:
    static ISS_terminator* new_record()
    {
        return static_cast<ISS_terminator*>(DS_alloc(int(sizeof(ISS_terminator)), 2, nullptr));
    }
    ISS_terminator* extra()
    {
        if (extra_ == nullptr) extra_ = new_record();
        return extra_;
    }

    ISS_terminator* spare_[records_up_front] = {};
    int taken_ = 0;
    ISS_terminator* extra_ = nullptr;
};

// The singular svecs of the surface, each a new svec of its own.
int singular_svecs(svec*** out, node* surface)
{
    int count = 0;
    svec* found = QSU_singularities_and_degeneracies(&count, surface);
    if (found == nullptr || count <= 0) {
        *out = nullptr;
        return 0;
    }
    DS_block_scope release(found);
    auto** list = static_cast<svec**>(DS_alloc(int(sizeof(svec*)) * count, 2, nullptr));
    for (int i = 0; i < count; ++i)
        list[i] = QCU_new_svec(surface, found[i].pvec, found[i].u, found[i].v);
    *out = list;
    return count;
}

}  // namespace

int ISS__process_sings(ISS_lists* lists, ISS_given_data* given_data, ISS_stack* stack, node* surface_1,
                       node* surface_2, box, int storage)
{
    terminator_supply supply;
    svec** sings_1 = nullptr;
    svec** sings_2 = nullptr;
    const int n_1 = singular_svecs(&sings_1, surface_1);
    DS_block_scope release_1(sings_1);
    const int n_2 = singular_svecs(&sings_2, surface_2);
    DS_block_scope release_2(sings_2);

    // One matched flag for every singular point of surface 2, and room for
    // every point that can be common to both surfaces.
    const int room = n_1 + n_2 > 0 ? n_1 + n_2 : 1;
    DS_scratch_array<unsigned char, 4> matched(n_2 > 0 ? n_2 : 1);
    for (int j = 0; j < n_2; ++j) matched.add(0);
    DS_scratch_array<ISS_svec_pair*, 8> points(room);
    DS_scratch_array<int, 8> codes(room);
    DS_scratch_array<ISS_terminator*, 8> made(room);

    const double linear = RES_linear();
    const int type_1 = type_of(surface_1);
    const int type_2 = type_of(surface_2);

    auto record = [&](svec* on_1, svec* on_2, int side, int code, ISS_terminator* terminator) {
        points.add(ISS_make_svec_pair_list(stack, 1, &on_1, &on_2, &side));
        codes.add(code);
        if (code == analysed_terminator) {
            made.add(terminator);
            supply.keep();
        }
    };

    for (int i = 0; i < n_1; ++i) {
        svec* s1 = sings_1[i];
        const int c1 = QSU_singularity_kind(s1);
        svec* x = QCU_new_svec(surface_2, s1->pvec, NULL_DOUBLE, NULL_DOUBLE);
        if (!COI_pvec_surface(x, s1->pvec, surface_2)) {
            DS_free(x);
            continue;
        }
        int c2 = sing_none;
        for (int j = 0; j < n_2 && c2 == sing_none; ++j) {
            if (!ISS__points_coincide(s1->pvec, sings_2[j]->pvec, linear)) continue;
            matched.data()[j] = 1;
            c2 = QSU_singularity_kind(x);
        }
        ISS_terminator* t = supply.current();
        int code = analysed_failed;
        int side = c2 != sing_none ? 3 : 1;
        if (c1 == sing_parametric || (c1 == sing_cone && type_2 == SILH_SURF_nt)) {
            code = swapped_on_success(ISS__p_sings_hvecs(t, x, s1, false), t);
        } else if (c2 == sing_parametric) {
            code = ISS__p_sings_hvecs(t, s1, x, false);
            side = 3;
        } else if (c1 == sing_cone && type_1 == PE_SURF_nt) {
            code = swapped_on_success(ISS__pe_corner_hvecs(t, x, s1), t);
        } else if (c2 == sing_cone && type_2 == PE_SURF_nt) {
            code = ISS__pe_corner_hvecs(t, s1, x);
            side = 3;
        } else if (c1 == sing_non_manifold) {
            if (c2 == sing_cone) {
                code = swapped_on_success(sing_non_man(t, x, s1), t);
                side = 3;
            } else if (c2 == sing_non_manifold) {
                code = analysed_isolated;
                side = 3;
            } else {
                code = non_man_ord(t, s1, x);
                side = 1;
            }
        } else if (c1 == sing_cone) {
            if (c2 == sing_cone) {
                code = sing_sing(t, s1, x);
                side = 3;
            } else if (c2 == sing_non_manifold) {
                code = sing_non_man(t, s1, x);
                side = 3;
            } else {
                code = sing_ord(t, s1, x);
                side = 1;
            }
        } else {
            code = unexpected_class(c1);
        }
        record(s1, x, side, code, t);
    }

    for (int j = 0; j < n_2; ++j) {
        if (matched.data()[j] != 0) continue;
        svec* s2 = sings_2[j];
        svec* x = QCU_new_svec(surface_1, s2->pvec, NULL_DOUBLE, NULL_DOUBLE);
        if (!COI_pvec_surface(x, s2->pvec, surface_1)) {
            DS_free(x);
            continue;
        }
        const int c = QSU_singularity_kind(s2);
        ISS_terminator* t = supply.current();
        int code = analysed_failed;
        if (c == sing_parametric) {
            code = ISS__p_sings_hvecs(t, x, s2, false);
        } else if (c == sing_cone && type_2 == PE_SURF_nt) {
            code = ISS__pe_corner_hvecs(t, x, s2);
        } else if (c == sing_cone) {
            code = swapped_on_success(sing_ord(t, s2, x), t);
        } else if (c == sing_non_manifold) {
            code = swapped_on_success(non_man_ord(t, s2, x), t);
        } else {
            code = unexpected_class(c);
        }
        record(x, s2, 2, code, t);
    }

    ISS_terminator* scratch_list = nullptr;
    ISS_terminator** terminator_list = given_data != nullptr ? &given_data->known_terminators : &scratch_list;
    ISS__analyse_n_sing(&lists->isolated_points, &lists->terminator_points, terminator_list, points.size(),
                        points.data(), made.data(), codes.data());

    if (given_data != nullptr && given_data->given_pairs != nullptr && given_data->known_terminators != nullptr)
        ISS_join_branches_to_given_pairs(lists, given_data, stack, surface_1, surface_2, storage);
    return points.size();
}
