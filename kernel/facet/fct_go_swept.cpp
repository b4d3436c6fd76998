// FCT_GO_SWEPT: easy swept faces straight to graphical output. A swept
// surface is straight along its linear parameter, where its normal and
// derivatives do not change: the surface is evaluated once per grid line
// across that direction, and positions along it step by one fixed vector.
// Every grid cell goes out as two triangles, border vertices with the model
// edge of their side and its curve parameter.
//
// Invariants:
//  - no triangle uses a grid line whose point could not be evaluated;
//  - vertex order and normals follow both senses, the face's and the
//    surface's.

#include "kernel/facet/fct.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/geometry/qsu.h"

namespace {

constexpr const char* module_name = "FCT";
constexpr const char* file_label = "FCT_GO_SWEPT";

FCT_go_edge_store swept_stores[PTH_thread_count];

// One grid line across the linear direction: its first point with normal
// and derivatives.
struct line_eval {
    bool ok;
    vector position, normal;
    vector derivs[5];
};

void evaluate(line_eval* out, double u, double v, node* surface, const FCT_go_options& o, bool same_sense,
              int level, const char* routine)
{
    vector d[6] = {null_vector, null_vector, null_vector, null_vector, null_vector, null_vector};
    svec at{};
    const int status = QSU_svec_at_parms(&at, d, level, level, u, v, surface, true, false);
    out->ok = (status == 0 || status == 3) && !vector_is_null(d[0]);
    if (status != 0)
        ERR_report(module_name, file_label, routine, ERR_warning, 0, "Svec at parms failure u $f v $f surface $=node",
                   u, v, static_cast<void*>(surface));
    if (!out->ok) return;
    out->position = d[0];
    out->normal = {0, 0, 0};
    if (o.normals) {
        vector n = null_vector;
        at.surface = surface;
        at.pvec = d[0];
        at.u = u;
        at.v = v;
        if (QSU_normal(&n, &at, false) == 0 && !vector_is_null(n)) out->normal = same_sense ? n : -n;
    }
    auto value = [](const vector& x) { return vector_is_null(x) ? vector{0, 0, 0} : x; };
    for (auto& x : out->derivs) x = {0, 0, 0};
    if (level == 1) {
        out->derivs[0] = value(d[1]);
        out->derivs[1] = value(d[2]);
    } else if (level == 2) {
        out->derivs[0] = value(d[1]);
        out->derivs[1] = value(d[3]);
        out->derivs[2] = value(d[2]);
        out->derivs[3] = value(d[4]);
        out->derivs[4] = value(d[5]);
    }
}

FCT_go_corner corner_of(const line_eval& line, const vector& position, double u, double v)
{
    FCT_go_corner c{};
    c.ok = line.ok;
    c.position = position;
    c.normal = line.normal;
    for (int k = 0; k < 5; ++k) c.derivs[k] = line.derivs[k];
    c.u = u;
    c.v = v;
    return c;
}

// The writer for either linear direction: `linear_v` walks columns (u
// intervals) outside and rows inside, evaluating once per u value.
void output_swept_grid(node* face, node* transform, int index, const rectangle_grid* grid, node* surface,
                       bool same_sense, bool linear_v, const FCT_go_options& o, const edge_info_table* table)
{
    const char* routine = linear_v ? "output_swept_cols" : "output_swept_rows";
    const int nu = grid->u_count, nv = grid->v_count;
    if (nu < 2 || nv < 2) return;
    const double* uu = grid->u_values;
    const double* vv = grid->v_values;
    // Lines across the linear direction and the steps along it.
    const int n_lines = linear_v ? nu : nv;
    const int n_steps = linear_v ? nv : nu;
    const double* line_values = linear_v ? uu : vv;
    const double* step_values = linear_v ? vv : uu;
    auto at = [&](double line, double along, double* u, double* v) {
        *u = linear_v ? line : along;
        *v = linear_v ? along : line;
    };
    double u = 0, v = 0;
    line_eval left{}, right{}, far{};
    at(line_values[0], step_values[0], &u, &v);
    evaluate(&left, u, v, surface, o, same_sense, o.level, routine);
    at(line_values[0], step_values[n_steps - 1], &u, &v);
    evaluate(&far, u, v, surface, o, same_sense, 0, routine);
    if (!left.ok || !far.ok) return;
    const vector d = (1.0 / (n_steps - 1)) * (far.position - left.position);

    for (int c = 0; c + 1 < n_lines; ++c) {
        at(line_values[c + 1], step_values[0], &u, &v);
        evaluate(&right, u, v, surface, o, same_sense, o.level, routine);
        if (left.ok && right.ok) {
            vector low_left = left.position, low_right = right.position;
            for (int r = 0; r + 1 < n_steps; ++r) {
                const vector high_left = low_left + d, high_right = low_right + d;
                // Grid corners (line, step): A (c, r), the far line's B or D...
                FCT_go_corner k[4];
                const double l0 = line_values[c], l1 = line_values[c + 1];
                const double s0 = step_values[r], s1 = step_values[r + 1];
                FCT_go_cell_borders borders{};
                if (linear_v) {
                    // u lines: A (c, r), B (c+1, r), C (c+1, r+1), D (c, r+1).
                    k[0] = corner_of(left, low_left, l0, s0);
                    k[1] = corner_of(right, low_right, l1, s0);
                    k[2] = corner_of(right, high_right, l1, s1);
                    k[3] = corner_of(left, high_left, l0, s1);
                    borders.side[0] = c == 0;
                    borders.side[1] = c + 2 == n_lines;
                    borders.side[2] = r == 0;
                    borders.side[3] = r + 2 == n_steps;
                } else {
                    // v lines: A (r, c), B (r+1, c), C (r+1, c+1), D (r, c+1).
                    k[0] = corner_of(left, low_left, s0, l0);
                    k[1] = corner_of(left, high_left, s1, l0);
                    k[2] = corner_of(right, high_right, s1, l1);
                    k[3] = corner_of(right, low_right, s0, l1);
                    borders.side[0] = r == 0;
                    borders.side[1] = r + 2 == n_steps;
                    borders.side[2] = c == 0;
                    borders.side[3] = c + 2 == n_lines;
                }
                FCT__go_cell_triangles(face, transform, index, surface, o, &k[0], &k[1], &k[2], &k[3], same_sense,
                                       false, borders, table);
                low_left = high_left;
                low_right = high_right;
            }
        }
        left = right;
    }
}

}  // namespace

void output_swept_face(node* face, node* transform, int index, fct_net* net)
{
    const auto* d = static_cast<const swept_description*>(net->su_data);
    const auto* grid = static_cast<const rectangle_grid*>(net->rectangle_data);
    auto* f = reinterpret_cast<FACE_s*>(face);
    FCT_go_face_segment segment(face, transform, index);
    if (d != nullptr && grid != nullptr) {
        const FCT_go_options o = FCT__go_options(face);
        FCT_go_edge_store* store = &swept_stores[PTH_self()];
        const bool lookups = o.parameters || o.edge_tags;
        if (lookups) segment.setup_edge_info(store, face, net);
        const bool same_sense = f == nullptr || f->surface == nullptr || f->sense == FCT__sense_of(f->surface);
        output_swept_grid(face, transform, index, grid, d->surface, same_sense, d->code == 1, o,
                          lookups ? &store->table : nullptr);
    }
    segment.close();
}
