// FCT_GO_SPUN: easy spun faces straight to graphical output. The surface
// is evaluated once per profile value; every other grid point is that
// sample turned about the axis, by a cosine and sine recurrence from the
// first spin step. Cells go out as single triangles (with the model edges
// and curve parameters of border vertices) or as strips.
//
// Invariants:
//  - a cell's triangle is sent only when neither of its two outer sides
//    has collapsed (single triangles), and a strip only grows over cells
//    none of whose four sides has collapsed;
//  - no triangle or strip uses a profile sample whose point could not be
//    evaluated;
//  - vertex order and normals follow both senses, the face's and the
//    surface's: a face against its surface has every triangle reversed and
//    every normal negated;
//  - the strip arrays are sized once per writer for the longest strip a
//    row can hold: the caller's limit (any int, INT_MAX for none) capped
//    by the row's cells and by one allocation of the blocks, never below
//    two triangles;
//  - every block of a vertex that goes out is written for that vertex
//    (blocks nothing is asked for hold zeros), whatever an earlier strip
//    left in the arrays.

#include "kernel/facet/fct.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "FCT";
constexpr const char* file_label = "FCT_GO_SPUN";

FCT_go_edge_store spun_stores[PTH_thread_count];

// A quantity split about the axis: axial part, radial part R and d x R.
struct axis_frame {
    vector axial, radial, tangential;
    vector turned(double c, double s) const { return axial + c * radial + s * tangential; }
};

axis_frame frame_of_free(const vector& v, const vector& d)
{
    const vector axial = dot(v, d) * d;
    const vector radial = v - axial;
    return {axial, radial, cross(d, radial)};
}

axis_frame frame_of_point(const vector& p, const vector& axis_point, const vector& d)
{
    const vector foot = MAT_project_point_on_line(p, axis_point, d);
    const vector radial = p - foot;
    return {foot, radial, cross(d, radial)};
}

// One profile value's evaluation in axis frames.
struct sample {
    bool ok;
    double profile;
    axis_frame position, normal;
    axis_frame derivs[5];  // Pu, Pv, Puu, Puv, Pvv
};

struct spun_writer {
    node* face;
    node* transform;
    int index;
    const rectangle_grid* grid;
    vector axis_point, axis;
    node* surface;
    bool same_sense;
    bool spin_u;  // rows writers: u spins
    FCT_go_options o;
    const edge_info_table* table;
    const char* routine;

    const double* spin_values() const { return spin_u ? grid->u_values : grid->v_values; }
    const double* profile_values() const { return spin_u ? grid->v_values : grid->u_values; }
    int spin_count() const { return spin_u ? grid->u_count : grid->v_count; }
    int profile_count() const { return spin_u ? grid->v_count : grid->u_count; }

    void evaluate(sample* out, double profile) const
    {
        const double a0 = spin_values()[0];
        const double u = spin_u ? a0 : profile, v = spin_u ? profile : a0;
        vector d[6] = {null_vector, null_vector, null_vector, null_vector, null_vector, null_vector};
        svec at{};
        const int status = QSU_svec_at_parms(&at, d, o.level, o.level, u, v, surface, true, false);
        out->profile = profile;
        out->ok = (status == 0 || status == 3) && !vector_is_null(d[0]);
        if (status != 0)
            ERR_report(module_name, file_label, routine, ERR_warning, 0,
                       "Svec at parms failure u $f v $f surface $=node", u, v, static_cast<void*>(surface));
        if (!out->ok) return;
        out->position = frame_of_point(d[0], axis_point, axis);
        if (o.normals) {
            vector n = null_vector;
            at.pvec = d[0];
            at.u = u;
            at.v = v;
            at.surface = surface;
            if (QSU_normal(&n, &at, false) != 0 || vector_is_null(n)) n = {0, 0, 0};
            out->normal = frame_of_free(same_sense ? n : -n, axis);
        }
        for (int k = 0; k < 5; ++k) out->derivs[k] = {};
        auto keep = [&](int k, const vector& v) { out->derivs[k] = frame_of_free(vector_is_null(v) ? vector{0, 0, 0} : v, axis); };
        if (o.level == 1) {
            keep(0, d[1]);
            keep(1, d[2]);
        } else if (o.level == 2) {
            keep(0, d[1]);
            keep(1, d[3]);
            keep(2, d[2]);
            keep(3, d[4]);
            keep(4, d[5]);
        }
    }

    // The grid corner of spin index i (cosine c, sine s) on the sample.
    void corner(FCT_go_corner* out, const sample& p, int i, double c, double s) const
    {
        out->ok = p.ok;
        if (!p.ok) return;
        out->position = p.position.turned(c, s);
        if (o.normals) out->normal = p.normal.turned(c, s);
        const int n_derivs = o.level == 1 ? 2 : o.level == 2 ? 5 : 0;
        for (int k = 0; k < n_derivs; ++k) out->derivs[k] = p.derivs[k].turned(c, s);
        const double a = spin_values()[i];
        out->u = spin_u ? a : p.profile;
        out->v = spin_u ? p.profile : a;
    }

    // The corners A, B, C, D of the cell at spin index i between the
    // samples of profile index j (p) and j + 1 (q).
    void cell(FCT_go_corner k[4], const sample& p, const sample& q, int i, double c0, double s0, double c1,
              double s1) const
    {
        if (spin_u) {
            corner(&k[0], p, i, c0, s0);
            corner(&k[1], p, i + 1, c1, s1);
            corner(&k[2], q, i + 1, c1, s1);
            corner(&k[3], q, i, c0, s0);
        } else {
            corner(&k[0], p, i, c0, s0);
            corner(&k[1], q, i, c0, s0);
            corner(&k[2], q, i + 1, c1, s1);
            corner(&k[3], p, i + 1, c1, s1);
        }
    }

    template <class Row>
    void walk(Row&& row) const
    {
        const int n_profile = profile_count(), n_spin = spin_count();
        if (n_profile < 1) return;
        sample current{}, next{};
        evaluate(&current, profile_values()[0]);
        if (n_profile < 2) return;
        const double step = n_spin >= 2 ? spin_values()[1] - spin_values()[0] : 0.0;
        const double cs = std::cos(step), sn = std::sin(step);
        for (int j = 0; j + 1 < n_profile; ++j) {
            evaluate(&next, profile_values()[j + 1]);
            if (n_spin >= 2 && current.ok && next.ok) row(current, next, j, cs, sn);
            current = next;
        }
    }
};

bool edge_collapsed(const FCT_go_corner& a, const FCT_go_corner& b)
{
    return FCT__go_coincident(a.position, b.position);
}

// Single triangles, with border edges.
void single_triangles(const spun_writer& w)
{
    const int n_spin = w.spin_count(), n_profile = w.profile_count();
    w.walk([&](const sample& p, const sample& q, int j, double cs, double sn) {
        double c0 = 1, s0 = 0, c1 = cs, s1 = sn;
        for (int i = 0; i + 1 < n_spin; ++i) {
            FCT_go_corner k[4];
            w.cell(k, p, q, i, c0, s0, c1, s1);
            FCT_go_cell_borders borders{};
            const bool first_spin = i == 0, last_spin = i + 2 == n_spin;
            const bool first_profile = j == 0, last_profile = j + 2 == n_profile;
            borders.side[0] = w.spin_u ? first_spin : first_profile;
            borders.side[1] = w.spin_u ? last_spin : last_profile;
            borders.side[2] = w.spin_u ? first_profile : first_spin;
            borders.side[3] = w.spin_u ? last_profile : last_spin;
            FCT__go_cell_triangles(w.face, w.transform, w.index, w.surface, w.o, &k[0], &k[1], &k[2], &k[3],
                                   w.same_sense, true, borders, w.table);
            c0 = c1;
            s0 = s1;
            const double c_next = c1 * cs - s1 * sn;
            s1 = s1 * cs + c1 * sn;
            c1 = c_next;
        }
    });
}

// The strip writer's arrays, sized once for the longest strip.
struct strip_arrays {
    int capacity;
    int n_blocks;
    vector* blocks;
    node** edges;
};

void put_corner(const strip_arrays& a, int k, const FCT_go_corner& c, const FCT_go_options& o)
{
    const int n = a.capacity;
    // A shorter strip before moved its blocks down over these places.
    for (int block = 1; block < a.n_blocks; ++block) a.blocks[block * n + k] = {0, 0, 0};
    a.blocks[k] = c.position;
    if (o.normals) a.blocks[n + k] = c.normal;
    if (o.parameters) a.blocks[FCT__go_parameter_block(o) * n + k] = {c.u, c.v, 0.0};
    const int n_derivs = o.level == 1 ? 2 : o.level == 2 ? 5 : 0;
    for (int d = 0; d < n_derivs; ++d) a.blocks[(3 + d) * n + k] = c.derivs[d];
}

void send_strip(const spun_writer& w, const strip_arrays& a, int n)
{
    for (int block = 1; block < a.n_blocks; ++block)
        for (int i = 0; i < n; ++i) a.blocks[block * n + i] = a.blocks[block * a.capacity + i];
    FCT_strip_data data{};
    FCT_transform_strip_data(&data, n, a.blocks, w.o.normals, w.o.parameters, w.o.level,
                             w.o.edge_tags ? a.edges : nullptr, w.transform);
    FCT__go_send_strip(w.face, w.index, data);
}

// The one triangle of a cell that cannot join a strip: the lower one when
// its outer sides have length, else the upper one.
void lone_triangle(const spun_writer& w, const FCT_go_corner k[4], node** edges)
{
    const int none[3] = {-1, -1, -1};
    const bool lower = !edge_collapsed(k[0], k[1]) && !edge_collapsed(k[1], k[2]);
    const FCT_go_corner* corners[3];
    corners[0] = &k[0];
    if (lower) {
        corners[1] = w.same_sense ? &k[1] : &k[2];
        corners[2] = w.same_sense ? &k[2] : &k[1];
    } else {
        corners[1] = w.same_sense ? &k[2] : &k[3];
        corners[2] = w.same_sense ? &k[3] : &k[2];
    }
    (void)edges;
    FCT__go_grid_triangle(w.face, w.transform, w.index, w.surface, w.o, corners, none, nullptr);
}

bool cell_regular(const FCT_go_corner k[4])
{
    return !edge_collapsed(k[0], k[1]) && !edge_collapsed(k[1], k[2]) && !edge_collapsed(k[0], k[3]) &&
           !edge_collapsed(k[3], k[2]);
}

void strips(const spun_writer& w)
{
    // An even number of facets per strip, two at least: a strip starts
    // with a whole cell. No more than a row's cells (one fewer than its
    // spin values), nor than one allocation of the blocks holds.
    const int n_blocks = FCT__go_blocks(w.o);
    const int n_spin = w.spin_count();
    const long long asked = 2 * (static_cast<long long>(std::max(w.o.max_strip, 0)) / 2);
    const long long row = 2 * (static_cast<long long>(std::max(n_spin, 1)) - 1);
    const long long most = 2 * ((FCT__go_most_strip_points(n_blocks) - 2) / 2);
    const int limit = static_cast<int>(std::max(std::min({asked, row, most}), 2LL));
    const int capacity = limit + 2;
    DS_scratch_array<vector, 8 * 8> blocks(static_cast<long long>(n_blocks) * capacity);
    DS_scratch_array<node*, 2 * 8 - 3> edges(2LL * capacity - 3);
    std::fill(blocks.data(), blocks.data() + n_blocks * capacity, vector{0, 0, 0});
    std::fill(edges.data(), edges.data() + 2 * capacity - 3, nullptr);
    const strip_arrays a{capacity, n_blocks, blocks.data(), edges.data()};

    w.walk([&](const sample& p, const sample& q, int, double cs, double sn) {
        // (c0, s0) turns to spin index i, (c1, s1) to i + 1.
        double c0 = 1, s0 = 0, c1 = cs, s1 = sn;
        auto advance = [&] {
            c0 = c1;
            s0 = s1;
            const double c_next = c1 * cs - s1 * sn;
            s1 = s1 * cs + c1 * sn;
            c1 = c_next;
        };
        int i = 0;
        while (i + 1 < n_spin) {
            FCT_go_corner k[4];
            w.cell(k, p, q, i, c0, s0, c1, s1);
            if (!cell_regular(k)) {
                lone_triangle(w, k, a.edges);
                ++i;
                advance();
                continue;
            }
            // The four corners: rows D, A, C, B; columns A, B, D, C (pairs
            // exchanged against the surface).
            int n = 0;
            if (w.spin_u) {
                const int order[4] = {w.same_sense ? 3 : 0, w.same_sense ? 0 : 3, w.same_sense ? 2 : 1,
                                      w.same_sense ? 1 : 2};
                for (int c : order) put_corner(a, n++, k[c], w.o);
            } else {
                const int order[4] = {w.same_sense ? 0 : 1, w.same_sense ? 1 : 0, w.same_sense ? 3 : 2,
                                      w.same_sense ? 2 : 3};
                for (int c : order) put_corner(a, n++, k[c], w.o);
            }
            int facets = 2;
            ++i;
            advance();
            while (i + 1 < n_spin && facets <= limit - 2) {
                w.cell(k, p, q, i, c0, s0, c1, s1);
                if (!cell_regular(k)) {
                    // Sent before the strip it interrupts.
                    lone_triangle(w, k, a.edges);
                    ++i;
                    advance();
                    break;
                }
                // The far corners: rows C then B, columns D then C.
                const int far0 = w.spin_u ? 2 : 3, far1 = w.spin_u ? 1 : 2;
                put_corner(a, n++, k[w.same_sense ? far0 : far1], w.o);
                put_corner(a, n++, k[w.same_sense ? far1 : far0], w.o);
                facets += 2;
                ++i;
                advance();
            }
            send_strip(w, a, n);
        }
    });
}

}  // namespace

void output_spun_face(node* face, node* transform, int index, fct_net* net)
{
    const auto* d = static_cast<const spun_description*>(net->su_data);
    const auto* grid = static_cast<const rectangle_grid*>(net->rectangle_data);
    auto* f = reinterpret_cast<FACE_s*>(face);
    FCT_go_face_segment segment(face, transform, index);
    if (d == nullptr || grid == nullptr) {
        segment.close();
        return;
    }
    const FCT_go_options o = FCT__go_options(face);
    const bool same_sense = f == nullptr || f->surface == nullptr || f->sense == FCT__sense_of(f->surface);
    FCT_go_edge_store* store = &spun_stores[PTH_self()];
    if (o.parameters || o.edge_tags) segment.setup_edge_info(store, face, net);
    const bool rows = d->code == 0;
    const char* routine = rows ? (o.strips ? "output_spun_rows_in_strips" : "output_spun_rows")
                               : (o.strips ? "output_spun_cols_in_strips" : "output_spun_cols");
    const spun_writer w{face,    transform, index, grid, d->axis_point, d->axis_direction, d->surface, same_sense,
                        rows,    o,         (o.parameters || o.edge_tags) ? &store->table : nullptr, routine};
    if (o.strips) strips(w);
    else single_triangles(w);
    segment.close();
}
