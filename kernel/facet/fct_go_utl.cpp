// FCT_GO_UTL: what every graphical-output writer of faces shares: the
// options it reads, the block layout of vertex data, the face segment that
// is closed on every way out, the edge info of untrimmed nets (which model
// edge runs along which stretch of each side of the parameter rectangle),
// and the two triangles of a grid cell with their border edges.
//
// Invariants:
//  - a side's list runs from the last edge found to the first; its tail is
//    the writer's static record for that side, every other record is a
//    block of the current temporary frame, freed by `FCT__free_edge_info`;
//  - a face segment opened by a writer is closed exactly once, also when a
//    failure unwinds through the writer, and its edge info is freed then;
//  - a triangle is sent only when all three of its corners were evaluated.

#include "kernel/facet/fct.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/res.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* module_name = "FCT";
constexpr const char* file_label = "FCT_GO_UTL";
constexpr int walk_cap = 1 << 24;

}  // namespace

FCT_go_options FCT__go_options(node* face)
{
    const FCT_control* control = FCT_run_data()->control;
    FCT_go_options o{};
    if (control == nullptr) return o;
    const bool with_face = face != nullptr;
    o.normals = with_face && control->want_normals;
    o.parameters = with_face && control->want_parameters;
    o.edge_tags = with_face && control->want_edge_tags;
    o.strips = control->want_strips;
    // The table road of the interface keeps a level of 1 without a
    // derivative table (the vertex rows evaluate to first order): only a
    // request for derivatives gives them.
    const int level = control->derivative_level;
    o.level = with_face && control->want_derivatives ? (level < 0 ? 0 : level > 2 ? 2 : level) : 0;
    o.max_strip = control->max_strip_facets;
    return o;
}

int FCT__go_blocks(const FCT_go_options& options)
{
    if (options.level == 2) return 8;
    if (options.level == 1) return 5;
    return 1 + (options.normals ? 1 : 0) + (options.parameters ? 1 : 0);
}

long long FCT__go_most_strip_points(int n_blocks)
{
    return DS_max_allocation_bytes / (static_cast<long long>(std::max(n_blocks, 1)) * sizeof(vector));
}

void FCT__go_copy_derivatives(vector* blocks, int n, int k, const vector* d, int level)
{
    if (level == 1) {
        blocks[3 * n + k] = d[1];
        blocks[4 * n + k] = d[2];
    } else if (level == 2) {
        blocks[3 * n + k] = d[1];
        blocks[4 * n + k] = d[3];
        blocks[5 * n + k] = d[2];
        blocks[6 * n + k] = d[4];
        blocks[7 * n + k] = d[5];
    }
}

bool FCT__go_coincident(const vector& a, const vector& b)
{
    vector d = a - b;
    if (std::fabs(d.x) < 1e-18) d.x = 0;
    if (std::fabs(d.y) < 1e-18) d.y = 0;
    if (std::fabs(d.z) < 1e-18) d.z = 0;
    return dot(d, d) <= RES_linear_squared();
}

// ---------------------------------------------------------------------------
// The face segment
// ---------------------------------------------------------------------------

FCT_go_face_segment::FCT_go_face_segment(node* face, node* transform, int index)
    : face_(face), index_(index), box_(null_box), open_(false)
{
    FCT_box_for_segment(&box_, face, transform);
    REN_go_payload payload;
    payload.box_of_entity = box_;
    const REN_go_segment segment = REN_init_go_segment('F', face_, index_, payload);
    REN_go_start_segment(&segment, -1);
    open_ = true;
}

void FCT_go_face_segment::setup_edge_info(FCT_go_edge_store* store, node* face, fct_net* net)
{
    store_ = store;
    FCT__setup_edge_info(store->records, &store->table, face, net);
}

void FCT_go_face_segment::close()
{
    if (open_) {
        open_ = false;
        REN_go_payload payload;
        payload.box_of_entity = box_;
        const REN_go_segment segment = REN_init_go_segment('F', face_, index_, payload);
        REN_go_stop_segment(&segment, -1);
    }
    if (store_ != nullptr) {
        FCT__free_edge_info(store_->records, &store_->table);
        store_ = nullptr;
    }
}

FCT_go_face_segment::~FCT_go_face_segment()
{
    if (store_ != nullptr) {
        FCT__free_edge_info(store_->records, &store_->table);
        store_ = nullptr;
    }
    if (open_) {
        // A failure is unwinding through the writer: the segment still gets
        // its close, and a refusal of that close stays here.
        open_ = false;
        try {
            ERR_protect(
                [&] {
                    REN_go_payload payload;
                    payload.box_of_entity = box_;
                    const REN_go_segment segment = REN_init_go_segment('F', face_, index_, payload);
                    REN_go_stop_segment(&segment, -1);
                    return 0;
                },
                [](const ERR_record&) { return 0; });
        } catch (...) {
            // Nothing may leave a destructor; the first failure goes on.
        }
    }
}

// ---------------------------------------------------------------------------
// Edge info
// ---------------------------------------------------------------------------

bool same_parameter(double a, double b, double period)
{
    if (a == NULL_DOUBLE || b == NULL_DOUBLE || !std::isfinite(a) || !std::isfinite(b)) return false;
    const double precision = RES_angular();
    if (std::fabs(b - a) <= precision) return true;
    if (period == NULL_DOUBLE || !(period > 0) || !std::isfinite(period)) return false;
    // The images of a on either side of b, found by one floor.
    const double below = a + std::floor((b - a) / period) * period;
    return std::fabs(b - below) <= precision || std::fabs(below + period - b) <= precision;
}

edge_info* set_edge_info(edge_info* record, node* edge, node* curve, interval range, edge_info* next)
{
    record->edge = edge;
    record->curve = curve;
    record->range = range;
    record->next = next;
    return record;
}

void FCT__setup_edge_info(edge_info records[4], edge_info_table* table, node* face, fct_net* net)
{
    for (int side = 0; side < 4; ++side) {
        table->sides[side] = nullptr;
        records[side].next = nullptr;
    }
    if (face == nullptr || net == nullptr) return;
    FCT_each_model_halfedge(face, [&](HALFEDGE_s* he) {
        if (he->edge != nullptr) {
            double constant = NULL_DOUBLE;
            unsigned char is_u = 0;
            char letter = '?';
            interval running = null_interval;
            int side = -1;
            if (QTP_halfedge_pbox(&constant, &is_u, &letter, &running, he) != 1) {
                ERR_report(module_name, file_label, "FCT__setup_edge_info", ERR_mild_internal, 0,
                           "Not a constant parameter line");
            } else if (is_u) {
                if (same_parameter(constant, net->uu.low, net->u_period)) side = 0;
                else if (same_parameter(constant, net->uu.high, net->u_period)) side = 1;
                else
                    ERR_report(module_name, file_label, "FCT__setup_edge_info", ERR_mild_internal, 0,
                               "Invalid cp line");
            } else {
                if (same_parameter(constant, net->vv.low, net->v_period)) side = 2;
                else if (same_parameter(constant, net->vv.high, net->v_period)) side = 3;
                else
                    ERR_report(module_name, file_label, "FCT__setup_edge_info", ERR_warning, 0,
                               "Invalid cp line");
            }
            if (side >= 0) {
                bool sense = true;
                node* curve = QTP_unbounded_curve_of_edge(&sense, he->edge);
                if (curve == nullptr)
                    ERR_report(module_name, file_label, "FCT__setup_edge_info", ERR_severe, 0,
                               "Curve of edge is unobtainable");
                edge_info* head = table->sides[side];
                edge_info* record = head == nullptr
                                        ? &records[side]
                                        : static_cast<edge_info*>(DS_alloc(sizeof(edge_info), 2, nullptr));
                table->sides[side] = set_edge_info(record, reinterpret_cast<node*>(he->edge), curve, running, head);
            }
        }
    });
}

void FCT__free_edge_info(edge_info records[4], edge_info_table* table)
{
    for (int side = 0; side < 4; ++side) {
        edge_info* record = table->sides[side];
        int steps = 0;
        while (record != nullptr && ++steps < walk_cap) {
            edge_info* next = record->next;
            if (record != &records[side]) DS_free(record);
            record = next;
        }
        table->sides[side] = nullptr;
        records[side].next = nullptr;
    }
}

void FCT__edge_info_at_svec(node** edge, double* t, svec* point, int side, bool want_t,
                            const edge_info_table* table)
{
    *edge = nullptr;
    *t = NULL_DOUBLE;
    if (table == nullptr || side < 0 || side > 3) return;
    const edge_info* record = table->sides[side];
    if (record == nullptr) return;
    if (record->next != nullptr) {
        const double x = side < 2 ? point->v : point->u;
        int steps = 0;
        while (record != nullptr && !(record->range.low <= x && x <= record->range.high) && ++steps < walk_cap)
            record = record->next;
        if (record == nullptr || steps >= walk_cap) return;
    }
    *edge = record->edge;
    if (!want_t) return;
    cvec on_curve{};
    if (QCS_cvec_from_svec(&on_curve, record->curve, point) == 0) {
        QCU_parameterise_cvec(&on_curve, 0);
        *t = on_curve.t;
    }
}

// ---------------------------------------------------------------------------
// The triangles of a grid cell
// ---------------------------------------------------------------------------

void FCT__go_send_facet(char kind, node* face, int index, const FCT_facet_data& data)
{
    REN_go_payload payload;
    payload.facet = {data.n_facets, data.vertex_counts, data.n_vertices, data.vertices, data.normals != 0,
                     data.parameters != 0, data.derivative_level, data.edge_tags};
    const REN_go_segment segment = REN_init_go_segment(kind, face, index, payload);
    REN_go_facet(&segment, -1);
}

void FCT__go_send_strip(node* face, int index, const FCT_strip_data& data)
{
    REN_go_payload payload;
    payload.strip = {data.n_points, data.vertices, data.normals != 0, data.parameters != 0, data.derivative_level,
                     data.edge_tags};
    const REN_go_segment segment = REN_init_go_segment('s', face, index, payload);
    REN_go_facet_strip(&segment, -1);
}

void FCT__go_grid_triangle(node* face, node* transform, int index, node* surface, const FCT_go_options& o,
                           const FCT_go_corner* const corner[3], const int borders[3], const edge_info_table* table)
{
    constexpr int n = 3;
    vector blocks[8 * n];
    const int n_blocks = FCT__go_blocks(o);
    for (int i = 0; i < n_blocks * n; ++i) blocks[i] = {0, 0, 0};
    const int pb = FCT__go_parameter_block(o);
    node* edges[3] = {nullptr, nullptr, nullptr};
    for (int k = 0; k < n; ++k) {
        const FCT_go_corner& c = *corner[k];
        blocks[k] = c.position;
        if (o.normals) blocks[n + k] = c.normal;
        double t = 0.0;
        if ((o.parameters || o.edge_tags) && borders[k] >= 0 && table != nullptr) {
            svec at{};
            QCU_set_svec(&at, surface, c.position, c.u, c.v);
            FCT__edge_info_at_svec(&edges[k], &t, &at, borders[k], o.parameters, table);
        }
        if (o.parameters) blocks[pb * n + k] = {c.u, c.v, t};
        if (o.level >= 1) {
            blocks[3 * n + k] = c.derivs[0];
            blocks[4 * n + k] = c.derivs[1];
        }
        if (o.level == 2) {
            blocks[5 * n + k] = c.derivs[2];
            blocks[6 * n + k] = c.derivs[3];
            blocks[7 * n + k] = c.derivs[4];
        }
    }
    const int counts[1] = {n};
    FCT_facet_data data{};
    FCT_transform_facet_data(&data, 1, counts, blocks, o.normals, o.parameters, o.level,
                             o.edge_tags ? edges : nullptr, transform);
    FCT__go_send_facet('f', face, index, data);
}

void FCT__go_cell_triangles(node* face, node* transform, int index, node* surface, const FCT_go_options& options,
                            const FCT_go_corner* a, const FCT_go_corner* b, const FCT_go_corner* c,
                            const FCT_go_corner* d, bool same_sense, bool test, FCT_go_cell_borders borders,
                            const edge_info_table* table)
{
    const bool lookups = (options.parameters || options.edge_tags) && table != nullptr;
    // Lower triangle A, B, C: its bottom side AB (v low) and right side BC
    // (u high); opposite sense A, C, B.
    if (a->ok && b->ok && c->ok &&
        !(test && (FCT__go_coincident(a->position, b->position) || FCT__go_coincident(b->position, c->position)))) {
        const FCT_go_corner* corners[3] = {a, same_sense ? b : c, same_sense ? c : b};
        int sides[3] = {-1, -1, -1};
        if (lookups && borders.side[2]) sides[same_sense ? 1 : 0] = 2;
        if (lookups && borders.side[1]) sides[2] = 1;
        FCT__go_grid_triangle(face, transform, index, surface, options, corners, sides, table);
    }
    // Upper triangle A, C, D: its left side AD (u low) and top side DC
    // (v high); opposite sense A, D, C.
    if (a->ok && c->ok && d->ok &&
        !(test && (FCT__go_coincident(a->position, d->position) || FCT__go_coincident(d->position, c->position)))) {
        const FCT_go_corner* corners[3] = {a, same_sense ? c : d, same_sense ? d : c};
        int sides[3] = {-1, -1, -1};
        if (lookups && borders.side[0]) sides[same_sense ? 0 : 1] = 0;
        if (lookups && borders.side[3]) sides[2] = 3;
        FCT__go_grid_triangle(face, transform, index, surface, options, corners, sides, table);
    }
}
