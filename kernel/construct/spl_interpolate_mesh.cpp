// SPL_INTERPOLATE_MESH: a bicubic B-surface through a rectangular mesh of
// points, with derivatives along its boundaries and twists at its corners,
// or periodic in either direction.
//
// Every column (fixed u) is interpolated in v with the same v parameters,
// so that the column curves share one knot vector and vertex count; their
// control points are then interpolated across u as rows of one system, and
// the result is the surface's control net (v varying fastest).
//
// Invariants: the column and derivative curves and every work array are
// temporary and freed before returning, on every path; a mesh whose
// parameters give no interpolation gives no surface; the only report is
// the severe "CNS_b_surface failed" (curve makers report their own).
#include "kernel/maths/spl.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/construct/cns.h"
#include "kernel/data/gds_copy.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstring>

namespace {

constexpr const char* module_name = "SPL";
constexpr const char* file_label = "SPL_INTERPOLATE_MESH";
// Up to 25 knots in either direction use stack arrays in make_surface.
constexpr int local_knots = 25;

// The order matters: the u sides come first, so a value below v_start identifies a u side in
// SPL__check_mesh. The values also index the ends array.
enum { u_start, u_end, v_start, v_end };
// Each corner is named by its u side, then its v side. The tables u_of and v_of in SPL__check_mesh
// follow this order.
enum { twist_us_vs, twist_us_ve, twist_ue_vs, twist_ue_ve };

node* as_node(void* p) { return static_cast<node*>(p); }

double* new_doubles(int n) { return static_cast<double*>(DS_alloc(static_cast<int>(sizeof(double)) * n, 2, nullptr)); }

// Compares squared lengths, so no square root is taken, and a distance equal to the linear
// precision still counts as coincident. Components under 1e-18 are zeroed first and add nothing.
bool coincide(vector a, vector b)
{
    vector d = a - b;
    for (double* c : {&d.x, &d.y, &d.z})
        if (std::fabs(*c) < 1e-18) *c = 0.0;
    return dot(d, d) <= RES_linear() * RES_linear();
}

// The mesh is stored with u varying fastest: with nu equal to 4, the point at i = 1, j = 2 has
// index 9. The control net and the transposed block in SPL__interpolate_mesh run the other way.
vector at(const SPL_mesh* mesh, int i, int j) { return mesh->points[j * mesh->nu + i]; }

bool given(const SPL_mesh_twists* twists, int k) { return twists != nullptr && !vector_is_null(twists->twist[k]); }

// The temporary curves of one interpolation, deleted with the scope.
class curve_set {
public:
    // Two slots beyond the n columns hold the derivative curves, start at index n and end at n +
    // 1. A null slot means there is no such curve.
    explicit curve_set(int n)
        : curves_(static_cast<B_CURVE_s**>(DS_alloc(static_cast<int>(sizeof(B_CURVE_s*)) * (n + 2), 2, nullptr))),
          n_(n + 2)
    {
    }
    ~curve_set()
    {
        // Runs on early returns too, so columns finished before a failure are deleted with the
        // rest.
        for (int i = 0; i < n_; ++i)
            if (curves_[i] != nullptr) GDS_delete_node(as_node(curves_[i]));
        DS_free(curves_);
    }
    // Two sets sharing the same curves would delete them twice.
    curve_set(const curve_set&) = delete;
    curve_set& operator=(const curve_set&) = delete;
    B_CURVE_s*& operator[](int i) { return curves_[i]; }
    B_CURVE_s** get() { return curves_; }

private:
    B_CURVE_s** curves_;
    int n_;
};

struct knot_record {
    SPL_knot_array ka;
    ~knot_record()
    {
        if (ka.knots != nullptr) DS_free(ka.knots);
    }
};

// Takes the u knots from the system just solved and everything about v from the first column,
// which can stand for the others because they share parameters and end codes.
B_SURFACE_s* make_surface(const SPL_vertex_array* control, const SPL_knot_array* u_knots, const B_CURVE_s* first,
                          bool closed_u, bool closed_v, int allocation)
{
    const NURBS_CURVE_s* v = first->nurbs;
    const int n_v_knots = v->n_knots;
    // Distinct u knots: a knot within 1000 x the angular precision of the
    // last distinct one raises its multiplicity.
    double u_local[local_knots];
    int u_mult_local[local_knots];
    int v_mult_local[local_knots];
    const bool big_u = u_knots->n_knots > local_knots;
    double* u_values = big_u ? new_doubles(u_knots->n_knots) : u_local;
    int* u_mults = big_u ? static_cast<int*>(DS_alloc(static_cast<int>(sizeof(int)) * u_knots->n_knots, 2, nullptr))
                         : u_mult_local;
    // The guards get null for stack arrays, so they have nothing to free unless the knots went to
    // workspace.
    DS_block_scope u_values_guard(big_u ? u_values : nullptr), u_mults_guard(big_u ? u_mults : nullptr);
    int* v_mults = n_v_knots > local_knots
                       ? static_cast<int*>(DS_alloc(static_cast<int>(sizeof(int)) * n_v_knots, 2, nullptr))
                       : v_mult_local;
    DS_block_scope v_mults_guard(v_mults == v_mult_local ? nullptr : v_mults);
    // The column curve already stores distinct v knots with their multiplicities, so v needs no
    // merging here, unlike u.
    for (int i = 0; i < n_v_knots; ++i) v_mults[i] = v->knot_mult->mult[i];

    const double merge = 1000.0 * RES_angular();
    int n_u_knots = 0;
    for (int i = 0; i < u_knots->n_knots; ++i) {
        const double k = u_knots->knots[i];
        // Compares with the latest distinct value, so the knots must be in ascending order.
        // Clamped knots 0, 0, 0, 0, 1, 2, 2, 2, 2 become the values 0, 1, 2 with multiplicities 4,
        // 1, 4.
        if (n_u_knots > 0 && std::fabs(k - u_values[n_u_knots - 1]) <= merge) {
            ++u_mults[n_u_knots - 1];
            continue;
        }
        u_values[n_u_knots] = k;
        u_mults[n_u_knots] = 1;
        ++n_u_knots;
    }
    const int vertex_dim = v->vertex_dim;
    B_SURFACE_s* surface = nullptr;
    // The u degree is fixed at 3, but the v degree is read from the column: with ruled set, two
    // rows and both v codes 0, the columns are straight and of degree 1. Each row of control holds
    // one v line of control points, which is what makes v vary fastest.
    if (CNS_b_surface(&surface, 3, v->degree, control->n_vertices, v->n_vertices, control->vertices, n_u_knots,
                      n_v_knots, u_values, v->knots->knots, u_mults, v_mults, true, 1, 1, true, false,
                      u_knots->periodic, v->periodic, true, closed_u, closed_v, v->rational, vertex_dim, false, 1,
                      false, 0, first->sense, allocation) != CNS_b_surface_made) {
        ERR_report(module_name, file_label, "make_surface", ERR_severe, 0, "CNS_b_surface failed");
        return nullptr;
    }
    return surface;
}

// Treats the complete set of control points of a column as one point in a space of many
// dimensions, so a single solve across u handles every v control point at once. This works because
// the columns have the same knots.
B_SURFACE_s* interpolate_across_u(B_CURVE_s** columns, int nu, const B_CURVE_s* start_derivative, int start_code,
                                  const B_CURVE_s* end_derivative, int end_code, const double* u_parameters,
                                  bool closed_u, bool closed_v, int allocation)
{
    const NURBS_CURVE_s* first = columns[0]->nurbs;
    // The length of one such point: six control points of three coordinates give 18, and five
    // columns then fill a block of 90 doubles.
    const int row = first->n_vertices * first->vertex_dim;
    // The copying below uses one row length for every column, so a column of another size has to
    // stop the work before memory is read past its end.
    for (int i = 1; i < nu; ++i)
        if (columns[i]->nurbs->n_vertices * columns[i]->nurbs->vertex_dim != row) return nullptr;
    // The derivative curves serve as end vectors of the same length, so they must match as well.
    for (const B_CURVE_s* d : {start_derivative, end_derivative})
        if (d != nullptr && d->nurbs->n_vertices * d->nurbs->vertex_dim != row) return nullptr;

    double* block = new_doubles(nu * row);
    DS_block_scope block_guard(block);
    for (int i = 0; i < nu; ++i)
        std::memcpy(block + i * row, columns[i]->nurbs->bspline_vertices->vertices, sizeof(double) * row);

    // Periodicity comes from the start code alone. It calls for nu + 1 parameters, and that many
    // are read from u_parameters.
    const bool periodic = start_code == SPL_end_periodic;
    const int count = periodic ? nu + 1 : nu;
    knot_record u;
    u.ka = SPL_knot_array{new_doubles(count), count, periodic};
    // A private copy is needed because clamping works on the array in place, while u_parameters is
    // const and may belong to the caller.
    std::memcpy(u.ka.knots, u_parameters, sizeof(double) * count);
    SPL_clamp_knots(&u.ka, 4);

    const SPL_vertex_array rows{block, nu, row};
    SPL_vertex_array control{};
    // Interpolation with fixed knots and end conditions is linear in its data. The control points
    // of a derivative curve are therefore the u derivatives of the column control points, and can
    // be used directly as end vectors. A null pointer means that side has no derivative.
    SPL_interpolate_control_points(
        &control, &rows, start_derivative != nullptr ? start_derivative->nurbs->bspline_vertices->vertices : nullptr,
        start_code, end_derivative != nullptr ? end_derivative->nurbs->bspline_vertices->vertices : nullptr,
        end_code, &u.ka);
    // No control points means the system had no solution. The result is then a null surface
    // without a report.
    if (control.vertices == nullptr) return nullptr;
    // The control points have to outlive make_surface, which reads them, so the guard sits in this
    // scope.
    DS_block_scope control_guard(control.vertices);
    return make_surface(&control, &u.ka, columns[0], closed_u, closed_v, allocation);
}

// The curve in v through `points` (nv of them) with the v conditions.
B_CURVE_s* column_curve(const vector* points, int nv, vector start, int start_code, vector end, int end_code,
                        const double* v_parameters, bool ruled)
{
    // The cast relies on vector being three consecutive doubles. The curve is temporary and
    // belongs to the curve_set slot it is stored in.
    return SPL_interpolate_pvecs_new(reinterpret_cast<const double*>(points), nv, start, start_code, end, end_code,
                                     v_parameters, ruled, DS_temporary);
}

B_SURFACE_s* SPL__interpolate_mesh(const SPL_mesh* mesh, const SPL_mesh_ends* ends, const SPL_mesh_twists* twists,
                                   const double* u_parameters, const double* v_parameters, bool ruled,
                                   int allocation)
{
    const int nu = mesh->nu, nv = mesh->nv;
    // Smaller meshes are turned away before any allocation. A null surface is the sole sign of
    // this, as no code is returned.
    if (nu < 2 || nv < 2 || mesh->points == nullptr) return nullptr;
    const SPL_mesh_end* e = ends->end;
    bool closed_v = e[v_start].code == SPL_end_periodic;
    // Without a periodic code, the surface is closed in v only if the first and last rows meet at
    // every column. One gap ends the loop with the flag still false, and the flag is set on
    // reaching the last column: with nu equal to 3, columns 0, 1 and 2 must all meet. Closure
    // found this way leaves the end conditions as they are.
    for (int i = 0; i < nu && !closed_v; ++i)
        if (!coincide(at(mesh, i, 0), at(mesh, i, nv - 1))) break;
        else if (i == nu - 1) closed_v = true;
    // The same test in the other direction, comparing the first and last columns at every row.
    bool closed_u = e[u_start].code == SPL_end_periodic;
    for (int j = 0; j < nv && !closed_u; ++j)
        if (!coincide(at(mesh, 0, j), at(mesh, nu - 1, j))) break;
        else if (j == nv - 1) closed_u = true;

    // These hold derived parameters, and u_parameters and v_parameters may point into them until
    // the end, so they must stay in this outer scope.
    knot_record v_chosen, u_chosen;
    if (v_parameters == nullptr) {
        // Each row counts as one point of 3 * nu coordinates, so the chord lengths reflect the
        // whole row and give one set of v parameters for every column. The mesh is already stored
        // by rows, so it can be used in place.
        const SPL_vertex_array rows{const_cast<double*>(reinterpret_cast<const double*>(mesh->points)), nv, 3 * nu};
        if (!SPL_chord_parameters(&v_chosen.ka, &rows, e[v_start].code == SPL_end_periodic, 3)) return nullptr;
        v_parameters = v_chosen.ka.knots;
    }
    vector* block = static_cast<vector*>(DS_alloc(static_cast<int>(sizeof(vector)) * nu * nv, 2, nullptr));
    DS_block_scope block_guard(block);
    // Transposes the mesh so that each column is contiguous, as column_curve and the u chord
    // lengths need. With nv equal to 3, the point at i = 2, j = 1 moves to index 7.
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) block[i * nv + j] = at(mesh, i, j);
    if (u_parameters == nullptr) {
        // The transposed block lets the columns serve as points of 3 * nv coordinates.
        const SPL_vertex_array columns{reinterpret_cast<double*>(block), nu, 3 * nv};
        if (!SPL_chord_parameters(&u_chosen.ka, &columns, e[u_start].code == SPL_end_periodic, 3)) return nullptr;
        u_parameters = u_chosen.ka.knots;
    }

    curve_set curves(nu);
    const vector zero{0, 0, 0};
    const int vs = e[v_start].code, ve = e[v_end].code;
    for (int i = 0; i < nu; ++i) {
        // The derivative arrays are read only under the derivative code. Other codes pass the null
        // vector, which the curve code takes as not given.
        const vector start = vs == SPL_end_derivative ? e[v_start].derivatives[i] : null_vector;
        const vector end = ve == SPL_end_derivative ? e[v_end].derivatives[i] : null_vector;
        curves[i] = column_curve(block + i * nv, nv, start, vs, end, ve, v_parameters, ruled);
        // One failed column abandons the surface, because interpolation across u needs them all.
        if (curves[i] == nullptr) return nullptr;
    }
    // Interpolates the u derivatives along one u side as if they were points. The twists at its
    // two corners act as the v derivatives at its ends, with zero for a twist not given. Using the
    // same v codes, parameters and ruled flag as the columns gives it matching knots and vertex
    // count, which interpolate_across_u depends on.
    const auto derivative_curve = [&](int end, int twist_start, int twist_end) -> B_CURVE_s* {
        const vector start = vs == SPL_end_derivative ? (given(twists, twist_start) ? twists->twist[twist_start] : zero)
                                                      : null_vector;
        const vector finish =
            ve == SPL_end_derivative ? (given(twists, twist_end) ? twists->twist[twist_end] : zero) : null_vector;
        return column_curve(e[end].derivatives, nv, start, vs, finish, ve, v_parameters, ruled);
    };
    // Slot nu is filled only for a derivative start; the end side uses slot nu + 1 in the same
    // way.
    if (e[u_start].code == SPL_end_derivative) {
        curves[nu] = derivative_curve(u_start, twist_us_vs, twist_us_ve);
        if (curves[nu] == nullptr) return nullptr;
    }
    if (e[u_end].code == SPL_end_derivative) {
        curves[nu + 1] = derivative_curve(u_end, twist_ue_vs, twist_ue_ve);
        if (curves[nu + 1] == nullptr) return nullptr;
    }
    return interpolate_across_u(curves.get(), nu, curves[nu], e[u_start].code, curves[nu + 1], e[u_end].code,
                                u_parameters, closed_u, closed_v, allocation);
}

bool too_long(vector v)
{
    const double c[3] = {v.x, v.y, v.z};
    return SPL_derivative_too_long(c, 3);
}

}  // namespace

// Runs no checks. SPL__check_mesh is separate and returns a code, whereas a failure here shows as
// a null surface.
B_SURFACE_s* SPL_interpolate_mesh(const SPL_mesh* mesh, const SPL_mesh_ends* ends, const SPL_mesh_twists* twists,
                                  const double* u_parameters, const double* v_parameters, bool ruled,
                                  int allocation)
{
    return SPL__interpolate_mesh(mesh, ends, twists, u_parameters, v_parameters, ruled, allocation);
}

// Returns 0 or the code of the first failing test, so the order settles which problem is named
// when there are several.
int SPL__check_mesh(const SPL_mesh* mesh, const SPL_mesh_ends* ends, const SPL_mesh_twists* twists,
                    const double* u_parameters, const double* v_parameters, int n_u_parameters,
                    int n_v_parameters, int dim)
{
    const int nu = mesh->nu, nv = mesh->nv;
    const SPL_mesh_end* e = ends->end;
    const bool u_periodic = e[u_start].code == SPL_end_periodic;
    const bool v_periodic = e[v_start].code == SPL_end_periodic;

    // A periodic direction has no ends, so even an array of derivatives on either side is a
    // contradiction.
    if ((u_periodic && (e[u_start].derivatives != nullptr || e[u_end].derivatives != nullptr)) ||
        (v_periodic && (e[v_start].derivatives != nullptr || e[v_end].derivatives != nullptr)))
        return 2;
    // A single meeting pair is enough for 21, since a periodic mesh must not repeat its first
    // column at the end. The nu test keeps a lone column from being compared with itself.
    if (u_periodic && nu > 1)
        for (int j = 0; j < nv; ++j)
            if (coincide(at(mesh, 0, j), at(mesh, nu - 1, j))) return 21;
    if (v_periodic && nv > 1)
        for (int i = 0; i < nu; ++i)
            if (coincide(at(mesh, i, 0), at(mesh, i, nv - 1))) return 21;
    // A periodic direction needs one extra parameter for the closing span, so five columns take
    // six u parameters.
    if (u_parameters != nullptr && n_u_parameters != nu + (u_periodic ? 1 : 0)) return 22;
    if (v_parameters != nullptr && n_v_parameters != nv + (v_periodic ? 1 : 0)) return 22;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i) {
            // Each point is compared with its neighbour at the previous i and then at the previous
            // j. This applies even when parameters are given, unlike the coincidence test in
            // SPL__check_pvecs.
            if (i > 0 && coincide(at(mesh, i - 1, j), at(mesh, i, j))) return 4;
            if (j > 0 && coincide(at(mesh, i, j - 1), at(mesh, i, j))) return 4;
        }
    for (const SPL_mesh_end& end : ends->end)
        if (SPL_bad_end_code(end.code)) return 1;
    if (SPL_end_codes_disagree(e[u_start].code, e[u_end].code) || SPL_end_codes_disagree(e[v_start].code, e[v_end].code))
        return 2;
    // A periodic direction needs three points and an open one two, the same minimum that the cubic
    // curve solver uses.
    if (nu < (u_periodic ? 3 : 2) || nv < (v_periodic ? 3 : 2)) return 10;
    const auto rows_coincide = [&](int a, int b) {
        for (int i = 0; i < nu; ++i)
            if (!coincide(at(mesh, i, a), at(mesh, i, b))) return false;
        return true;
    };
    const auto columns_coincide = [&](int a, int b) {
        for (int j = 0; j < nv; ++j)
            if (!coincide(at(mesh, a, j), at(mesh, b, j))) return false;
        return true;
    };
    if (v_parameters == nullptr) {
        for (int j = 1; j < nv; ++j)
            if (rows_coincide(j - 1, j)) return 9;
        if (v_periodic && rows_coincide(nv - 1, 0)) return 9;
    }
    if (u_parameters == nullptr) {
        for (int i = 1; i < nu; ++i)
            if (columns_coincide(i - 1, i)) return 9;
        if (u_periodic && columns_coincide(nu - 1, 0)) return 9;
    }
    // The mesh is checked as one flat list of nu * nv points, so its layout does not matter here.
    if (SPL__invalid_pvecs(reinterpret_cast<const double*>(mesh->points), nu * nv, 3)) return 5;
    for (int k = 0; k < 4; ++k) {
        if (e[k].code != SPL_end_derivative || e[k].derivatives == nullptr) continue;
        // A u side has one derivative per row and a v side one per column: a mesh with nu 4 and nv
        // 6 has 6 on each u side and 4 on each v side.
        const int count = k < v_start ? nv : nu;
        for (int i = 0; i < count; ++i)
            if (too_long(e[k].derivatives[i])) return 11;
    }
    if (twists != nullptr) {
        const int u_of[4] = {u_start, u_start, u_end, u_end};
        const int v_of[4] = {v_start, v_end, v_start, v_end};
        // A twist is used only where both sides meeting at its corner have the derivative code, so
        // other twists are not tested, however long they are.
        for (int k = 0; k < 4; ++k)
            if (e[u_of[k]].code == SPL_end_derivative && e[v_of[k]].code == SPL_end_derivative && given(twists, k) &&
                too_long(twists->twist[k]))
                return 11;
    }
    // Repeats in either direction come before the validity tests, so they give 18 even if the
    // other direction's parameters are also invalid.
    if (u_parameters != nullptr && SPL_parameters_repeat(u_parameters, n_u_parameters)) return 18;
    if (v_parameters != nullptr && SPL_parameters_repeat(v_parameters, n_v_parameters)) return 18;
    if (u_parameters != nullptr && !SPL_parameters_valid(u_parameters, n_u_parameters)) return 12;
    if (v_parameters != nullptr && !SPL_parameters_valid(v_parameters, n_v_parameters)) return 12;
    if (SPL_bad_dimension(dim)) return 20;
    return 0;
}
