// Offset surfaces: evaluation, with the closed forms for offsets of swept
// and spun surfaces.
//
// An offset at signed distance d of a surface S is O = S + d n, n the unit
// normal in the direction of S_u x S_v (d negated when S has sense '-'), and
// it keeps S's parameters. The general method evaluates S with one order
// more than asked and differentiates n exactly by Leibniz's rule on
// N = S_u x S_v, on g = N . N, on L = sqrt(g) (from L L = g) and on
// n = N / L (from n L = N). Where the normal degenerates the expansion of
// `eval_offset_degenerate` takes over. Swept and spun offsets are built
// from their generating curve in closed form with the same rules in one
// variable.
//
// Invariants:
// - Every evaluation of one call runs with the thread's `RES_linear` at the
//   session value; the caller's value is back on every exit, an unwind
//   included (`RES_linear_scope`).
// - All work lives in fixed local arrays (orders up to 4 in each
//   direction); nothing is allocated.
// - An entry is formed only from underlying entries that exist; an entry
//   that cannot be formed is the null vector and makes the status 3.
// - A chain of offsets is evaluated as one offset of the surface at its
//   bottom, followed at most `QSU_geometry_depth_limit` deep; beyond it the
//   status is 1.
#include "kernel/geometry/qsu.h"

#include "kernel/geometry/qcu.h"
#include "kernel/maths/res.h"
#include "kernel/solve/rel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr const char* module_name = "QSU";
constexpr const char* file_label = "QSU_OFFSET_SURF_PARAMETER";
constexpr double two_pi = 2.0 * std::numbers::pi;
constexpr int grid_size = 5;
constexpr const char* too_many =
    "Too many derivatives requested - svec only returned.\nRequest was for:\nu derivatives: $d\nv derivatives: $d";

const vector zero{0.0, 0.0, 0.0};

constexpr int binomial[grid_size][grid_size] = {
    {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 2, 1, 0, 0}, {1, 3, 3, 1, 0}, {1, 4, 6, 4, 1}};

// Entries (i, j) of derivatives, with whether each exists.
struct vgrid {
    vector d[grid_size][grid_size];
    bool ok[grid_size][grid_size];
};
struct sgrid {
    double d[grid_size][grid_size];
    bool ok[grid_size][grid_size];
};

// The orders (i, j) of a request: i <= n_u, j <= n_v, and i + j <= n_u in
// triangular form. (0, 0) always belongs.
struct order_set {
    int n_u;
    int n_v;
    bool triangular;
    bool has(int i, int j) const
    {
        return i >= 0 && j >= 0 && i <= n_u && j <= n_v && (!triangular || i + j <= n_u);
    }
};

order_set request_of(int n_u, int n_v, bool triangular)
{
    return {std::max(n_u, 0), std::max(n_v, 0), triangular};
}

void clear(vgrid& g)
{
    for (auto& row : g.ok)
        for (bool& b : row) b = false;
}

// Loads a triangular array of order m into the grid.
void load_triangular(vgrid& g, const vector* array, int m)
{
    clear(g);
    int place = 0;
    for (int j = 0; j <= m; ++j)
        for (int i = 0; i <= m - j; ++i, ++place) {
            g.d[i][j] = array[place];
            g.ok[i][j] = !vector_is_null(array[place]);
        }
}

// N_ij of N = S_10 x S_01, by the product rule.
void cross_derivatives(vgrid& n, const vgrid& s, const order_set& set)
{
    clear(n);
    for (int j = 0; j <= set.n_v; ++j)
        for (int i = 0; i <= set.n_u; ++i) {
            if (!set.has(i, j)) continue;
            vector sum = zero;
            bool ok = true;
            for (int a = 0; a <= i && ok; ++a)
                for (int b = 0; b <= j && ok; ++b) {
                    if (a + 1 >= grid_size || j - b + 1 >= grid_size || !s.ok[a + 1][b] ||
                        !s.ok[i - a][j - b + 1]) {
                        ok = false;
                        break;
                    }
                    sum = sum + (binomial[i][a] * binomial[j][b]) * cross(s.d[a + 1][b], s.d[i - a][j - b + 1]);
                }
            n.d[i][j] = sum;
            n.ok[i][j] = ok;
        }
}

// g_ij of g = A . B, by Leibniz's rule.
void dot_derivatives(sgrid& g, const vgrid& a, const vgrid& b, const order_set& set)
{
    for (int j = 0; j <= set.n_v; ++j)
        for (int i = 0; i <= set.n_u; ++i) {
            g.ok[i][j] = false;
            if (!set.has(i, j)) continue;
            double sum = 0.0;
            bool ok = true;
            for (int p = 0; p <= i && ok; ++p)
                for (int q = 0; q <= j; ++q) {
                    if (!a.ok[p][q] || !b.ok[i - p][j - q]) {
                        ok = false;
                        break;
                    }
                    sum += (binomial[i][p] * binomial[j][q]) * dot(a.d[p][q], b.d[i - p][j - q]);
                }
            g.d[i][j] = sum;
            g.ok[i][j] = ok;
        }
}

// out = P / sqrt(g), entry by entry: L from L L = g, then out from
// out L = P. g_00 must be positive.
void divide_by_root(vgrid& out, const vgrid& p, const sgrid& g, const order_set& set)
{
    sgrid l;
    clear(out);
    const double l0 = std::sqrt(g.d[0][0]);
    for (int j = 0; j <= set.n_v; ++j)
        for (int i = 0; i <= set.n_u; ++i) {
            l.ok[i][j] = false;
            if (!set.has(i, j)) continue;
            bool ok = g.ok[i][j];
            double sum = g.d[i][j];
            if (i == 0 && j == 0) {
                l.d[0][0] = l0;
            } else {
                for (int a = 0; a <= i && ok; ++a)
                    for (int b = 0; b <= j; ++b) {
                        if ((a == 0 && b == 0) || (a == i && b == j)) continue;
                        if (!l.ok[a][b] || !l.ok[i - a][j - b]) {
                            ok = false;
                            break;
                        }
                        sum -= (binomial[i][a] * binomial[j][b]) * l.d[a][b] * l.d[i - a][j - b];
                    }
                l.d[i][j] = sum / (2.0 * l0);
            }
            l.ok[i][j] = ok;
            vector v = p.d[i][j];
            bool vok = ok && p.ok[i][j];
            for (int a = 0; a <= i && vok; ++a)
                for (int b = 0; b <= j; ++b) {
                    if (a == 0 && b == 0) continue;
                    if (!l.ok[a][b] || !out.ok[i - a][j - b]) {
                        vok = false;
                        break;
                    }
                    v = v - (binomial[i][a] * binomial[j][b] * l.d[a][b]) * out.d[i - a][j - b];
                }
            out.d[i][j] = (1.0 / l0) * v;
            out.ok[i][j] = vok;
        }
}

// Writes O_ij = S_ij + d n_ij into the caller's layout; false when an entry
// could not be formed (it is then the null vector).
bool write_offset_entries(vector* derivatives, const vgrid& s, const vgrid& n, double d, const order_set& set,
                          vector point)
{
    bool complete = true;
    int place = 0;
    for (int j = 0; j <= set.n_v; ++j) {
        const int last_i = set.triangular ? set.n_u - j : set.n_u;
        for (int i = 0; i <= last_i; ++i, ++place) {
            if (i == 0 && j == 0) {
                derivatives[place] = point;
            } else if (s.ok[i][j] && n.ok[i][j]) {
                derivatives[place] = s.d[i][j] + d * n.d[i][j];
            } else {
                derivatives[place] = null_vector;
                complete = false;
            }
        }
    }
    return complete;
}

bool small_first_derivative(vector x, double tol)
{
    if (std::fabs(x.x) < 1e-18) x.x = 0.0;
    if (std::fabs(x.y) < 1e-18) x.y = 0.0;
    if (std::fabs(x.z) < 1e-18) x.z = 0.0;
    return dot(x, x) <= tol * tol;
}

double length(vector x) { return std::sqrt(dot(x, x)); }

// An underlying evaluation counts when it gave a point.
bool evaluated(int status, const vector* array)
{
    return status == 0 || status == 3 || (status == 2 && !vector_is_null(array[0]));
}

int triangular_count(int m) { return (m + 1) * (m + 2) / 2; }

// The third-order entries of a plane, cylinder or cone, which their own
// evaluators leave null (they give orders up to 2): an offset's second
// derivatives need them. Only null entries of the triangular array of
// order m (at least 3) are written; other kinds are left as they are.
void fill_elementary_third_order(vector* array, int m, double u, double v, node* surface)
{
    if (m < 3) return;
    const int type = DS_node_type(surface);
    vector third[4] = {zero, zero, zero, zero};  // (3,0), (2,1), (1,2), (0,3)
    if (type == CYLINDER_nt || type == CONE_nt) {
        const vector x = type == CYLINDER_nt ? reinterpret_cast<CYLINDER_s*>(surface)->x_axis
                                             : reinterpret_cast<CONE_s*>(surface)->x_axis;
        const vector a = type == CYLINDER_nt ? reinterpret_cast<CYLINDER_s*>(surface)->axis
                                             : reinterpret_cast<CONE_s*>(surface)->axis;
        const vector y = cross(a, x);
        const vector E = std::cos(u) * x + std::sin(u) * y;
        const vector dE = -std::sin(u) * x + std::cos(u) * y;
        double k = 0.0, tau = 0.0;
        if (type == CYLINDER_nt) {
            k = reinterpret_cast<CYLINDER_s*>(surface)->radius;
        } else {
            const auto* cone = reinterpret_cast<CONE_s*>(surface);
            tau = cone->sin_half_angle / cone->cos_half_angle;
            k = cone->radius + v * tau;
        }
        // S = P + v A + k(v) E(u): S_uuu = -k dE, S_uuv = -k' E.
        third[0] = -k * dE;
        third[1] = -tau * E;
    } else if (type != PLANE_nt) {
        return;
    }
    int place = 0;
    for (int j = 0; j <= m; ++j)
        for (int i = 0; i <= m - j; ++i, ++place)
            if (i + j == 3 && vector_is_null(array[place])) array[place] = third[j];
}

// Evaluates the underlying surface into a triangular array of order m.
int evaluate_underlying(vector* array, int m, double u, double v, node* surface)
{
    for (int k = 0; k < triangular_count(m); ++k) array[k] = null_vector;
    svec s{};
    return QSU_svec_at_parms(&s, array, m, m, u, v, surface, true, false);
}

// The j-th v derivative of the turn by v about the unit axis a applied to q
// (no translation); cos v and sin v given.
vector turned(vector q, vector a, int j, double cv, double sv)
{
    double cj = cv, sj = sv;
    switch (j % 4) {
    case 1: cj = -sv; sj = cv; break;
    case 2: cj = -cv; sj = -sv; break;
    case 3: cj = sv; sj = -cv; break;
    default: break;
    }
    const vector axial = dot(a, q) * a;
    const vector x = q - axial;
    vector r = cj * x + sj * cross(a, x);
    if (j == 0) r = r + axial;
    return r;
}

// Writes the entries of a spun offset: (0, j) turns Q - base, (i, j) turns
// Q^(i); `q` holds the profile-side entries in its first column.
void write_spun_entries(vector* derivatives, const vgrid& q, vector base, vector a, double cv, double sv,
                        int n_u, int n_v, bool triangular, vector point, bool& complete)
{
    int place = 0;
    for (int j = 0; j <= n_v; ++j) {
        const int last_i = triangular ? n_u - j : n_u;
        for (int i = 0; i <= last_i; ++i, ++place) {
            if (i == 0 && j == 0) {
                derivatives[place] = point;
            } else if (!q.ok[i][0]) {
                derivatives[place] = null_vector;
                complete = false;
            } else {
                derivatives[place] = turned(i == 0 ? q.d[0][0] - base : q.d[i][0], a, j, cv, sv);
            }
        }
    }
}

// An offset by `distance` of a surface that is itself an offset is the
// surface at the bottom of the chain offset by the sum of the distances,
// each signed by its sense against that surface's (a sound offset keeps the
// normal of what it offsets): `surface` and `distance` become those. False
// for a chain deeper than the depth limit (a loop of offsets included).
bool bottom_of_chain(node** surface, double* distance)
{
    const auto sense_of = [](node* n) {
        const int at = DS_field_offset(DS_node_type(n), "sense");
        return at < 0 ? '+' : *(reinterpret_cast<const char*>(n) + at);
    };
    for (int depth = 0; *surface != nullptr && DS_node_type(*surface) == OFFSET_SURF_nt &&
                        depth < QSU_geometry_depth_limit;
         ++depth) {
        auto* inner = reinterpret_cast<OFFSET_SURF_s*>(*surface);
        if (inner->surface == nullptr) return true;
        const bool same = sense_of(*surface) == sense_of(inner->surface);
        *distance = inner->offset + (same ? *distance : -*distance);
        *surface = inner->surface;
    }
    return *surface == nullptr || DS_node_type(*surface) != OFFSET_SURF_nt;
}

}  // namespace

vector* QSU__svec_at_parms_offset(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                                  double v, OFFSET_SURF_s* surface, bool triangular)
{
    return QSU__evaluate_offset(point, status, derivatives, n_u, n_v, u, v, surface->surface, surface->offset,
                                triangular);
}

vector* QSU__evaluate_offset(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                             double v, node* surface, double distance, bool triangular)
{
    *point = null_vector;
    // The chain is evaluated in one step, so that its derivatives need one
    // order of the bottom surface more than asked, not one per level.
    if (!bottom_of_chain(&surface, &distance)) {
        *status = 1;
        return point;
    }
    const QSU_depth_guard depth;
    if (!depth.entered || surface == nullptr) {
        *status = 1;
        return point;
    }
    const int type = DS_node_type(surface);
    const int sense_offset = DS_field_offset(type, "sense");
    const char sense = sense_offset < 0 ? '+' : *(reinterpret_cast<const char*>(surface) + sense_offset);
    const double d = sense == '-' ? -distance : distance;
    const double tol = RES_session_linear();
    const RES_linear_scope precision(tol);
    // Without the session precision nothing is evaluated; the null point
    // is a failure, never a point read as evaluated.
    if (!precision.accepted()) {
        *status = 1;
        return point;
    }

    if (type == SWEPT_SURF_nt)
        return eval_offset_swept(point, status, derivatives, n_u, n_v, u, v,
                                 reinterpret_cast<SWEPT_SURF_s*>(surface), d, triangular, tol);
    if (type == SPUN_SURF_nt) {
        auto* spun = reinterpret_cast<SPUN_SURF_s*>(surface);
        if (!vector_is_null(spun->x_axis) && dot(spun->x_axis, spun->x_axis) > 0.0)
            return eval_offset_spun_planar_prof(point, status, derivatives, n_u, n_v, u, v, spun, d, triangular,
                                                tol);
        bool handled = true;
        eval_offset_spun(point, &handled, status, derivatives, n_u, n_v, u, v, spun, d, triangular, tol);
        if (handled) return point;
        *point = null_vector;
    }

    bool refused = false;
    if (n_u > 3 || n_v > 3 || (!triangular && n_u + n_v > 3)) {
        ERR_report(module_name, file_label, "QSU__evaluate_offset", ERR_mild_internal, 0, too_many, n_u, n_v);
        *status = 3;
        refused = true;
        n_u = n_v = 0;
    }
    const int m = triangular ? (n_u < 0 ? 1 : n_u + 1) : std::max(n_u, 0) + std::max(n_v, 0) + 1;
    vector underlying[15];
    *status = evaluate_underlying(underlying, m, u, v, surface);
    if (!evaluated(*status, underlying)) {
        *status = 1;
        return point;
    }
    fill_elementary_third_order(underlying, m, u, v, surface);
    vgrid s;
    load_triangular(s, underlying, m);
    if (!s.ok[1][0] || !s.ok[0][1]) {
        *status = 1;
        return point;
    }
    const bool small_u = small_first_derivative(s.d[1][0], tol);
    const bool small_v = small_first_derivative(s.d[0][1], tol);
    if (small_u && small_v) {
        *status = 1;
        return point;
    }
    const vector normal = cross(s.d[1][0], s.d[0][1]);
    int degenerate = -1;
    if (small_u)
        degenerate = 0;
    else if (small_v)
        degenerate = 1;
    else if (length(normal) <= tol)
        degenerate = 2;
    if (degenerate >= 0) {
        eval_offset_degenerate(point, status, derivatives, n_u, n_v, u, v, surface, d, triangular, degenerate, tol);
        if (refused && (*status == 0 || (*status == 2 && !vector_is_null(*point)))) *status = 3;
        return point;
    }

    // Beyond a degenerate end the parameterisation folds back and S_u x S_v
    // turns over; reversing it keeps the offset on the same side.
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const auto beyond = [](double p, int start, int end, interval range) {
        return (start == QSU_degenerate && range.low != NULL_DOUBLE && p < range.low) ||
               (end == QSU_degenerate && range.high != NULL_DOUBLE && p > range.high);
    };
    const bool reversed =
        beyond(u, space.u_start, space.u_end, space.u) || beyond(v, space.v_start, space.v_end, space.v);

    const order_set set = request_of(n_u, n_v, triangular);
    vgrid n_cross;
    cross_derivatives(n_cross, s, set);
    if (reversed)
        for (auto& row : n_cross.d)
            for (vector& x : row) x = -x;
    sgrid g;
    dot_derivatives(g, n_cross, n_cross, set);
    vgrid unit;
    divide_by_root(unit, n_cross, g, set);
    *point = s.d[0][0] + d * unit.d[0][0];
    if (derivatives != nullptr && (n_u > 0 || n_v > 0))
        if (!write_offset_entries(derivatives, s, unit, d, set, *point) && *status == 0) *status = 3;
    if (refused && (*status == 0 || (*status == 2 && !vector_is_null(*point)))) *status = 3;
    return point;
}

vector* eval_offset_degenerate(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                               double v, node* surface, double d, bool triangular, int kind, double tol)
{
    *status = 0;
    bool refused = false;
    if (n_u > 2 || n_v > 2 || (!triangular && n_u + n_v > 2)) {
        refused = true;
        n_u = n_v = 0;
    }
    int m = triangular ? (n_u < 0 ? 2 : n_u + 2) : std::max(n_u, 0) + std::max(n_v, 0) + 2;

    // The moved parameter w and the nearer end of its range.
    QSU_p_space_class space{};
    QSU_classify_p_space(&space, surface);
    const bool w_is_v = kind == 0;
    const interval range = w_is_v ? space.v : space.u;
    const double low = range.low == NULL_DOUBLE ? -RES_size() : range.low;
    const double high = range.high == NULL_DOUBLE ? RES_size() : range.high;
    const double w = w_is_v ? v : u;
    const double w_e = (w - low > high - w) ? high : low;
    const double sign = (w - low > high - w) ? -1.0 : 1.0;
    const double u_e = w_is_v ? u : w_e;
    const double v_e = w_is_v ? w_e : v;

    vector at_edge[15];
    vector at_point[15];
    bool edge_ok = evaluated(evaluate_underlying(at_edge, m, u_e, v_e, surface), at_edge);
    bool point_ok = edge_ok && evaluated(evaluate_underlying(at_point, m, u, v, surface), at_point);
    if (!edge_ok || !point_ok) {
        if (m <= 2) {
            *status = 1;
            return point;
        }
        m = 2;
        n_u = n_v = 0;
        edge_ok = evaluated(evaluate_underlying(at_edge, m, u_e, v_e, surface), at_edge);
        point_ok = edge_ok && evaluated(evaluate_underlying(at_point, m, u, v, surface), at_point);
        if (!edge_ok || !point_ok) {
            *status = 1;
            return point;
        }
        *status = 3;
    }
    vgrid s, e;
    load_triangular(s, at_point, m);
    load_triangular(e, at_edge, m);

    // V, the first derivative of N along w, averaged between the point and
    // the edge (N vanishes at the edge, so N is about (w - w_e) V there).
    const order_set full{m - 1, m - 1, true};
    vgrid n_cross;
    cross_derivatives(n_cross, s, full);
    const auto have = [](const vgrid& g, int i, int j) { return i < grid_size && j < grid_size && g.ok[i][j]; };
    vector edge_term = zero;
    bool v_ok = true;
    if (kind == 0) {
        v_ok = have(e, 1, 1) && have(e, 0, 1) && n_cross.ok[0][1];
        if (v_ok) edge_term = cross(e.d[1][1], e.d[0][1]);
    } else if (kind == 1) {
        v_ok = have(e, 1, 0) && have(e, 1, 1) && n_cross.ok[1][0];
        if (v_ok) edge_term = cross(e.d[1][0], e.d[1][1]);
    } else {
        v_ok = have(e, 2, 0) && have(e, 0, 1) && have(e, 1, 0) && have(e, 1, 1) && n_cross.ok[1][0];
        if (v_ok) edge_term = cross(e.d[2][0], e.d[0][1]) + cross(e.d[1][0], e.d[1][1]);
    }
    if (!v_ok) {
        *status = 1;
        return point;
    }
    const vector big_v = 0.5 * ((kind == 0 ? n_cross.d[0][1] : n_cross.d[1][0]) + edge_term);
    const double v_length = length(big_v);

    if (v_length > tol) {
        const vector n = (sign / v_length) * big_v;
        *point = s.d[0][0] + d * n;
        if (derivatives != nullptr) derivatives[0] = *point;
        // N derivatives in (w, t): kind 0 moves v, the others u.
        const auto nd = [&](int w_order, int t_order, vector& out) {
            const int i = w_is_v ? t_order : w_order;
            const int j = w_is_v ? w_order : t_order;
            if (i >= grid_size || j >= grid_size || !n_cross.ok[i][j]) return false;
            out = n_cross.d[i][j];
            return true;
        };
        const double b = dot(n, big_v);
        const auto perp = [&](vector x) { return x - dot(n, x) * n; };
        bool complete = *status == 0;
        vector n_w = null_vector, n_t = null_vector, n_ww = null_vector, n_tt = null_vector, n_wt = null_vector;
        vector nww, nwt;
        const bool first = nd(2, 0, nww) && nd(1, 1, nwt);
        const vector v_w = first ? 0.5 * nww : zero;
        const vector v_t = first ? 0.5 * nwt : zero;
        if (m >= 3 && first) {
            n_w = (1.0 / b) * perp(v_w);
            n_t = (1.0 / b) * perp(v_t);
        }
        vector nwww, nwtt, nwwt;
        if (m >= 4 && first) {
            const double b2 = b * b;
            const double nvw = dot(n, v_w);
            const double nvt = dot(n, v_t);
            if (nd(3, 0, nwww))
                n_ww = (1.0 / b) * perp((1.0 / 3.0) * nwww) - (2.0 * nvw / b2) * v_w - (dot(v_w, v_w) / b2) * n +
                       (3.0 * nvw * nvw / b2) * n;
            if (nd(1, 2, nwtt))
                n_tt = (1.0 / b) * perp((1.0 / 3.0) * nwtt) - (dot(v_t, v_t) / b2) * n + (nvt * nvt / b2) * n;
            if (nd(2, 1, nwwt))
                n_wt = (1.0 / b) * perp(0.5 * nwwt) - (2.0 * nvt / b2) * v_w - (1.5 * dot(v_w, v_t) / b2) * n +
                       (3.5 * nvw * nvt / b2) * n;
        }
        // n_ij in (u, v) orders.
        const vector n_u1 = w_is_v ? n_t : n_w;
        const vector n_v1 = w_is_v ? n_w : n_t;
        const vector n_uu = w_is_v ? n_tt : n_ww;
        const vector n_vv = w_is_v ? n_ww : n_tt;
        const auto entry = [&](int i, int j) -> vector {
            const vector& nn = (i == 1 && j == 0)   ? n_u1
                               : (i == 0 && j == 1) ? n_v1
                               : (i == 2 && j == 0) ? n_uu
                               : (i == 1 && j == 1) ? n_wt
                                                    : n_vv;
            if (vector_is_null(nn) || !s.ok[i][j]) return null_vector;
            return s.d[i][j] + d * nn;
        };
        if (derivatives != nullptr && (n_u > 0 || n_v > 0)) {
            int place = 0;
            for (int j = 0; j <= n_v; ++j) {
                const int last_i = triangular ? n_u - j : n_u;
                for (int i = 0; i <= last_i; ++i, ++place) {
                    if (i == 0 && j == 0) continue;
                    derivatives[place] = entry(i, j);
                    if (vector_is_null(derivatives[place])) complete = false;
                }
            }
        }
        if (!complete && *status == 0) *status = 3;
        if (refused && *status != 1) *status = 3;
        return point;
    }

    // Last resort: the surface normal, with forward differences. It is the
    // natural normal, in the direction of S_u x S_v like every normal here:
    // d already carries the surface's sense.
    svec at{};
    QCU_set_svec(&at, surface, s.d[0][0], u, v);
    vector n = null_vector;
    const int normal_status = QSU_normal(&n, &at, false);
    if ((normal_status != 0 && normal_status != 1) || vector_is_null(n)) {
        *status = 1;
        *point = null_vector;
        return point;
    }
    *point = s.d[0][0] + d * n;
    if (derivatives != nullptr) derivatives[0] = *point;
    const double eps = RES_angular();
    const auto step_for = [&](double p, double start, interval r) {
        const double lo = r.low == NULL_DOUBLE ? -RES_size() : r.low;
        const double hi = r.high == NULL_DOUBLE ? RES_size() : r.high;
        return (p + start > hi + eps || p + start < lo - eps) ? -start : start;
    };
    const auto differenced = [&](double du, double dv, double h, vector& out) {
        vector near[1];
        svec s2{};
        const int st = QSU_svec_at_parms(&s2, near, 0, 0, u + du, v + dv, surface, false, false);
        if (st != 0 && st != 3) return false;
        svec at2{};
        QCU_set_svec(&at2, surface, s2.pvec, u + du, v + dv);
        vector n2 = null_vector;
        const int ns = QSU_normal(&n2, &at2, false);
        if ((ns != 0 && ns != 1) || vector_is_null(n2)) return false;
        out = (1.0 / h) * ((s2.pvec + d * n2) - *point);
        return true;
    };
    double h = tol;
    if (n_u == 1) {
        h = step_for(u, tol, space.u);
        vector du;
        if (differenced(h, 0.0, h, du)) {
            if (derivatives != nullptr) derivatives[1] = du;
        } else {
            *status = 3;
        }
    } else if (n_u > 1) {
        *status = 3;
    }
    if (triangular && n_v == 1) {
        const double k = step_for(v, h, space.v);
        vector dv;
        if (differenced(0.0, k, k, dv)) {
            if (derivatives != nullptr) derivatives[2] = dv;
        } else {
            *status = 3;
        }
    } else if (!(triangular && n_v < 1)) {
        *status = 3;
    }
    if (refused && *status != 1) *status = 3;
    return point;
}

vector* eval_offset_swept(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u, double v,
                          SWEPT_SURF_s* surface, double d, bool triangular, double tol)
{
    *point = null_vector;
    n_u = std::max(n_u, 0);
    n_v = std::max(n_v, 0);
    bool refused = false;
    if (n_u > 3 || n_v > 3 || (!triangular && n_u + n_v > 3)) {
        ERR_report(module_name, file_label, "eval_offset_swept", ERR_mild_internal, 0, too_many, n_u, n_v);
        refused = true;
        n_u = n_v = 0;
    }
    vector curve[grid_size];
    for (vector& x : curve) x = null_vector;
    cvec c{};
    const int result = QCU_cvec_at_parm(&c, curve, n_u + 1, u, surface->section);
    if (result == 0) {
        *status = 0;
    } else if (result == 3) {
        *status = 2;
    } else if (result == 2) {
        *status = 3;
        refused = true;
        n_u = n_v = 0;
    } else {
        *status = 1;
        return point;
    }
    const vector w = surface->sweep;
    const double w_length = length(w);
    if (small_first_derivative(curve[1], tol) || vector_is_null(curve[1])) {
        eval_offset_degenerate(point, status, derivatives, n_u, n_v, u, v, reinterpret_cast<node*>(surface), d,
                               triangular, 0, tol);
        if (refused && *status != 1) *status = 3;
        return point;
    }
    if (!(w_length > 0.0)) {
        *status = 1;
        return point;
    }
    const vector w_unit = (1.0 / w_length) * w;
    const vector normal = cross(curve[1], w_unit);
    if (length(normal) <= tol) {
        eval_offset_degenerate(point, status, derivatives, n_u, n_v, u, v, reinterpret_cast<node*>(surface), d,
                               triangular, 2, tol);
        if (refused && *status != 1) *status = 3;
        return point;
    }
    // N^(i) = C^(i+1) x w, in one variable (the first column of the grids).
    const order_set set{n_u, 0, false};
    vgrid n_cross;
    clear(n_cross);
    for (int i = 0; i <= n_u; ++i) {
        n_cross.ok[i][0] = !vector_is_null(curve[i + 1]);
        n_cross.d[i][0] = n_cross.ok[i][0] ? cross(curve[i + 1], w_unit) : zero;
    }
    sgrid g;
    dot_derivatives(g, n_cross, n_cross, set);
    vgrid unit;
    divide_by_root(unit, n_cross, g, set);
    *point = c.pvec + v * w + d * unit.d[0][0];
    if (derivatives != nullptr && (n_u > 0 || n_v > 0)) {
        bool complete = true;
        int place = 0;
        for (int j = 0; j <= n_v; ++j) {
            const int last_i = triangular ? n_u - j : n_u;
            for (int i = 0; i <= last_i; ++i, ++place) {
                vector entry = zero;
                if (i == 0 && j == 0)
                    entry = *point;
                else if (j == 0)
                    entry = (unit.ok[i][0] && !vector_is_null(curve[i])) ? curve[i] + d * unit.d[i][0] : null_vector;
                else if (i == 0 && j == 1)
                    entry = w;
                if (vector_is_null(entry)) complete = false;
                derivatives[place] = entry;
            }
        }
        if (!complete && *status == 0) *status = 3;
    }
    if (refused && *status != 1) *status = 3;
    return point;
}

vector* eval_offset_spun_planar_prof(vector* point, int* status, vector* derivatives, int n_u, int n_v, double u,
                                     double v, SPUN_SURF_s* surface, double d, bool triangular, double tol)
{
    *point = null_vector;
    if (n_u > 3) {
        *status = 3;
        n_u = n_v = 0;
    } else {
        *status = 0;
    }
    const int k = n_u < 0 ? 1 : n_u + 1;
    vector curve[grid_size];
    for (vector& x : curve) x = null_vector;
    cvec c{};
    const int result = QCU_cvec_at_parm(&c, curve, k, u, surface->profile);
    if (result == 1 || result == 4) {
        ERR_report(module_name, file_label, "eval_offset_spun_planar_prof", ERR_mild_internal, 0,
                   "QCU_cvec_at_parms failed / QCU_cvec_at_parm_cvec_only=> cannot compute the svec.");
        *status = 1;
        return point;
    }
    const vector a = surface->axis;
    const vector x = surface->x_axis;
    const auto perp = [&](vector q) { return dot(q, x) * a - dot(q, a) * x; };
    if (vector_is_null(curve[1]) || length(curve[1]) <= tol) {
        ERR_report(module_name, file_label, "eval_offset_spun_planar_prof", ERR_mild_internal, 0,
                   "First profile derivative zero => cannot compute the svec.");
        *status = 1;
        return point;
    }
    if (result == 2) {
        *status = 3;
        n_u = n_v = 0;
    } else if (result == 3) {
        if (*status != 3) *status = 2;
        return point;
    }
    // Q = C + d C'perp / |C'|, differentiated exactly in u.
    const int q_order = std::max(n_u, 0);
    const order_set set{q_order, 0, false};
    vgrid tangent, turned_tangent;
    clear(tangent);
    clear(turned_tangent);
    for (int i = 0; i <= q_order; ++i) {
        tangent.ok[i][0] = turned_tangent.ok[i][0] = !vector_is_null(curve[i + 1]);
        if (tangent.ok[i][0]) {
            tangent.d[i][0] = curve[i + 1];
            turned_tangent.d[i][0] = perp(curve[i + 1]);
        }
    }
    sgrid g;
    dot_derivatives(g, tangent, tangent, set);
    vgrid scaled;
    divide_by_root(scaled, turned_tangent, g, set);
    vgrid q;
    clear(q);
    for (int i = 0; i <= q_order; ++i) {
        q.ok[i][0] = scaled.ok[i][0] && !vector_is_null(curve[i]);
        if (q.ok[i][0]) q.d[i][0] = curve[i] + d * scaled.d[i][0];
    }
    RES_pull_parm_into_zeroth(v, 0.0, two_pi);
    const double cv = std::cos(v);
    const double sv = std::sin(v);
    const vector b = surface->base;
    *point = b + turned(q.d[0][0] - b, a, 0, cv, sv);
    if (derivatives != nullptr && (n_u > 0 || n_v > 0)) {
        bool complete = true;
        write_spun_entries(derivatives, q, b, a, cv, sv, std::max(n_u, 0), std::max(n_v, 0), triangular, *point,
                           complete);
        if (!complete && *status == 0) *status = 3;
    }
    return point;
}

vector* eval_offset_spun(vector* point, bool* handled, int* status, vector* derivatives, int n_u, int n_v,
                         double u, double v, SPUN_SURF_s* surface, double d, bool triangular, double tol)
{
    *point = null_vector;
    *status = 0;
    n_u = std::max(n_u, 0);
    n_v = std::max(n_v, 0);
    if (n_u > 3 || n_v > 3 || (!triangular && n_u + n_v > 3)) {
        *status = 3;
        n_u = n_v = 0;
    }
    if (triangular) n_v = n_u;
    vector curve[grid_size];
    for (vector& x : curve) x = null_vector;
    cvec c{};
    const int result = QCU_cvec_at_parm(&c, curve, n_u + 1, u, surface->profile);
    // The evaluation is checked before its point is read.
    if (result == 1 || result == 4) {
        ERR_report(module_name, file_label, "eval_offset_spun", ERR_mild_internal, 0,
                   "QCU_cvec_at_parms failed / QCU_cvec_at_parm_cvec_only=> cannot compute the svec.");
        *status = 1;
        return point;
    }
    const vector a = surface->axis;
    const vector b = surface->base;
    const auto radial = [&](vector q) { return q - dot(q, a) * a; };
    const vector r0 = radial(curve[0] - b);
    if (length(r0) <= tol) {
        *handled = false;
        *status = 0;
        return point;
    }
    const int order = result == 2 ? 0 : n_u;
    const order_set set{order, 0, false};
    // e = r / |r| with r the radial part of C - base.
    vgrid r;
    clear(r);
    r.d[0][0] = r0;
    r.ok[0][0] = true;
    for (int i = 1; i <= order; ++i) {
        r.ok[i][0] = !vector_is_null(curve[i]);
        if (r.ok[i][0]) r.d[i][0] = radial(curve[i]);
    }
    sgrid rr;
    dot_derivatives(rr, r, r, set);
    vgrid e;
    divide_by_root(e, r, rr, set);
    // Meridian components of the tangent: t_e = C' . e, t_a = C' . a.
    vgrid tangent;
    clear(tangent);
    for (int i = 0; i <= order; ++i) {
        tangent.ok[i][0] = !vector_is_null(curve[i + 1]);
        if (tangent.ok[i][0]) tangent.d[i][0] = curve[i + 1];
    }
    sgrid t_e;
    dot_derivatives(t_e, tangent, e, set);
    if (!tangent.ok[0][0]) {
        *status = 1;
        return point;
    }
    const double te0 = t_e.d[0][0];
    const double ta0 = dot(curve[1], a);
    const double m = std::sqrt(te0 * te0 + ta0 * ta0);
    if (m <= tol) {
        ERR_report(module_name, file_label, "eval_offset_spun", ERR_mild_internal, 0,
                   "First derivative of profile curve is zero or normal to spin axis => cannot compute the svec.");
        *status = 1;
        return point;
    }
    // G = t_e a - t_a e, m^2 = t_e^2 + t_a^2, F = C + d G / m.
    sgrid t_a;
    for (int i = 0; i <= order; ++i) {
        t_a.ok[i][0] = tangent.ok[i][0];
        t_a.d[i][0] = tangent.ok[i][0] ? dot(tangent.d[i][0], a) : 0.0;
    }
    vgrid big_g;
    clear(big_g);
    sgrid mm;
    for (int i = 0; i <= order; ++i) {
        bool ok = t_e.ok[i][0];
        vector sum = t_e.d[i][0] * a;
        double msum = 0.0;
        for (int p = 0; p <= i && ok; ++p) {
            if (!t_a.ok[p][0] || !e.ok[i - p][0] || !t_e.ok[p][0] || !t_e.ok[i - p][0] || !t_a.ok[i - p][0]) {
                ok = false;
                break;
            }
            sum = sum - (binomial[i][p] * t_a.d[p][0]) * e.d[i - p][0];
            msum += binomial[i][p] * (t_e.d[p][0] * t_e.d[i - p][0] + t_a.d[p][0] * t_a.d[i - p][0]);
        }
        big_g.d[i][0] = sum;
        big_g.ok[i][0] = ok;
        mm.d[i][0] = msum;
        mm.ok[i][0] = ok;
    }
    vgrid direction;
    divide_by_root(direction, big_g, mm, set);
    vgrid f;
    clear(f);
    for (int i = 0; i <= order; ++i) {
        f.ok[i][0] = direction.ok[i][0] && !vector_is_null(curve[i]);
        if (f.ok[i][0]) f.d[i][0] = curve[i] + d * direction.d[i][0];
    }
    RES_pull_parm_into_zeroth(v, 0.0, two_pi);
    const double cv = std::cos(v);
    const double sv = std::sin(v);
    *point = b + turned(f.d[0][0] - b, a, 0, cv, sv);
    if (result == 2) {
        *status = 3;
        return point;
    }
    if (result == 3 && *status != 3) *status = 2;
    if (derivatives != nullptr && (n_u > 0 || n_v > 0)) {
        bool complete = true;
        write_spun_entries(derivatives, f, b, a, cv, sv, n_u, n_v, triangular, *point, complete);
        if (!complete && *status == 0) *status = 3;
    }
    return point;
}

// ---------------------------------------------------------------------------
// Parameterisation
// ---------------------------------------------------------------------------

namespace {

bool within_tol(vector a, vector b, double tol)
{
    vector d = a - b;
    if (std::fabs(d.x) < 1e-18) d.x = 0.0;
    if (std::fabs(d.y) < 1e-18) d.y = 0.0;
    if (std::fabs(d.z) < 1e-18) d.z = 0.0;
    return dot(d, d) <= tol * tol;
}

// The offset evaluated point-only at (u, v) lies on p: true with the
// parameters written.
bool corner_matches(svec* s, node* offset, double u, double v, double tol)
{
    if (u == NULL_DOUBLE || v == NULL_DOUBLE) return false;
    svec at{};
    if (QSU_svec_at_parms(&at, nullptr, 0, 0, u, v, offset, false, false) != 0) return false;
    if (!within_tol(at.pvec, s->pvec, tol)) return false;
    s->u = u;
    s->v = v;
    return true;
}

bool relax(svec* foot, node* surface, vector point, int flag, double distance, double u_guess, double v_guess)
{
    REL_su_est_s estimate{};
    REL_est_parms_on_surface(&estimate, surface, point, flag, distance);
    if (u_guess != NULL_DOUBLE && v_guess != NULL_DOUBLE) {
        estimate.parms[0] = u_guess;
        estimate.parms[1] = v_guess;
    }
    int status = 0;
    return REL_to_surface(foot, &status, 1, &estimate);
}

}  // namespace

int QSU__parameterise_offset(svec* s, double u_guess, double v_guess)
{
    auto* offset = reinterpret_cast<OFFSET_SURF_s*>(s->surface);
    node* under = offset->surface;
    const double tol = RES_linear();
    if (under != nullptr && DS_node_type(under) == SPUN_SURF_nt) {
        const auto* spun = reinterpret_cast<const SPUN_SURF_s*>(under);
        if (!vector_is_null(spun->x_axis) && dot(spun->x_axis, spun->x_axis) > 0.0)
            return QSU__parameterise_offset_spun(s, tol);
    }
    const QSU_depth_guard depth;
    if (!depth.entered || under == nullptr) return 2;

    QSU_p_space_class space{};
    QSU_classify_p_space(&space, under);
    const bool degenerate = space.u_start == QSU_degenerate || space.u_end == QSU_degenerate ||
                            space.v_start == QSU_degenerate || space.v_end == QSU_degenerate;
    if (degenerate) {
        svec foot{};
        if (relax(&foot, s->surface, s->pvec, 1, NULL_DOUBLE, u_guess, v_guess) && foot.u != NULL_DOUBLE &&
            foot.v != NULL_DOUBLE && within_tol(foot.pvec, s->pvec, tol)) {
            s->u = foot.u;
            s->v = foot.v;
            return 0;
        }
    }

    // A chain of offsets is relaxed onto the surface at its bottom.
    node* bottom = under;
    double distance = offset->offset;
    if (!bottom_of_chain(&bottom, &distance)) return 2;
    svec foot{};
    if (relax(&foot, bottom, s->pvec, 1, distance, u_guess, v_guess) &&
        std::fabs(length(s->pvec - foot.pvec) - std::fabs(distance)) <= tol) {
        if (foot.u == NULL_DOUBLE || foot.v == NULL_DOUBLE) {
            if (QSU_parameterise_svec(&foot) == 1) {
                s->u = foot.u;
                s->v = foot.v;
                return 1;
            }
        }
        if (foot.u == NULL_DOUBLE || foot.v == NULL_DOUBLE) return 2;
        s->u = foot.u;
        s->v = foot.v;
        return 0;
    }

    if (DS_node_type(under) == PARASURF_nt) {
        ERR_report(module_name, file_label, "QSU__parameterise_offset", ERR_warning, 0,
                   "REL failed for parasurf - trying underlying cps");
        auto* patch = reinterpret_cast<PARASURF_s*>(under);
        svec on_cps{};
        if (!relax(&on_cps, reinterpret_cast<node*>(patch->cps), s->pvec, 0, NULL_DOUBLE, u_guess, v_guess)) return 2;
        const double col = patch->col, row = patch->row;
        if (!(on_cps.u > col - tol && on_cps.u < col + tol + 1.0 && on_cps.v > row - tol && on_cps.v < row + tol + 1.0))
            return 2;
        s->u = std::clamp(on_cps.u - col, 0.0, 1.0);
        s->v = std::clamp(on_cps.v - row, 0.0, 1.0);
        return 0;
    }

    // A degenerate side maps to one point: one corner of it stands for it.
    QSU_p_space_class own{};
    QSU_classify_p_space(&own, s->surface);
    if ((own.u_start == QSU_degenerate || own.v_start == QSU_degenerate) &&
        corner_matches(s, s->surface, own.u.low, own.v.low, tol))
        return 0;
    if (own.u_end == QSU_degenerate) {
        if (corner_matches(s, s->surface, own.u.high, own.v.low, tol)) return 0;
    } else if (own.v_end == QSU_degenerate) {
        if (corner_matches(s, s->surface, own.u.low, own.v.high, tol)) return 0;
    }
    return 2;
}

int QSU__parameterise_offset_spun(svec* s, double tol)
{
    auto* offset = reinterpret_cast<OFFSET_SURF_s*>(s->surface);
    auto* spun = reinterpret_cast<SPUN_SURF_s*>(offset->surface);
    const vector b = spun->base;
    const vector a = spun->axis;
    const vector x = spun->x_axis;
    const vector y = cross(a, x);
    const vector p = s->pvec;
    const vector foot = b + dot(p - b, a) * a;
    vector r = p - foot;
    if (std::fabs(r.x) < 1e-18) r.x = 0.0;
    if (std::fabs(r.y) < 1e-18) r.y = 0.0;
    if (std::fabs(r.z) < 1e-18) r.z = 0.0;

    if (dot(r, r) <= tol * tol) {
        QSU_p_space_class own{};
        QSU_classify_p_space(&own, s->surface);
        if (own.u_start == QSU_degenerate && corner_matches(s, s->surface, own.u.low, own.v.low, tol)) return 0;
        if (own.u_end == QSU_degenerate && corner_matches(s, s->surface, own.u.high, own.v.low, tol)) return 0;
        return 2;
    }

    const vector turned_in = foot + length(r) * x;
    REL_cu_est_s estimate{};
    REL_est_parm_on_curve(&estimate, spun->profile, turned_in);
    cvec on_profile{};
    int status = 0;
    if (!REL_to_curve(&on_profile, &status, 1, &estimate, 1)) return 2;
    if (on_profile.t == NULL_DOUBLE) QCU_parameterise_cvec(&on_profile, 1);
    if (on_profile.t == NULL_DOUBLE) return 2;
    double u = on_profile.t;
    double v = std::atan2(dot(r, y), dot(r, x));
    if (v < 0.0) v += two_pi;
    if (v > two_pi) v -= two_pi;
    s->v = v;

    QSU_p_space_class own{};
    QSU_classify_p_space(&own, s->surface);
    QCU_p_space_class profile{};
    QCU_classify_p_space(&profile, spun->profile);
    const double eps = RES_angular();
    const bool start_degenerate = own.u_start == QSU_degenerate;
    const bool end_degenerate = own.u_end == QSU_degenerate;
    const double u_low = own.u.low, u_high = own.u.high;
    if (profile.start == 0) {
        const double period = profile.range.high - profile.range.low;
        const double tau = std::fabs(period) * eps;
        for (int k = 0; k < 100 && u_high != NULL_DOUBLE && u > u_high; ++k) {
            if (!end_degenerate && std::fabs(u_high - u) <= tau) break;
            u -= period;
        }
        for (int k = 0; k < 100 && u_low != NULL_DOUBLE && u < u_low; ++k) {
            if (!start_degenerate && std::fabs(u_low - u) <= tau) break;
            u += period;
        }
        s->u = u;
        if (u_high == NULL_DOUBLE || u <= u_high) return 0;
        return (!end_degenerate && std::fabs(u_high - u) <= tau) ? 0 : 1;
    }
    s->u = u;
    const double tau = (u_low == NULL_DOUBLE || u_high == NULL_DOUBLE) ? 1000.0 * eps : std::fabs(u_high - u_low) * eps;
    if (u_low != NULL_DOUBLE && u < u_low) return (start_degenerate || u_low - u > tau) ? 1 : 0;
    if (u_high == NULL_DOUBLE || u <= u_high) return 0;
    return (end_degenerate || u - u_high > tau) ? 1 : 0;
}
