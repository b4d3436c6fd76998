// FCT_GO_BLEND: easy blend faces straight to graphical output from their
// circular sections. Positions and normals come from each section's closed
// form, computed once per section and kept for the next band; the surface
// is evaluated only for derivatives. A band of cells between two sections
// goes out as strips of four points or as two triangles per cell; a
// section shrunk to a point gives one triangle per cell.

#include "kernel/facet/fct.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/geometry/qsu.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <utility>

namespace {

// A face writer opens the segment, fills the edge table when parameters or edge tags are asked
// for, and hands the chain of sections to a walker that pairs each section with the one before it.
// For each pair the writer struct turns every interval of the v values into a strip or triangles.
// A corner takes its position and normal from the stored section data, its u from the section and
// its v from the value list. Control runs one way, from face to band to cell to corner, and the
// sections must come in chain order, as the first and last stand for the u borders.
constexpr const char* module_name = "FCT";
constexpr const char* file_label = "FCT_GO_BLEND";
constexpr int section_cap = 1 << 24;

// Indexed by PTH_self(), so that threads writing faces at the same time do not overwrite each
// other's edge table.
FCT_go_edge_store blend_stores[PTH_thread_count];

}  // namespace

// Returns whether the section is a point. The caller must keep that answer: for a point section
// just points[0] is written, whatever nv is, and the other places hold stale values.
bool blend_section_points(vector* points, int nv, const double* v_values, const blend_section* section)
{
    // With an angle factor of zero, t is zero for every v, so all the points would fall on centre
    // + A; that one is stored instead.
    const bool degenerate = std::fabs(section->angle_factor) <= RES_angular();
    if (degenerate) {
        points[0] = section->centre + section->A;
        return true;
    }
    // A null coefficient drops its term, so that NULL_DOUBLE never enters the sum.
    const double ca = section->coeff_A == NULL_DOUBLE ? 0.0 : section->coeff_A;
    const double cb = section->coeff_B == NULL_DOUBLE ? 0.0 : section->coeff_B;
    for (int i = 0; i < nv; ++i) {
        const double t = section->angle_factor * v_values[i];
        // With ca = 0, cb = 1 and an angle factor of pi/2, v = 0 gives centre + A and v = 1 gives
        // centre + B.
        points[i] = section->centre + (std::cos(t) - std::sin(t) * ca) * section->A + (std::sin(t) * cb) * section->B;
    }
    return false;
}

// Needs the points already computed, and the same degenerate flag, since it reads as many points
// as that flag says were written.
void blend_section_normals(vector* normals, int nv, const vector* points, const vector& centre, bool degenerate,
                           bool same_sense)
{
    const int n = degenerate ? 1 : nv;
    for (int i = 0; i < n; ++i) {
        const vector r = points[i] - centre;
        // A point lying on the centre has no direction; it gets a zero normal rather than a
        // division by zero.
        const vector unit = dot(r, r) > 0 ? MAT_normalise_scaled(r) : vector{0, 0, 0};
        normals[i] = same_sense ? unit : -unit;
    }
}

namespace {

// One section's points and normals (nv each; one for a point section).
struct section_data {
    // The accessors fold every index to 0 for a point section, so callers may ask for i or i + 1
    // without testing for it.
    const blend_section* section;
    bool degenerate;
    vector* points;
    vector* normals;
    vector point(int i) const { return points[degenerate ? 0 : i]; }
    vector normal(int i) const { return normals[degenerate ? 0 : i]; }
};

// Fixed settings for one face; the pointers are borrowed and must outlive the writer. Cell index i
// runs from 0 to nv - 2, as each cell reads i and i + 1.
struct blend_writer {
    node* face;
    node* transform;
    int index;
    node* surface;
    const double* v_values;
    int nv;
    bool same_sense;
    FCT_go_options o;
    const edge_info_table* table;

    FCT_go_corner corner(const section_data& s, int i) const
    {
        FCT_go_corner c{};
        c.ok = true;
        c.position = s.point(i);
        c.normal = o.normals ? s.normal(i) : vector{0, 0, 0};
        c.u = s.section->u;
        // Taken from the list even on a point section, so corners that share a position there
        // still differ in v.
        c.v = v_values[i];
        if (o.level > 0) {
            vector d[6] = {null_vector, null_vector, null_vector, null_vector, null_vector, null_vector};
            svec at{};
            const int status = QSU_svec_at_parms(&at, d, o.level, o.level, c.u, c.v, surface, true, false);
            // A failed evaluation is reported but does not stop the output: the corner keeps its
            // position and normal and goes out with zero derivatives.
            if (status != 0 && status != 3) {
                ERR_report(module_name, file_label, "output_blend_cols", ERR_mild_internal, 0, "Failed evaluation");
            } else {
                auto value = [](const vector& x) { return vector_is_null(x) ? vector{0, 0, 0} : x; };
                c.derivs[0] = value(d[1]);
                if (o.level == 1) {
                    c.derivs[1] = value(d[2]);
                } else {
                    // The output wants both first derivatives ahead of the second ones, while the
                    // evaluator's array at level 2 has the v derivative at d[3], after d[2]. At
                    // level 1 it is at d[2].
                    c.derivs[1] = value(d[3]);
                    c.derivs[2] = value(d[2]);
                    c.derivs[3] = value(d[4]);
                    c.derivs[4] = value(d[5]);
                }
            }
        }
        return c;
    }

    void strip(const section_data& p, const section_data& q, int i) const
    {
        constexpr int n = 4;
        vector blocks[8 * n] = {};
        node* edges[2 * n - 3] = {};
        // Exchanging i and i + 1 turns the winding over. For i = 0 the order is P(1), P(0), Q(1),
        // Q(0) with the surface and P(0), P(1), Q(0), Q(1) against it.
        const FCT_go_corner corners[4] = {
            corner(p, same_sense ? i + 1 : i), corner(p, same_sense ? i : i + 1),
            corner(q, same_sense ? i + 1 : i), corner(q, same_sense ? i : i + 1)};
        const int pb = FCT__go_parameter_block(o);
        for (int k = 0; k < n; ++k) {
            blocks[k] = corners[k].position;
            if (o.normals) blocks[n + k] = corners[k].normal;
            if (o.parameters) blocks[pb * n + k] = {corners[k].u, corners[k].v, 0.0};
            const int n_derivs = o.level == 1 ? 2 : o.level == 2 ? 5 : 0;
            for (int d = 0; d < n_derivs; ++d) blocks[(3 + d) * n + k] = corners[k].derivs[d];
        }
        FCT_strip_data data{};
        FCT_transform_strip_data(&data, n, blocks, o.normals, o.parameters, o.level, o.edge_tags ? edges : nullptr,
                                 transform);
        FCT__go_send_strip(face, index, data);
    }

    // The first triangle P(i), Q(i), Q(i+1) and the second Q(i+1), P(i+1),
    // P(i) (second and third exchanged against the surface).
    void triangles(const section_data& p, const section_data& q, int i, bool p_first, bool q_last) const
    {
        // If Q is a point, Q(i) and Q(i+1) coincide and this triangle would have no area; the
        // second one then covers the cell. Two point sections in a row give nothing.
        if (!q.degenerate) {
            const FCT_go_corner c[3] = {corner(p, i), corner(q, same_sense ? i : i + 1),
                                        corner(q, same_sense ? i + 1 : i)};
            const FCT_go_corner* corners[3] = {&c[0], &c[1], &c[2]};
            int sides[3] = {-1, -1, -1};
            // Entry k of sides belongs to the side ending at corner k, and -1 means no border.
            // Codes 0 and 1 are low and high u, 2 and 3 low and high v. At i = 0 the side
            // P(0)-Q(0) ends at corner 1 with the surface, but at corner 0 once the corners are
            // exchanged.
            if (table != nullptr && i == 0) sides[same_sense ? 1 : 0] = 2;
            if (table != nullptr && q_last) sides[2] = 1;
            FCT__go_grid_triangle(face, transform, index, surface, o, corners, sides, table);
        }
        if (!p.degenerate) {
            const FCT_go_corner c[3] = {corner(q, i + 1), corner(p, same_sense ? i + 1 : i),
                                        corner(p, same_sense ? i : i + 1)};
            const FCT_go_corner* corners[3] = {&c[0], &c[1], &c[2]};
            int sides[3] = {-1, -1, -1};
            // The last cell has i = nv - 2; with nv = 5 that is i = 3, whose side Q(4)-P(4) lies
            // on high v.
            if (table != nullptr && i == nv - 2) sides[same_sense ? 1 : 0] = 3;
            if (table != nullptr && p_first) sides[2] = 0;
            FCT__go_grid_triangle(face, transform, index, surface, o, corners, sides, table);
        }
    }
};

}  // namespace

void output_blend_cols(node* face, node* transform, int index, const double* v_values, int nv,
                       const blend_section* first, bool same_sense, const FCT_go_options& o,
                       const edge_info_table* table)
{
    if (first == nullptr || nv < 2) return;
    auto* f = reinterpret_cast<FACE_s*>(face);
    node* surface = f != nullptr ? f->surface : nullptr;
    // Points and normals of two sections: on the stack for up to 20 values.
    constexpr int on_stack = 20;
    // Four runs of nv vectors: points and normals of P, then of Q. With nv = 3, Q's points start
    // at 6 and its normals at 9.
    DS_scratch_array<vector, 4 * on_stack> store(4 * nv);
    vector* base = store.data();
    section_data p{first, false, base, base + nv};
    section_data q{nullptr, false, base + 2 * nv, base + 3 * nv};
    p.degenerate = blend_section_points(p.points, nv, v_values, first);
    if (o.normals) blend_section_normals(p.normals, nv, p.points, first->centre, p.degenerate, same_sense);
    const blend_writer w{face, transform, index, surface, v_values, nv, same_sense, o, table};
    int count = 0;
    for (const blend_section* s = first->next; s != nullptr && ++count < section_cap; s = s->next) {
        q.section = s;
        q.degenerate = blend_section_points(q.points, nv, v_values, s);
        if (o.normals) blend_section_normals(q.normals, nv, q.points, s->centre, q.degenerate, same_sense);
        const bool p_first = p.section == first, q_last = s->next == nullptr;
        for (int i = 0; i + 1 < nv; ++i) {
            // A band touching a point section goes out as triangles even when strips are asked
            // for, since a four-point strip would hold a collapsed triangle.
            if (o.strips && !p.degenerate && !q.degenerate) w.strip(p, q, i);
            else w.triangles(p, q, i, p_first, q_last);
        }
        // Q's results become the next band's P without recomputing; the buffers change hands too,
        // so the next section overwrites the older one.
        std::swap(p, q);
    }
}

void output_blend_face(node* face, node* transform, int index, fct_net* net)
{
    const auto* grid = static_cast<const rectangle_grid*>(net->rectangle_data);
    const auto* first = static_cast<const blend_section*>(net->su_data);
    auto* f = reinterpret_cast<FACE_s*>(face);
    // Opened before the data are checked, so a net without grid or sections still gives a segment,
    // with no facets in it.
    FCT_go_face_segment segment(face, transform, index);
    if (grid != nullptr && first != nullptr) {
        const FCT_go_options o = FCT__go_options(face);
        FCT_go_edge_store* store = &blend_stores[PTH_self()];
        const bool lookups = o.parameters || o.edge_tags;
        // Must come before the table is passed on below, as the triangles look up their border
        // sides in it.
        if (lookups) segment.setup_edge_info(store, face, net);
        const bool same_sense = f == nullptr || f->surface == nullptr || f->sense == FCT__sense_of(f->surface);
        output_blend_cols(face, transform, index, grid->v_values, grid->v_count, first, same_sense, o,
                          lookups ? &store->table : nullptr);
    }
    segment.close();
}
