// Surface evaluation on parameter grids: the points (and, where the kind
// allows it cheaply, first derivatives) of a surface at every pair of a
// list of u values and a list of v values.
//
// The work that depends on one parameter only is done once: the
// isoparameter curve of a B-surface per u value (and per v value for u
// derivatives), the section or profile of a swept or spun surface per u
// value, v times the sweep and the cosine and sine of each spin angle per
// v value, the cross-section of a blend per u value and the underlying
// grid of an offset in one call.
//
// Layout (the same on every path): grid point (j, k), the j-th u value
// with the k-th v value, has the linear index k n_uvals + j; its svec sits
// at that index and its block of t vectors (laid out as the derivative
// array of `QSU_svec_at_parms`, the point first) at that index times t.
// Entries of orders a path does not serve are set to the null vector.
//
// Invariants: evaluation stops at the first failing grid point, keeping
// what was written before it; scratch memory beyond small stack buffers
// comes from work memory and is freed on every exit.
#include "kernel/geometry/qsu.h"

#include "kernel/geometry/qcu.h"
#include "kernel/maths/bcu.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_GRID";

int type_of(const node* n) { return n == nullptr ? 1 : DS_node_type(n); }

// A buffer of T on the stack up to N entries, else in work memory.
template <class T, int N>
class scratch {
public:
    explicit scratch(int count)
    {
        if (count > N) {
            data_ = static_cast<T*>(DS_alloc(static_cast<int>(sizeof(T)) * count, 2, nullptr));
            block_.reset(data_);
        }
    }
    T* get() { return data_; }
    T& operator[](int i) { return data_[i]; }

private:
    T local_[N];
    T* data_ = local_;
    DS_block_scope block_;
};

// The shape of one grid request.
struct grid {
    svec* svecs;
    vector* derivatives;
    int n_u, n_v;
    int n_uvals;
    const double* u_values;
    int n_vvals;
    const double* v_values;
    node* surface;
    bool triangular;
    int t;

    int index(int j, int k) const { return k * n_uvals + j; }
    vector* block(int j, int k) const { return derivatives + static_cast<long>(index(j, k)) * t; }
    svec* svec_at(int j, int k, svec* spare) const { return svecs != nullptr ? svecs + index(j, k) : spare; }
    int place(int i, int jv) const
    {
        return triangular ? jv * (n_u + 1) - jv * (jv - 1) / 2 + i : jv * (n_u + 1) + i;
    }
    // The block of a grid point with every entry null but the point.
    vector* fresh_block(int j, int k, vector point) const
    {
        vector* b = block(j, k);
        b[0] = point;
        for (int e = 1; e < t; ++e) b[e] = null_vector;
        return b;
    }
};

int block_size(int n_u, int n_v, bool triangular)
{
    return triangular ? (n_u + 1) * (n_v + 2) / 2 : (n_u + 1) * (n_v + 1);
}

// A periodic direction's period (0 for none) and range.
struct direction {
    double low, high, period;
    // Lowers a parameter at or above the high end by one period.
    double pulled(double p) const
    {
        if (period > 0.0 && p >= high + RES_angular()) return p - period;
        return p;
    }
    bool inside(double p) const
    {
        const double eps = RES_angular();
        const double lo = low == NULL_DOUBLE ? -RES_huge : low, hi = high == NULL_DOUBLE ? RES_huge : high;
        return lo - eps < p && p < hi + eps;
    }
};

void directions_of(direction* u, direction* v, node* surface)
{
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    auto make = [](int start, interval range) {
        const bool periodic = start == QSU_periodic && range.low != NULL_DOUBLE && range.high != NULL_DOUBLE;
        return direction{range.low, range.high, periodic ? range.high - range.low : 0.0};
    };
    *u = make(space.u_start, space.u);
    *v = make(space.v_start, space.v);
}

void set_svec(svec* s, node* surface, vector point, double u, double v)
{
    s->surface = surface;
    s->pvec = point;
    s->u = u;
    s->v = v;
}

// ------------------------------------------------------------ general

int grid_parms_general(const grid& g)
{
    svec spare{};
    for (int k = 0; k < g.n_vvals; ++k)
        for (int j = 0; j < g.n_uvals; ++j) {
            vector* b = g.fresh_block(j, k, null_vector);
            const int status = QSU_svec_at_parms(g.svec_at(j, k, &spare), b, 0, 0, g.u_values[j], g.v_values[k],
                                                 g.surface, false, false);
            if (status == 0 || status == 3) continue;
            if (status == 2) {
                if (vector_is_null(b[0])) return 2;
                continue;
            }
            return 1;
        }
    return 0;
}

// A single-point evaluation of a grid point into its block (point only).
bool single_point(const grid& g, int j, int k, double u, double v, svec* spare)
{
    vector* b = g.fresh_block(j, k, null_vector);
    const int status = QSU_svec_at_parms(g.svec_at(j, k, spare), b, 0, 0, u, v, g.surface, false, false);
    return status == 0 || status == 3;
}

// ------------------------------------------------------------ B-surface

int grid_parms_b_surface(const grid& g)
{
    auto* surface = reinterpret_cast<B_SURFACE_s*>(g.surface);
    const NURBS_SURF_s* nurbs = surface->nurbs;
    if (nurbs == nullptr) return 1;
    direction ud{}, vd{};
    directions_of(&ud, &vd, g.surface);
    const double eps = RES_angular();
    const int dim = nurbs->vertex_dim;
    const int work_size = std::max(nurbs->n_v_vertices * (nurbs->u_degree + 1) * dim + 2 * nurbs->u_degree,
                                   nurbs->n_u_vertices * (nurbs->v_degree + 1) * dim + 2 * nurbs->v_degree);
    scratch<double, 128> work(work_size);
    struct curve_holder {
        NURBS_CURVE_s* curve;
        ~curve_holder()
        {
            if (curve != nullptr) BGE_free_nurbs_curve(curve);
        }
    };
    const curve_holder along_v{BGE_create_nurbs_curve(nurbs->n_v_vertices * dim, nurbs->n_v_knots)};
    const int v_order = std::min(std::max(g.n_v, 0), 1);
    svec spare{};
    vector scratch_derivs[4];
    vector values[2];

    for (int j = 0; j < g.n_uvals; ++j) {
        const double u = ud.pulled(g.u_values[j]);
        const bool u_inside = ud.inside(u);
        if (u_inside && BSU_isoparameter_curve(along_v.curve, nurbs, 1, u, work.get(), work_size) != 0) return 1;
        for (int k = 0; k < g.n_vvals; ++k) {
            const double v = vd.pulled(g.v_values[k]);
            svec* s = g.svec_at(j, k, &spare);
            if (u_inside && vd.inside(v)) {
                const bool on_right = !(v >= vd.high - eps);
                if (BCU_de_boor_eval(values, along_v.curve, v, on_right, v_order) != 0) return 1;
            } else {
                if (QSU_svec_at_parms(s, scratch_derivs, 0, v_order, u, v, g.surface, false, false) != 0) return 1;
                values[0] = scratch_derivs[0];
                values[1] = scratch_derivs[1];
            }
            set_svec(s, g.surface, values[0], u, v);
            vector* b = g.fresh_block(j, k, values[0]);
            if (g.n_v == 1) b[g.place(0, 1)] = values[1];
        }
    }
    if (g.n_u != 1) return 0;

    const curve_holder along_u{BGE_create_nurbs_curve(nurbs->n_u_vertices * dim, nurbs->n_u_knots)};
    for (int k = 0; k < g.n_vvals; ++k) {
        const double v = vd.pulled(g.v_values[k]);
        const bool v_inside = vd.inside(v);
        if (v_inside && BSU_isoparameter_curve(along_u.curve, nurbs, 0, v, work.get(), work_size) != 0) return 1;
        for (int j = 0; j < g.n_uvals; ++j) {
            const double u = ud.pulled(g.u_values[j]);
            if (v_inside && ud.inside(u)) {
                const bool on_right = !(u >= ud.high - eps);
                if (BCU_de_boor_eval(values, along_u.curve, u, on_right, 1) != 0) return 1;
            } else {
                svec other{};
                if (QSU_svec_at_parms(&other, scratch_derivs, 1, 0, u, v, g.surface, false, false) != 0) return 1;
                values[1] = scratch_derivs[1];
            }
            g.block(j, k)[g.place(1, 0)] = values[1];
        }
    }
    return 0;
}

// ------------------------------------------------------------ swept and spun

// The generating curve at u with n derivatives: false unless status 0, or 3
// with a point.
bool curve_at(cvec* at, vector* derivs, int n, double u, node* curve)
{
    const int status = QCU_cvec_at_parm(at, derivs, n, u, curve);
    return status == 0 || (status == 3 && !vector_is_null(derivs[0]));
}

int grid_parms_swept(const grid& g)
{
    const auto* swept = reinterpret_cast<SWEPT_SURF_s*>(g.surface);
    const vector W = swept->sweep;
    scratch<vector, 50> moved(g.n_vvals);
    for (int k = 0; k < g.n_vvals; ++k) moved[k] = g.v_values[k] * W;
    const int n = std::min(std::max(g.n_u, 0), 1);
    svec spare{};
    for (int j = 0; j < g.n_uvals; ++j) {
        const double u = g.u_values[j];
        vector derivs[2] = {null_vector, null_vector};
        cvec at{};
        if (!curve_at(&at, derivs, n, u, swept->section)) return 1;
        for (int k = 0; k < g.n_vvals; ++k) {
            const vector point = derivs[0] + moved[k];
            set_svec(g.svec_at(j, k, &spare), g.surface, point, u, g.v_values[k]);
            vector* b = g.fresh_block(j, k, point);
            if (g.n_u == 1) b[g.place(1, 0)] = derivs[1];
            if (g.n_v == 1) b[g.place(0, 1)] = W;
        }
    }
    return 0;
}

int grid_parms_spun(const grid& g)
{
    const auto* spun = reinterpret_cast<SPUN_SURF_s*>(g.surface);
    const vector B = spun->base, A = spun->axis;
    scratch<double, 50> cosines(g.n_vvals), sines(g.n_vvals);
    for (int k = 0; k < g.n_vvals; ++k) {
        cosines[k] = std::cos(g.v_values[k]);
        sines[k] = std::sin(g.v_values[k]);
    }
    const int n = std::max(g.n_u, 0);
    scratch<vector, 4> derivs(n + 1);
    scratch<vector, 4> radial(n + 1);
    svec spare{};
    for (int j = 0; j < g.n_uvals; ++j) {
        const double u = g.u_values[j];
        for (int m = 0; m <= n; ++m) derivs[m] = null_vector;
        cvec at{};
        if (!curve_at(&at, derivs.get(), n, u, spun->profile)) return 1;
        const vector foot = B + dot(derivs[0] - B, A) * A;
        radial[0] = derivs[0] - foot;
        for (int m = 1; m <= n; ++m) radial[m] = derivs[m] - dot(derivs[m], A) * A;
        for (int k = 0; k < g.n_vvals; ++k) {
            const double c = cosines[k], s = sines[k];
            const vector point = foot + c * radial[0] + s * cross(A, radial[0]);
            set_svec(g.svec_at(j, k, &spare), g.surface, point, u, g.v_values[k]);
            vector* b = g.fresh_block(j, k, point);
            for (int i = 0; i <= std::max(g.n_v, 0); ++i) {
                // The i-th derivative of (cos v, sin v).
                double ci = c, si = s;
                switch (i % 4) {
                case 1: ci = -s, si = c; break;
                case 2: ci = -c, si = -s; break;
                case 3: ci = s, si = -c; break;
                default: break;
                }
                const int last_m = g.triangular ? n - i : n;
                for (int m = 0; m <= last_m; ++m) {
                    if (m == 0 && i == 0) continue;
                    const vector Z = i == 0 ? dot(A, derivs[m]) * A : vector{0.0, 0.0, 0.0};
                    b[g.place(m, i)] = Z + ci * radial[m] + si * cross(A, radial[m]);
                }
            }
        }
    }
    return 0;
}

// ------------------------------------------------------------ blend

// The point of a blend cross-section at v: the arc from the first contact
// to the second, or the first contact for a section whose angle vanishes.
bool blend_section_point(const QSU_r_ball_section* section, double v, vector* point)
{
    if (section->inverse_sine == NULL_DOUBLE || section->cotangent == NULL_DOUBLE) {
        *point = section->centre + section->start;
        return true;
    }
    const double eps = RES_angular();
    const double phi = section->theta * v;
    double c = std::cos(phi), s = std::sin(phi);
    if (std::fabs(c) <= eps) c = 0.0;
    if (std::fabs(s) <= eps) s = 0.0;
    *point = section->centre + (c - s * section->cotangent) * section->start + (s * section->inverse_sine) * section->end;
    return true;
}

int grid_parms_blend(const grid& g)
{
    direction ud{}, vd{};
    directions_of(&ud, &vd, g.surface);
    const double pi = 3.14159265358979323846;
    svec spare{};
    for (int j = 0; j < g.n_uvals; ++j) {
        const double u = ud.pulled(g.u_values[j]);
        bool by_points = !ud.inside(u);
        QSU_r_ball_section section{};
        if (!by_points) {
            const RES_linear_scope precision(RES_session_linear());
            if (!precision.accepted()) return 1;
            vector point = null_vector, unused[1];
            int status = 1;
            cvec spine_point{};
            QSU_svec_at_parms_r_ball(&point, &status, unused, &spine_point, &section, 0, 0, u, 0.0, g.surface, false);
            if (status != 0 && status != 3) return 1;
            // Opposite contacts turn about the spine tangent, which the
            // section record does not hold: such a section goes point by
            // point.
            by_points = std::fabs(section.theta - pi) <= RES_angular();
        }
        for (int k = 0; k < g.n_vvals; ++k) {
            const double v = g.v_values[k];
            if (by_points || !vd.inside(v)) {
                if (!single_point(g, j, k, u, v, &spare)) return 1;
                continue;
            }
            vector point{};
            blend_section_point(&section, v, &point);
            set_svec(g.svec_at(j, k, &spare), g.surface, point, u, v);
            g.fresh_block(j, k, point);
        }
    }
    return 0;
}

// ------------------------------------------------------------ offset

int grid_parms_offset(const grid& g)
{
    auto* offset = reinterpret_cast<OFFSET_SURF_s*>(g.surface);
    node* under = offset->surface;
    const int points = g.n_uvals * g.n_vvals;
    scratch<vector, 50> underlying(3 * points);
    int result = 1;
    {
        const QSU_depth_guard depth;
        if (depth.entered)
            result = QSU_svecs_at_grid_parms(nullptr, underlying.get(), 1, 1, g.n_uvals, g.u_values, g.n_vvals,
                                             g.v_values, under, true);
    }
    if (result != 0) return grid_parms_general(g) == 0 ? 0 : 1;

    QSU_p_space_class space{};
    QSU_classify_p_space(&space, under);
    const int sense_at = DS_field_offset(DS_node_type(under), "sense");
    const bool reversed = sense_at >= 0 && *(reinterpret_cast<const char*>(under) + sense_at) == '-';
    const double d = offset->offset;
    const double tol = RES_linear();
    svec spare{};
    for (int j = 0; j < g.n_uvals; ++j)
        for (int k = 0; k < g.n_vvals; ++k) {
            const double u = g.u_values[j], v = g.v_values[k];
            const vector* under_block = underlying.get() + 3 * g.index(j, k);
            const vector N = cross(under_block[1], under_block[2]);
            const double length = std::sqrt(dot(N, N));
            bool alone = length <= tol;
            vector point{};
            if (!alone) {
                vector n = (1.0 / length) * N;
                if (reversed) n = -n;
                const bool beyond = (space.u.low != NULL_DOUBLE && u < space.u.low && space.u_start == QSU_degenerate) ||
                                    (space.u.high != NULL_DOUBLE && u > space.u.high && space.u_end == QSU_degenerate) ||
                                    (space.v.low != NULL_DOUBLE && v < space.v.low && space.v_start == QSU_degenerate) ||
                                    (space.v.high != NULL_DOUBLE && v > space.v.high && space.v_end == QSU_degenerate);
                if (beyond) n = -n;
                vector trimmed = n;
                if (std::fabs(trimmed.x) < RES_small) trimmed.x = 0.0;
                if (std::fabs(trimmed.y) < RES_small) trimmed.y = 0.0;
                if (std::fabs(trimmed.z) < RES_small) trimmed.z = 0.0;
                alone = dot(trimmed, trimmed) <= tol * tol;
                point = under_block[0] + d * n;
            }
            if (alone) {
                if (!single_point(g, j, k, u, v, &spare)) return 1;
                continue;
            }
            set_svec(g.svec_at(j, k, &spare), g.surface, point, u, v);
            g.fresh_block(j, k, point);
        }
    return 0;
}

}  // namespace

int QSU_svecs_at_grid_parms(svec* svecs, vector* derivatives, int n_u, int n_v, int n_uvals, const double* u_values,
                            int n_vvals, const double* v_values, node* surface, bool triangular)
{
    if (triangular && n_u != n_v)
        ERR_report(module_name, file_label, "QSU_svecs_at_grid_parms", ERR_severe, 0,
                   "cannot request triangular derivative matrix of unequal sides($d,$d)", n_u, n_v);
    if (n_uvals <= 0 || n_vvals <= 0) return 0;
    n_u = std::max(n_u, 0);
    n_v = std::max(n_v, 0);
    const grid g{svecs, derivatives, n_u, n_v, n_uvals, u_values, n_vvals, v_values, surface, triangular,
                 block_size(n_u, n_v, triangular)};
    switch (type_of(surface)) {
    case B_SURFACE_nt: return grid_parms_b_surface(g);
    case BLENDED_EDGE_nt: return grid_parms_blend(g);
    case SWEPT_SURF_nt: return grid_parms_swept(g);
    case SPUN_SURF_nt: return grid_parms_spun(g);
    case OFFSET_SURF_nt: {
        const int under = type_of(reinterpret_cast<OFFSET_SURF_s*>(surface)->surface);
        if (under == SWEPT_SURF_nt || under == SPUN_SURF_nt || under == B_SURFACE_nt) return grid_parms_offset(g);
        return grid_parms_general(g);
    }
    default: return grid_parms_general(g);
    }
}
