// FCT_MAKE_FACETS: the initial facets of a net by its kind, and the strip
// makers that lay a grid net strip by strip.
//
// A grid net (swept, spun, blend) is built from lines of facet vertices: a
// row holds the points of one v value along u, a column the points of one u
// value along v. Two neighbouring lines make one strip of facets; each strip
// shares every vertex and side of the line it has in common with the strip
// before it, so the finished grid is one connected net that `FCT_close_net`
// rings with its black exterior facet. A line of count 1 has collapsed to a
// pole and its strip is made of triangles round one apex vertex.
//
// Invariants kept:
// - a strip's facets run in line order; the first side of each (the one
//   made first in its ring) is the side it shares with the facet after it;
// - only two line buffers exist at a time, each freed once its strip is made;
// - a row whose first point could not be evaluated fails the net (its
//   vertices would have no position); one evaluated without derivatives
//   keeps the placeholder derivative (1, 0, 0).

#include "kernel/facet/fct.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

constexpr const char* label = "FCT_MAKE_FACETS";
constexpr double tiny_component = 1e-18;

// ---------------------------------------------------------------------------
// Strips
// ---------------------------------------------------------------------------

// Where the sides of one strip facet lie: the side shared with the facet
// after it (`next`), with the facet before it (`prev`), along the near line
// X and along the far line Y (-1: that line is a pole).
struct facet_shape {
    int sides;
    int next, prev, x, y;
};

facet_shape shape_of(bool column, bool x_pole, bool y_pole)
{
    if (x_pole && y_pole) return {2, 0, 1, -1, -1};
    if (!column) {
        if (x_pole) return {3, 0, 2, -1, 1};
        if (y_pole) return {3, 0, 1, 2, -1};
        return {4, 0, 2, 3, 1};
    }
    if (x_pole) return {3, 0, 1, -1, 2};
    if (y_pole) return {3, 0, 2, 1, -1};
    return {4, 0, 2, 1, 3};
}

// Corner k of facet i as (on the far line Y, point index); `j` is the
// index after i (0 for the closing facet of a wrapped strip).
struct corner {
    bool on_y;
    int index;
};

int corners_of(corner out[4], bool column, bool x_pole, bool y_pole, int i, int j)
{
    const int xi = x_pole ? 0 : i, xj = x_pole ? 0 : j, yi = y_pole ? 0 : i, yj = y_pole ? 0 : j;
    if (x_pole && y_pole) {
        out[0] = column ? corner{false, 0} : corner{true, 0};
        out[1] = column ? corner{true, 0} : corner{false, 0};
        return 2;
    }
    if (!column) {
        if (x_pole) {
            out[0] = {true, yj}, out[1] = {true, yi}, out[2] = {false, 0};
            return 3;
        }
        if (y_pole) {
            out[0] = {true, 0}, out[1] = {false, xi}, out[2] = {false, xj};
            return 3;
        }
        out[0] = {true, yj}, out[1] = {true, yi}, out[2] = {false, xi}, out[3] = {false, xj};
        return 4;
    }
    if (x_pole) {
        out[0] = {false, 0}, out[1] = {true, yi}, out[2] = {true, yj};
        return 3;
    }
    if (y_pole) {
        out[0] = {false, xj}, out[1] = {false, xi}, out[2] = {true, 0};
        return 3;
    }
    out[0] = {false, xj}, out[1] = {false, xi}, out[2] = {true, yi}, out[3] = {true, yj};
    return 4;
}

// Side k of a facet made by a strip maker: its first halfedge, k times on.
fct_halfedge* side(fct_facet* facet, int k)
{
    fct_halfedge* h = facet->loop->halfedge;
    for (int i = 0; i < k; ++i) h = h->forward;
    return h;
}

int side_count(fct_facet* facet)
{
    int n = 0;
    fct_halfedge* h = facet->loop->halfedge;
    do {
        ++n;
        h = h->forward;
    } while (h != facet->loop->halfedge && n < 8);
    return n;
}

// The facet after this one in its strip, or none.
fct_facet* following(fct_facet* facet)
{
    fct_halfedge* twin = side(facet, 0)->other;
    return twin != nullptr ? twin->loop->facet : nullptr;
}

// Which of a made strip's lines are poles, read from its first facet: a
// triangle whose far line is the pole shares its first corner with the
// facet after it; a lone triangle is taken to have its near line as pole.
void poles_of_strip(fct_facet* first, bool column, bool* x_pole, bool* y_pole)
{
    const int n = side_count(first);
    if (n == 4) {
        *x_pole = *y_pole = false;
        return;
    }
    if (n == 2) {
        *x_pole = *y_pole = true;
        return;
    }
    fct_facet* next = following(first);
    bool far_pole = false;
    if (next != nullptr && side_count(next) == 3) {
        // The apex is corner 0 of a row triangle (2 of a column one) when
        // the far line is the pole.
        const int apex = column ? 2 : 0;
        far_pole = side(first, apex)->vertex == side(next, apex)->vertex;
    }
    *y_pole = far_pole;
    *x_pole = !far_pole;
}

// The fvec of a made strip's pole vertex on its near (X) or far (Y) line.
const fct_fvec* pole_fvec(fct_facet* first, bool column, bool x_pole, bool y_pole, bool want_y)
{
    corner c[4];
    const int n = corners_of(c, column, x_pole, y_pole, 0, 1);
    for (int k = 0; k < n; ++k)
        if (c[k].on_y == want_y) return &side(first, k)->vertex->fvec;
    return nullptr;
}

// One strip between the near line X and the far line Y. X is given as new
// points (`x`) or as the far line of the strip `previous`; Y as new points
// (`y`) or as the near line of the strip `first_strip` (closing). A pole
// line that is shared gives its apex as the one point of its array.
fct_facet* make_strip(fct_net* net, bool column, bool close, int n, bool x_pole, const fct_fvec* x, bool y_pole,
                      const fct_fvec* y, fct_facet* previous, fct_facet* first_strip)
{
    const facet_shape shape = shape_of(column, x_pole, y_pole);
    facet_shape previous_shape{};
    facet_shape first_shape{};
    if (previous != nullptr) {
        bool px = false, py = false;
        poles_of_strip(previous, column, &px, &py);
        previous_shape = shape_of(column, px, py);
    }
    if (first_strip != nullptr) {
        bool fx = false, fy = false;
        poles_of_strip(first_strip, column, &fx, &fy);
        first_shape = shape_of(column, fx, fy);
    }
    // Both lines poles: one two-sided facet.
    const int made = x_pole && y_pole ? 1 : (n < 2 ? 1 : n - 1) + (close ? 1 : 0);
    fct_facet* first = nullptr;
    fct_facet* before = nullptr;
    fct_facet* beside_previous = previous;
    fct_facet* beside_first = first_strip;
    for (int i = 0; i < made; ++i) {
        const bool closing = close && i == made - 1 && i > 0;
        const int j = closing ? 0 : i + 1;
        fct_halfedge* shared[4] = {};
        if (before != nullptr) shared[shape.prev] = side(before, shape.next);
        if (closing) shared[shape.next] = side(first, shape.prev);
        if (beside_previous != nullptr && shape.x >= 0 && previous_shape.y >= 0)
            shared[shape.x] = side(beside_previous, previous_shape.y);
        if (beside_first != nullptr && shape.y >= 0 && first_shape.x >= 0)
            shared[shape.y] = side(beside_first, first_shape.x);
        corner c[4];
        const int sides = corners_of(c, column, x_pole, y_pole, i, j);
        fct_fvec fresh[4];
        int n_fresh = 0;
        for (int k = 0; k < sides; ++k) {
            if (shared[k] != nullptr || shared[(k + 1) % sides] != nullptr) continue;
            const fct_fvec* line = c[k].on_y ? y : x;
            if (line == nullptr)
                ERR_report("FCT", label, "make_strip", ERR_severe, 0, "Strip corner has neither a point nor a side");
            fresh[n_fresh++] = line[c[k].index];
        }
        fct_facet* facet = FCT_make_polygon_facet(net, sides, shared, fresh);
        if (first == nullptr) first = facet;
        before = facet;
        if (beside_previous != nullptr) beside_previous = following(beside_previous);
        if (beside_first != nullptr) beside_first = following(beside_first);
    }
    return first;
}

}  // namespace

fct_facet* make_first_row_strip(fct_net* net, bool close, int n, int count_x, const fct_fvec* x, int count_y,
                                const fct_fvec* y)
{
    return make_strip(net, false, close, n, count_x == 1, x, count_y == 1, y, nullptr, nullptr);
}

fct_facet* make_first_column_strip(fct_net* net, bool close, int n, int count_x, const fct_fvec* x, int count_y,
                                   const fct_fvec* y)
{
    return make_strip(net, true, close, n, count_x == 1, x, count_y == 1, y, nullptr, nullptr);
}

namespace {

fct_facet* next_strip(fct_net* net, bool column, bool close, int n, fct_facet* previous, int count_y,
                      const fct_fvec* y)
{
    bool px = false, py = false;
    poles_of_strip(previous, column, &px, &py);
    // A pole in the middle of a grid: the new strip's apex is a copy of the
    // previous strip's.
    fct_fvec apex{};
    const fct_fvec* x = nullptr;
    if (py) {
        apex = *pole_fvec(previous, column, px, py, true);
        x = &apex;
    }
    return make_strip(net, column, close, n, py, x, count_y == 1, y, previous, nullptr);
}

fct_facet* closing_strip(fct_net* net, bool column, bool close, int n, fct_facet* last, int count_first,
                         fct_facet* first)
{
    bool lx = false, ly = false, fx = false, fy = false;
    poles_of_strip(last, column, &lx, &ly);
    poles_of_strip(first, column, &fx, &fy);
    fct_fvec x_apex{}, y_apex{};
    const fct_fvec* x = nullptr;
    const fct_fvec* y = nullptr;
    if (ly) {
        x_apex = *pole_fvec(last, column, lx, ly, true);
        x = &x_apex;
    }
    const bool first_pole = count_first == 1;
    if (first_pole) {
        // The first closing triangle's apex is a new copy of the first
        // strip's apex; the later ones share it.
        y_apex = *pole_fvec(first, column, true, fy, false);
        y = &y_apex;
    }
    return make_strip(net, column, close, n, ly, x, first_pole, y, last, first_pole ? nullptr : first);
}

}  // namespace

fct_facet* make_next_row_strip(fct_net* net, bool close, int n, fct_facet* previous, int count_y,
                               const fct_fvec* y)
{
    return next_strip(net, false, close, n, previous, count_y, y);
}

fct_facet* make_next_column_strip(fct_net* net, bool close, int n, fct_facet* previous, int count_y,
                                  const fct_fvec* y)
{
    return next_strip(net, true, close, n, previous, count_y, y);
}

fct_facet* make_closing_row_strip(fct_net* net, bool close, int n, fct_facet* last, int count_first,
                                  fct_facet* first)
{
    return closing_strip(net, false, close, n, last, count_first, first);
}

fct_facet* make_closing_column_strip(fct_net* net, bool close, int n, fct_facet* last, int count_first,
                                     fct_facet* first)
{
    return closing_strip(net, true, close, n, last, count_first, first);
}

fct_halfedge* nearest_facet_edge(const vector& point, fct_facet* facet, fct_loop* excluded)
{
    const vector normal = FCT_facet_normal(facet);
    const double linear = RES_linear();
    fct_halfedge* best = nullptr;
    double best_distance = 0.0;
    for (fct_loop* loop = facet->loop; loop != nullptr; loop = loop->next) {
        if (loop == excluded || loop->halfedge == nullptr) continue;
        fct_halfedge* h = loop->halfedge;
        int steps = 0;
        do {
            const vector a = h->vertex->fvec.pvec;
            const vector b = h->backward->vertex->fvec.pvec;
            const vector e = a - b;
            const vector s = MAT_normalise_scaled(cross(e, normal));
            const double d = dot(point - b, s);
            const double tp = dot(point, e);
            if (d > linear && dot(b, e) + linear < tp && tp < dot(a, e) - linear &&
                (best == nullptr || d < best_distance)) {
                best = h;
                best_distance = d;
            }
            h = h->forward;
        } while (h != loop->halfedge && ++steps < (1 << 24));
    }
    return best;
}

// ---------------------------------------------------------------------------
// Grid nets
// ---------------------------------------------------------------------------

namespace {

double length(const vector& v) { return std::sqrt(dot(v, v)); }

char sense_of(node* geometry) { return FCT__sense_of(geometry); }

bool want_normals()
{
    const FCT_run* run = FCT_run_data();
    return run->control != nullptr && run->control->want_normals;
}

vector snapped(vector v)
{
    if (std::fabs(v.x) < tiny_component) v.x = 0;
    if (std::fabs(v.y) < tiny_component) v.y = 0;
    if (std::fabs(v.z) < tiny_component) v.z = 0;
    return v;
}

bool coincident(const vector& a, const vector& b)
{
    const vector d = snapped(a - b);
    return dot(d, d) <= RES_linear_squared();
}

// A line buffer of n fvecs, freed when the scope ends.
class line_buffer {
public:
    explicit line_buffer(int n)
        : fvecs_(static_cast<fct_fvec*>(DS_alloc(int(sizeof(fct_fvec)) * (n < 1 ? 1 : n), 2, nullptr)))
    {
    }
    ~line_buffer() { DS_free(fvecs_); }
    line_buffer(const line_buffer&) = delete;
    line_buffer& operator=(const line_buffer&) = delete;
    fct_fvec* get() const { return fvecs_; }

private:
    fct_fvec* fvecs_;
};

// Evaluates the surface at (u, v) with the first derivative in u (when
// `in_u`) and the one in v (when `in_v`); a derivative not asked for is left
// null. False when no point came back; an asked derivative that did not come
// back is the placeholder (1, 0, 0) after the warning.
bool row_evaluation(vector* point, vector* pu, vector* pv, double u, double v, node* surface, const char* routine,
                    bool in_u = true, bool in_v = true)
{
    svec s{};
    vector d[4] = {null_vector, null_vector, null_vector, null_vector};
    const int n_u = in_u ? 1 : 0, n_v = in_v ? 1 : 0;
    const int status = QSU_svec_at_parms(&s, d, n_u, n_v, u, v, surface, false, false);
    const bool have_point = (status == 0 || status == 3) && !vector_is_null(d[0]);
    *point = have_point ? d[0] : null_vector;
    // Entry (i, j) is at place j (n_u + 1) + i.
    *pu = in_u ? d[1] : null_vector;
    *pv = in_v ? d[n_u + 1] : null_vector;
    if (status != 0 || (in_u && vector_is_null(*pu)) || (in_v && vector_is_null(*pv))) {
        ERR_report("FCT", label, routine, ERR_warning, 0, "Svec at parms failure u $f v $f surface $=node", u, v,
                   surface);
        if (in_u && (vector_is_null(*pu) || status != 0)) *pu = {1, 0, 0};
        if (in_v && (vector_is_null(*pv) || status != 0)) *pv = {1, 0, 0};
    }
    return have_point;
}

fct_fvec plain_fvec(const vector& position, double u, double v)
{
    fct_fvec f = FCT_null_fvec();
    f.pvec = position;
    f.u = u;
    f.v = v;
    f.singular = 'X';
    f.derivs = nullptr;
    return f;
}

// Swept lines: the points equally spaced along the sweep. `along_u` is a
// row (points at the u values, one v).
bool swept_fvecs(fct_fvec* buffer, int n, const double* values, const vector& step, double fixed,
                 const swept_description* d, bool along_u)
{
    vector p{}, pu{}, pv{};
    const double u0 = along_u ? values[0] : fixed, v0 = along_u ? fixed : values[0];
    // A row needs only the derivative across it (in v), a column the one in u.
    if (!row_evaluation(&p, &pu, &pv, u0, v0, d->surface, along_u ? "swept_row_fvecs" : "swept_col_fvecs",
                        !along_u, along_u))
        return false;
    vector normal = null_vector;
    if (want_normals()) normal = along_u ? MAT_normalise_scaled(cross(d->direction, pv))
                                         : MAT_normalise_scaled(cross(pu, d->direction));
    vector position = p;
    for (int i = 0; i < n; ++i) {
        if (i > 0) position = position + step;
        fct_fvec& f = buffer[i];
        f = plain_fvec(position, along_u ? values[i] : fixed, along_u ? fixed : values[i]);
        f.u_scale = along_u ? 1.0 : length(pu);
        f.v_scale = along_u ? length(pv) : 1.0;
        f.Pu = f.Pv = null_vector;
        f.normal = normal;
    }
    return true;
}

// Spun lines: rotations of the first point about the axis. The count made
// (n, or 1 on the axis), 0 when the first point could not be evaluated.
int spun_fvecs(fct_fvec* buffer, int n, const double* values, const vector& axis_point, const vector& axis,
               double cos_step, double sin_step, double fixed, node* surface, bool along_u)
{
    vector p{}, pu{}, pv{};
    const double u0 = along_u ? values[0] : fixed, v0 = along_u ? fixed : values[0];
    if (!row_evaluation(&p, &pu, &pv, u0, v0, surface, along_u ? "spun_row_fvecs" : "spun_col_fvecs")) return 0;
    const double u_scale = length(pu), v_scale = length(pv);
    const vector foot = MAT_project_point_on_line(p, axis_point, axis);
    const vector radius = snapped(p - foot);
    const bool normals = want_normals();
    auto fill = [&](fct_fvec& f, const vector& position, double value) {
        f = plain_fvec(position, along_u ? value : fixed, along_u ? fixed : value);
        f.u_scale = u_scale;
        f.v_scale = v_scale;
        f.Pu = f.Pv = null_vector;
    };
    if (dot(radius, radius) <= RES_linear_squared()) {
        fill(buffer[0], p, values[0]);
        buffer[0].singular = along_u ? 'u' : 'v';
        buffer[0].normal = null_vector;
        return 1;
    }
    const vector w = cross(axis, radius);
    vector n0 = null_vector, er{}, ew{};
    double a = 0, z = 0;
    if (normals) {
        n0 = MAT_normalise_scaled(cross(pu, pv));
        er = MAT_normalise_scaled(radius);
        ew = MAT_normalise_scaled(w);
        a = dot(er, n0);
        z = dot(axis, n0);
    }
    fill(buffer[0], p, values[0]);
    buffer[0].normal = n0;
    double c = 1, s = 0;
    for (int i = 1; i < n; ++i) {
        const double c_next = c * cos_step - s * sin_step;
        s = s * cos_step + c * sin_step;
        c = c_next;
        fill(buffer[i], foot + c * radius + s * w, values[i]);
        buffer[i].normal = normals ? MAT_normalise_scaled(c * a * er + s * a * ew + z * axis) : null_vector;
    }
    return n;
}

// Lays the lines of a grid net: `line(buffer, index)` fills line `index`
// (in row order) and gives its count, 0 on failure. `n` is the ordinary
// count, `wrap` closes each strip round its line, `close_lines` joins the
// last line back to the first.
template <class Fill>
bool lay_lines(fct_net* net, bool column, int n_lines, int n, bool wrap, bool close_lines, bool reversed,
               Fill&& line)
{
    if (n_lines < 2) return false;
    const auto index = [&](int k) { return reversed ? n_lines - 1 - k : k; };
    line_buffer a(n), b(n);
    const int count_first = line(a.get(), index(0));
    const int count_second = line(b.get(), index(1));
    if (count_first == 0 || count_second == 0) return false;
    fct_facet* first = column ? make_first_column_strip(net, wrap, n, count_first, a.get(), count_second, b.get())
                              : make_first_row_strip(net, wrap, n, count_first, a.get(), count_second, b.get());
    fct_facet* last = first;
    // A closed direction repeats its first line last: the closing strip
    // takes its place.
    for (int k = 2; k < n_lines; ++k) {
        if (k == n_lines - 1 && close_lines) break;
        const int count = line(a.get(), index(k));
        if (count == 0) return false;
        last = column ? make_next_column_strip(net, wrap, n, last, count, a.get())
                      : make_next_row_strip(net, wrap, n, last, count, a.get());
    }
    if (close_lines)
        last = column ? make_closing_column_strip(net, wrap, n, last, count_first, first)
                      : make_closing_row_strip(net, wrap, n, last, count_first, first);
    return true;
}

bool make_swept_facets(fct_net* net, bool reversed)
{
    const auto* d = static_cast<const swept_description*>(net->su_data);
    const auto* g = static_cast<const rectangle_grid*>(net->rectangle_data);
    const bool rows = d->code == 0;
    const double* along = rows ? g->u_values : g->v_values;
    const int n = rows ? g->u_count : g->v_count;
    const double* across = rows ? g->v_values : g->u_values;
    const int n_lines = rows ? g->v_count : g->u_count;
    const bool close_lines = rows ? g->closed_v : g->closed_u;
    svec s{};
    vector first[4], last[4];
    const double fixed = across[0];
    if (QSU_svec_at_parms(&s, first, 0, 0, rows ? along[0] : fixed, rows ? fixed : along[0], d->surface, false,
                          false) != 0 ||
        QSU_svec_at_parms(&s, last, 0, 0, rows ? along[n - 1] : fixed, rows ? fixed : along[n - 1], d->surface,
                          false, false) != 0)
        return false;
    const vector step = (1.0 / (n - 1)) * (last[0] - first[0]);
    const bool ok = lay_lines(net, !rows, n_lines, n, false, close_lines, reversed, [&](fct_fvec* buffer, int k) {
        return swept_fvecs(buffer, n, along, step, across[k], d, rows) ? n : 0;
    });
    if (ok) FCT_close_net(net);
    return ok;
}

bool make_spun_facets(fct_net* net, bool reversed)
{
    const auto* d = static_cast<const spun_description*>(net->su_data);
    const auto* g = static_cast<const rectangle_grid*>(net->rectangle_data);
    const bool rows = d->code == 0;
    const double* along = rows ? g->u_values : g->v_values;
    const bool wrap = rows ? g->closed_u : g->closed_v;
    const int n = (rows ? g->u_count : g->v_count) - (wrap ? 1 : 0);
    const double* across = rows ? g->v_values : g->u_values;
    const int n_lines = rows ? g->v_count : g->u_count;
    const bool close_lines = rows ? g->closed_v : g->closed_u;
    if (n < 2) return false;
    const double angle = along[1] - along[0];
    const double c = std::cos(angle), s = std::sin(angle);
    const bool ok = lay_lines(net, !rows, n_lines, n, wrap, close_lines, reversed, [&](fct_fvec* buffer, int k) {
        return spun_fvecs(buffer, n, along, d->axis_point, d->axis_direction, c, s, across[k], d->surface, rows);
    });
    if (ok) FCT_close_net(net);
    return ok;
}

// A blend section's column: its points along v, or one point when its two
// radial vectors coincide.
int blend_col_fvecs(fct_fvec* buffer, int n, const double* v_values, const blend_section* section, double u_scale,
                    double v_scale, bool reversed)
{
    const bool normals = want_normals();
    if (coincident(section->A, section->B)) {
        fct_fvec& f = buffer[0];
        f = plain_fvec(section->centre + section->A, section->u, v_values[0]);
        f.u_scale = u_scale;
        f.v_scale = 0;
        f.Pu = f.Pv = null_vector;
        f.singular = 'v';
        f.normal = normals ? MAT_normalise_scaled(section->A) : null_vector;
        return 1;
    }
    for (int i = 0; i < n; ++i) {
        const double t = section->angle_factor * v_values[i];
        const double ca = section->coeff_A == NULL_DOUBLE ? 0.0 : section->coeff_A;
        const double cb = section->coeff_B == NULL_DOUBLE ? 0.0 : section->coeff_B;
        const vector position =
            section->centre + (std::cos(t) - std::sin(t) * ca) * section->A + (std::sin(t) * cb) * section->B;
        fct_fvec& f = buffer[reversed ? n - 1 - i : i];
        f = plain_fvec(position, section->u, v_values[i]);
        f.u_scale = u_scale;
        f.v_scale = v_scale;
        f.Pu = f.Pv = null_vector;
        f.normal = normals ? MAT_normalise_scaled(position - section->centre) : null_vector;
    }
    return n;
}

bool make_blend_facets(fct_net* net, bool reversed)
{
    const auto* g = static_cast<const rectangle_grid*>(net->rectangle_data);
    double u_scale = NULL_DOUBLE, v_scale = NULL_DOUBLE;
    QSU_parameter_scale(&u_scale, &v_scale, net->surface);
    const int n = g->v_count;
    int n_sections = 0;
    for (const auto* s = static_cast<const blend_section*>(net->su_data); s != nullptr && n_sections < 100000;
         s = s->next)
        ++n_sections;
    // Columns run in list order; the reversed flag reverses the points of
    // each column, as the sections carry no index of their own.
    const blend_section* cursor = static_cast<const blend_section*>(net->su_data);
    int cursor_index = 0;
    const auto section_at = [&](int k) {
        while (cursor_index < k && cursor != nullptr) cursor = cursor->next, ++cursor_index;
        return cursor;
    };
    const bool ok = lay_lines(net, true, n_sections, n, g->closed_v, g->closed_u, false, [&](fct_fvec* buffer, int k) {
        const blend_section* s = section_at(k);
        return s == nullptr ? 0 : blend_col_fvecs(buffer, n, g->v_values, s, u_scale, v_scale, reversed);
    });
    if (ok) FCT_close_net(net);
    return ok;
}

// A cell line: along the first direction (a row) or the second (a column)
// from the node, n fvecs from the nodes' evaluations, stored from the last
// slot backwards when reversed.
void cell_line_fvecs(fct_fvec* buffer, const cell_node* start, int n, bool reversed, bool along_first)
{
    const bool normals = want_normals();
    const cell_node* c = start;
    for (int i = 0; i < n && c != nullptr; ++i) {
        fct_fvec& f = buffer[reversed ? n - 1 - i : i];
        f = plain_fvec(c->point.position, c->u, c->v);
        f.Pu = c->point.Pu;
        f.Pv = c->point.Pv;
        f.normal = normals ? c->point.normal : null_vector;
        c = along_first ? c->next_first : c->next_second;
    }
}

// The node k steps on from c, none when the chain ends first.
cell_node* cell_step(cell_node* c, int k, bool along_first)
{
    for (int i = 0; i < k && c != nullptr; ++i) c = along_first ? c->next_first : c->next_second;
    return c;
}

}  // namespace

bool make_cell_facets(fct_net* net, bool reversed)
{
    const auto* g = static_cast<const cell_net_data*>(net->su_data);
    if (g == nullptr || g->start == nullptr || g->n_first < 1 || g->n_second < 1) return false;
    cell_node* const s = g->start;
    cell_node* const t = cell_step(s, g->n_first, true);
    cell_node* const u = cell_step(s, g->n_second, false);
    if (t == nullptr || u == nullptr || t->next_second == nullptr || u->next_first == nullptr) return false;
    const auto at = [](const cell_node* c) { return c->point.position; };
    const bool p = coincident(at(s), at(s->next_second));
    const bool q = coincident(at(t), at(t->next_second));
    const bool r = coincident(at(s), at(s->next_first));
    const bool w = coincident(at(u), at(u->next_first));
    const bool closed_first = r == w || r ? coincident(at(s->next_second), at(t->next_second)) : coincident(at(s), at(t));
    const bool closed_second = p == q || p ? coincident(at(s->next_first), at(u->next_first)) : coincident(at(s), at(u));

    // Columns (lines along the second direction) when a column has
    // collapsed, else rows.
    const bool columns = p || q;
    const int n_lines = (columns ? g->n_first : g->n_second) + 1;
    const int cells = columns ? g->n_second : g->n_first;
    const bool wrap = columns ? closed_second : closed_first;
    const int n = cells + (wrap ? 0 : 1);
    const bool close_lines = columns ? closed_first : closed_second;
    const bool first_collapsed = columns ? p : r, last_collapsed = columns ? q : w;
    // The lines run in chain order from S; a reversed net stores each line
    // backwards, which alone turns the grid (taking the lines from the far
    // end as well would turn it back).
    const bool ok = lay_lines(net, columns, n_lines, n, wrap, close_lines, false, [&](fct_fvec* buffer, int k) {
        const cell_node* start = cell_step(s, k, columns);
        if (start == nullptr || cell_step(const_cast<cell_node*>(start), n - 1, !columns) == nullptr) return 0;
        if ((k == 0 && first_collapsed) || (k == n_lines - 1 && last_collapsed)) {
            buffer[0] = plain_fvec(start->point.position, start->u, start->v);
            buffer[0].Pu = start->point.Pu;
            buffer[0].Pv = start->point.Pv;
            buffer[0].singular = columns ? 'v' : 'u';
            buffer[0].normal = want_normals() ? start->point.normal : null_vector;
            return 1;
        }
        cell_line_fvecs(buffer, start, n, reversed, !columns);
        return n;
    });
    if (ok) FCT_close_net(net);
    return ok;
}

namespace {

bool make_facets_of_kind(fct_net* net, node* face, bool reversed)
{
    switch (net->su_type) {
    case FCT_net_su_swept:
        return make_swept_facets(net, reversed);
    case FCT_net_su_spun:
        return make_spun_facets(net, reversed);
    case FCT_net_su_blend:
        return make_blend_facets(net, reversed);
    case FCT_net_su_cells:
        return make_cell_facets(net, reversed);
    case FCT_net_su_simple:
        if (face == nullptr) {
            ERR_report("FCT", label, "FCT__make_surface_facets", ERR_severe, 0,
                       "Not expecting a `simple surface` net");
            return false;
        }
        return FCT__create_net_from_threads(face);
    case FCT_net_su_tree:
        return FCT__build_tree(net, reversed);
    default:
        return false;
    }
}

}  // namespace

bool FCT__make_net_facets(node* face)
{
    auto* net = static_cast<fct_net*>(DS_find_ephemeral(face, FCT_net_eph));
    if (net == nullptr) return false;
    if (net->facet != nullptr) return true;
    net->facet_start_mark = DS_temp_mark();
    const bool reversed = reinterpret_cast<FACE_s*>(face)->sense != sense_of(net->surface);
    net->sense = reversed ? '-' : '+';
    const bool ok = make_facets_of_kind(net, face, reversed);
    net->facet_end_mark = DS_temp_mark();
    return ok;
}

bool FCT__make_surface_facets(fct_net* net)
{
    if (net == nullptr) return false;
    if (net->facet != nullptr) return true;
    net->facet_start_mark = DS_temp_mark();
    const FCT_control* control = FCT_run_data()->control;
    const bool view_kind_3 = control != nullptr && control->view_callbacks_set && control->view_callbacks != nullptr &&
                             *reinterpret_cast<const int*>(control->view_callbacks) == 3;
    const bool reversed = sense_of(net->surface) == '-' && !view_kind_3;
    net->sense = reversed ? '-' : '+';
    bool ok = false;
    if (net->su_type == FCT_net_su_simple) {
        ERR_report("FCT", label, "FCT__make_surface_facets", ERR_mild_internal, 0,
                   "Not expecting a `simple surface` net");
    } else {
        ok = make_facets_of_kind(net, nullptr, reversed);
    }
    net->facet_end_mark = DS_temp_mark();
    return ok;
}

// ---------------------------------------------------------------------------
// Simple-plane nets from threads
// ---------------------------------------------------------------------------
// A strand is a thread walked for one model halfedge, from its start knot to
// its end knot in the halfedge's direction. Consecutive strands of a model
// loop meet at the model vertex between them; the start knot of each strand
// is the end knot of the one before, so only the knots after it are drawn.

namespace {

constexpr int model_walk_cap = 1 << 24;

int fin_index_of(const fct_thread* thread, const HALFEDGE_s* h)
{
    for (int i = 0; i < thread->fin_count; ++i)
        if (thread->fins[i].halfedge == reinterpret_cast<const node*>(h)) return i;
    return -1;
}

fct_thread* thread_of(EDGE_s* edge)
{
    return edge == nullptr ? nullptr : static_cast<fct_thread*>(DS_find_ephemeral(edge, FCT_thread_eph));
}

// The net vertex already drawn at h's model vertex by a strand of another
// edge, or none.
fct_vertex* find_shared_vertex(HALFEDGE_s* h, fct_net* net)
{
    VERTEX_s* vertex = h->vertex;
    if (vertex == nullptr) return nullptr;
    HALFEDGE_s* g = vertex->halfedge;
    for (int steps = 0; g != nullptr && steps < model_walk_cap; ++steps) {
        fct_thread* edge_thread = g->edge != h->edge ? thread_of(g->edge) : nullptr;
        if (edge_thread != nullptr) {
            fct_thread* spike = g->sense == '+' ? edge_thread->forward_spike : edge_thread->backward_spike;
            fct_thread* s = spike != nullptr ? spike : edge_thread;
            bool along = g->sense == '+';
            if (spike != nullptr) {
                for (int k = 0; k < s->fin_count; ++k) {
                    auto* fin = reinterpret_cast<HALFEDGE_s*>(s->fins[k].halfedge);
                    if (fin != nullptr && fin->edge == g->edge) {
                        along = s->fins[k].same_sense;
                        break;
                    }
                }
            }
            fct_knot* knot = along ? s->last_knot : s->first_knot;
            for (int j = 0; knot != nullptr && j < s->fin_count; ++j) {
                if (s->fins[j].net != net || knot->evals[j].where != FCT_at_vertex) continue;
                auto* located = static_cast<fct_halfedge*>(knot->evals[j].what);
                if (located != nullptr) return located->vertex;
            }
        }
        g = g->next_at_vx;
        if (g == vertex->halfedge) break;
    }
    return nullptr;
}

// Moves the loop to the head of its facet's loop list.
void make_first_loop(fct_loop* loop)
{
    fct_facet* facet = loop->facet;
    if (facet->loop == loop) return;
    if (loop->prev != nullptr) loop->prev->next = loop->next;
    if (loop->next != nullptr) loop->next->prev = loop->prev;
    loop->prev = nullptr;
    loop->next = facet->loop;
    facet->loop->prev = loop;
    facet->loop = loop;
}

struct drawing {
    fct_net* net;
    fct_facet* facet;
    LOOP_s* model_loop = nullptr;
    fct_loop* loop = nullptr;
    fct_halfedge* first = nullptr;
    fct_halfedge* last = nullptr;
    vector loop_start = null_vector;
    vector last_end = null_vector;
    int strands = 0;
    int edges_in_loop = 0;
    bool gap = false;
};

void check_closure(drawing& d)
{
    if (d.model_loop == nullptr || vector_is_null(d.loop_start) || vector_is_null(d.last_end)) return;
    if (!coincident(d.loop_start, d.last_end) || d.edges_in_loop < 2) d.gap = true;
}

void draw_strand(drawing& d, HALFEDGE_s* h, fct_thread* s, bool may_share)
{
    const int i = fin_index_of(s, h);
    if (i < 0) return;
    const bool same = s->fins[i].same_sense;
    fct_knot* start = same ? s->first_knot : s->last_knot;
    fct_knot* end = same ? s->last_knot : s->first_knot;
    if (start == nullptr || end == nullptr) return;
    ++d.strands;
    const vector start_point = start->evals[i].fvec.pvec;
    if (h->loop == d.model_loop) {
        if (!vector_is_null(d.last_end) && !coincident(start_point, d.last_end)) d.gap = true;
    } else {
        check_closure(d);
        d.loop_start = start_point;
        d.edges_in_loop = 0;
    }
    if (start == end) {
        d.last_end = end->evals[i].fvec.pvec;
        return;
    }
    fct_knot* k = same ? start->next : start->prev;
    for (int steps = 0; k != nullptr && steps < model_walk_cap; ++steps) {
        if (k->permanent) {
            fct_vertex* vertex = nullptr;
            if (k == end && may_share && h->vertex != nullptr) vertex = find_shared_vertex(h, d.net);
            if (vertex == nullptr) {
                vertex = FCT_make_vertex(&k->evals[i].fvec);
                vertex->imprinted = true;
            }
            fct_halfedge* made = nullptr;
            if (h->loop == d.model_loop) {
                made = FCT_make_halfedge(d.loop, d.first, d.last, nullptr, vertex);
            } else {
                d.loop = FCT_make_loop(d.facet);
                made = FCT_make_halfedge(d.loop, nullptr, nullptr, nullptr, vertex);
                made->forward = made->backward = made;
                d.first = made;
                d.model_loop = h->loop;
            }
            d.last = made;
            made->knot = k;
            FCT_set_knot_location(k, i, FCT_at_vertex, made);
            ++d.edges_in_loop;
        }
        if (k == end) break;
        k = same ? k->next : k->prev;
    }
    d.last_end = end->evals[i].fvec.pvec;
}

template <class Visit>
void for_each_threaded_halfedge(FACE_s* face, Visit&& visit)
{
    int loops = 0;
    for (LOOP_s* loop = face->loop; loop != nullptr && loops++ < model_walk_cap; loop = loop->next) {
        if (loop->halfedge == nullptr || loop->halfedge->edge == nullptr) continue;
        HALFEDGE_s* h = loop->halfedge;
        for (int steps = 0; h != nullptr && steps < model_walk_cap; ++steps) {
            fct_thread* t = thread_of(h->edge);
            if (t != nullptr) visit(loop, h, t);
            h = h->forward;
            if (h == loop->halfedge) break;
        }
    }
}

// The threads drawn for h in order: the spike at its start, its edge's
// thread, the spike at its end; a spike only when h is one of its fins.
void threads_of_halfedge(fct_thread* out[3], bool share[3], HALFEDGE_s* h, fct_thread* t)
{
    fct_thread* at_start = h->sense == '+' ? t->backward_spike : t->forward_spike;
    fct_thread* at_end = h->sense == '+' ? t->forward_spike : t->backward_spike;
    out[0] = at_start != nullptr && fin_index_of(at_start, h) >= 0 ? at_start : nullptr;
    out[1] = t->type != FCT_thread_null ? t : nullptr;
    out[2] = at_end != nullptr && fin_index_of(at_end, h) >= 0 ? at_end : nullptr;
    const int fin = fin_index_of(t, h);
    const bool agrees = fin >= 0 && t->fins[fin].same_sense == (h->sense == '+');
    fct_thread* end_spike = agrees ? t->forward_spike : t->backward_spike;
    share[0] = out[0] != nullptr && out[0] == end_spike;
    share[1] = t->forward_spike == nullptr;
    share[2] = out[2] != nullptr && out[2] == end_spike;
}

}  // namespace

bool FCT__create_net_from_threads(node* face_node)
{
    auto* face = reinterpret_cast<FACE_s*>(face_node);
    auto* net = static_cast<fct_net*>(DS_find_ephemeral(face_node, FCT_net_eph));
    if (net == nullptr) return false;
    drawing d{};
    d.net = net;
    d.facet = FCT_make_facet(net);
    if (face->sense != sense_of(face->surface)) net->sense = '-';
    for_each_threaded_halfedge(face, [&](LOOP_s*, HALFEDGE_s* h, fct_thread* t) {
        fct_thread* strands[3];
        bool share[3];
        threads_of_halfedge(strands, share, h, t);
        for (int k = 0; k < 3; ++k)
            if (strands[k] != nullptr) draw_strand(d, h, strands[k], share[k]);
    });
    check_closure(d);
    if (d.strands == 0 || d.gap) {
        net->facet = nullptr;
        if (d.strands > 1) {
            ERR_report("FCT", label, "FCT__create_net_from_threads", ERR_mild_internal, 0,
                       "Gaps between threads. Fail");
            return false;
        }
        return true;
    }

    // The exterior loop goes first.
    fct_facet* facet = d.facet;
    bool found = facet->loop == nullptr || facet->loop->next == nullptr ||
                 FCT__pspace_loop_is_exterior(facet->loop, false) == 0;
    for (fct_loop* loop = found ? nullptr : facet->loop->next; loop != nullptr; loop = loop->next) {
        if (FCT__pspace_loop_is_exterior(loop, false) == 0) {
            make_first_loop(loop);
            found = true;
            break;
        }
    }
    if (!found) {
        for_each_threaded_halfedge(face, [&](LOOP_s* model_loop, HALFEDGE_s* h, fct_thread* t) {
            if (found || QTP_loop_type(model_loop, 0) != 0) return;
            fct_thread* strands[3];
            bool share[3];
            threads_of_halfedge(strands, share, h, t);
            for (fct_thread* s : strands) {
                const int i = s != nullptr ? fin_index_of(s, h) : -1;
                if (i < 0 || s->first_knot == nullptr) continue;
                auto* located = static_cast<fct_halfedge*>(s->first_knot->evals[i].what);
                if (s->first_knot->evals[i].where == FCT_at_vertex && located != nullptr) {
                    make_first_loop(located->loop);
                    found = true;
                    return;
                }
            }
        });
    }
    if (!found)
        ERR_report("FCT", label, "FCT__create_net_from_threads", ERR_warning, 0,
                   "Exterior loop could not be found for net $pface $p", face, net);

    fct_facet* black = FCT_close_net(net);
    for (fct_loop* loop = black != nullptr ? black->loop : nullptr; loop != nullptr; loop = loop->next) {
        fct_halfedge* x = loop->halfedge;
        for (int steps = 0; x != nullptr && steps < model_walk_cap; ++steps) {
            fct_halfedge* j = x->other;
            fct_halfedge* b = j->backward;
            if (j->knot != nullptr && b->knot != nullptr && j->knot->thread == b->knot->thread) {
                x->knot = b->knot;
            } else if (j->knot != nullptr) {
                fct_thread* thread = j->knot->thread;
                for (int i = 0; i < thread->fin_count; ++i) {
                    if (thread->fins[i].net != net) continue;
                    x->knot = thread->fins[i].same_sense ? thread->first_knot : thread->last_knot;
                    break;
                }
            }
            x = x->forward;
            if (x == loop->halfedge) break;
        }
    }
    return true;
}
