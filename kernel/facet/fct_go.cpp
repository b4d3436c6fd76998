// FCT_GO: a faceted face to graphical output. The net's green triangles go
// out as strips when asked (each grown through a seed along the longest
// run of green neighbours), the remaining green facets one by one, then the
// purple ones as mangled facets, all inside the face's 'F' segment. Also the
// error segment of a face that could not be faceted, the edge and the
// parameter triple of a net halfedge, and the easy cell faces, which go out
// straight from their grid of evaluated nodes.
//
// Invariants:
//  - a strip writer leaves every facet it put into a strip amber and every
//    facet of its trial walks green again;
//  - vertex data follow the block layout of fct.h; every block that goes
//    out is filled (blocks nothing is asked for hold zeros);
//  - every walk over a ring, a strip or a grid chain is bounded; the
//    walks over the net's facet list go to its end (a list the Euler
//    operations keep, ended by null), so that no facet of a large net is
//    left out unannounced;
//  - a strip's arrays hold what that strip can hold: the caller's limit
//    (any int, INT_MAX for none) capped by the facets the net or the grid
//    row can give it and by one allocation of its blocks, never sized by
//    the limit alone.

#include "kernel/facet/fct.h"

#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/facet/ren.h"
#include "kernel/geometry/qcs.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/geometry/qtp.h"
#include "kernel/solve/rel.h"

#include <algorithm>

namespace {

constexpr const char* module_name = "FCT";
constexpr const char* file_label = "FCT_GO";
constexpr int walk_cap = 1 << 24;

// The face writer's edge info, one per kernel thread.
FCT_go_edge_store face_stores[PTH_thread_count];

FCT_go_edge_store& face_store() { return face_stores[PTH_self()]; }

fct_facet* facet_of(const fct_halfedge* h)
{
    return h != nullptr && h->loop != nullptr ? h->loop->facet : nullptr;
}

bool is_triangle(const fct_facet* f)
{
    if (f == nullptr || f->loop == nullptr || f->loop->next != nullptr) return false;
    const fct_halfedge* h = f->loop->halfedge;
    return h != nullptr && h->forward != nullptr && h->forward->forward != nullptr &&
           h->forward->forward->forward == h;
}

bool green_triangle(const fct_facet* f) { return f != nullptr && f->colour == FCT_green && is_triangle(f); }

// The facet across h, green and a triangle.
bool green_across(const fct_halfedge* h) { return h != nullptr && h->other != nullptr && green_triangle(facet_of(h->other)); }

node* surface_of(node* face) { return face != nullptr ? reinterpret_cast<FACE_s*>(face)->surface : nullptr; }

// Vertex k of n: the position of h's head, its normal and derivatives
// (evaluated with `eval`, the facet of `eval` giving the normal when that
// fails) and its parameter triple.
void vertex_data(vector* blocks, int n, int k, fct_halfedge* h, fct_halfedge* eval, node* face,
                 const FCT_go_options& o, bool trimmed)
{
    fct_vertex* vertex = h->vertex;
    blocks[k] = vertex->fvec.pvec;
    if (o.normals || o.level > 0) {
        vector normal{0, 0, 0};
        vector derivs[6] = {};
        int error = 0;
        const bool ok = FCT__data_for_fvec(&normal, derivs, &error, &vertex->fvec, face, eval, o.level, o.normals);
        if (ok) FCT__go_copy_derivatives(blocks, n, k, derivs, o.level);
        if (o.normals) blocks[n + k] = ok && !vector_is_null(normal) ? normal : FCT_facet_normal(facet_of(eval));
    }
    if (o.parameters) parameter_info(&blocks[FCT__go_parameter_block(o) * n + k], h, surface_of(face), trimmed);
}

// One trial walk from the seed through w (first walk: leave by `backward`
// on odd steps; second: by `forward`), painting facets twilight; then the
// same steps again painting them green.
struct walk_result {
    int count;
    fct_halfedge* last_matching;  // crossed into on the last odd (first) or even (second) step
    bool ends_matching;           // the last step was odd (first) or even (second)
};

fct_halfedge* walk_exit(fct_halfedge* entered, int step, bool first)
{
    const bool odd = step % 2 == 1;
    return (odd == first) ? entered->backward : entered->forward;
}

walk_result trial_walk(fct_facet* seed, fct_halfedge* w, bool first, int limit)
{
    walk_result r{0, nullptr, !first};
    if (!green_across(w)) return r;
    seed->colour = FCT_twilight;
    fct_halfedge* current = w;
    while (green_across(current) && r.count < limit) {
        fct_halfedge* entered = current->other;
        ++r.count;
        facet_of(entered)->colour = FCT_twilight;
        const bool odd = r.count % 2 == 1;
        if (odd == first) r.last_matching = entered;
        current = walk_exit(entered, r.count, first);
    }
    r.ends_matching = (r.count % 2 == 1) == first;
    // Retrace the same steps.
    seed->colour = FCT_green;
    current = w;
    for (int step = 1; step <= r.count; ++step) {
        fct_halfedge* entered = current->other;
        facet_of(entered)->colour = FCT_green;
        current = walk_exit(entered, step, first);
    }
    return r;
}

}  // namespace

// ---------------------------------------------------------------------------
// Edges and parameters of net halfedges
// ---------------------------------------------------------------------------

node* edge_of_he(fct_halfedge* h, bool trimmed)
{
    if (h == nullptr) return nullptr;
    if (trimmed) {
        const fct_knot* knot = h->knot;
        if (knot == nullptr || knot->thread == nullptr) return nullptr;
        const fct_thread* t = knot->thread;
        if (t->type != FCT_thread_edge || t->fin_count < 1) return nullptr;
        auto* he = reinterpret_cast<HALFEDGE_s*>(t->fins[0].halfedge);
        return he != nullptr ? reinterpret_cast<node*>(he->edge) : nullptr;
    }
    const fct_facet* across = facet_of(h->other);
    if (across == nullptr || across->colour != FCT_black) return nullptr;
    fct_facet* own = facet_of(h);
    const fct_net* net = own != nullptr ? own->net : nullptr;
    if (net == nullptr || h->vertex == nullptr || h->other->vertex == nullptr) return nullptr;
    fct_fvec& head = h->vertex->fvec;
    fct_fvec& start = h->other->vertex->fvec;
    // A singular end takes its free parameter from the other end.
    if (head.singular == 'u') head.u = start.u;
    else if (head.singular == 'v') head.v = start.v;
    if (start.singular == 'u') start.u = head.u;
    else if (start.singular == 'v') start.v = head.v;
    if (head.u == NULL_DOUBLE || head.v == NULL_DOUBLE || start.u == NULL_DOUBLE || start.v == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "edge_of_he", ERR_mild_internal, 0,
                   "Can't get non-singular pt from $fct_fvec and $fct_fvec", static_cast<void*>(&head),
                   static_cast<void*>(&start));
        // No side can be told from a missing parameter: no edge rather
        // than a guessed one.
        return nullptr;
    }
    int side;
    if (same_parameter(head.u, start.u, net->u_period))
        side = same_parameter(head.u, net->uu.low, net->u_period) ? 0 : 1;
    else
        side = same_parameter(head.v, net->vv.low, net->v_period) ? 2 : 3;
    const edge_info* record = face_store().table.sides[side];
    return record != nullptr ? record->edge : nullptr;
}

vector* parameter_info(vector* out, fct_halfedge* h, node* surface, bool trimmed)
{
    node* edge = nullptr;
    double t = 0.0;
    if (trimmed) {
        if (h->knot != nullptr) {
            t = h->knot->t;
            edge = edge_of_he(h, true);
        }
    } else {
        edge = edge_of_he(h, false);
        t = edge != nullptr ? NULL_DOUBLE : 0.0;
    }
    fct_fvec& vertex = h->vertex->fvec;
    double u = vertex.u, v = vertex.v;
    if (t == NULL_DOUBLE && edge != nullptr) {
        bool sense = true;
        node* curve = QTP_unbounded_curve_of_edge(&sense, reinterpret_cast<EDGE_s*>(edge));
        if (curve == nullptr)
            ERR_report(module_name, file_label, "parameter_info", ERR_severe, 0, "Curve of edge is unobtainable");
        REL_cu_est_s estimate{};
        REL_est_parm_on_curve(&estimate, curve, vertex.pvec);
        cvec on_curve{};
        int code = 0;
        if (REL_to_curve(&on_curve, &code, 1, &estimate, 0)) {
            QCU_parameterise_cvec(&on_curve, 0);
            t = on_curve.t;
            if (u == NULL_DOUBLE) {
                svec on_surface{};
                if (QCS_svec_from_cvec(&on_surface, surface, &on_curve) != 2 &&
                    QSU_parameterise_svec(&on_surface) != 2) {
                    u = on_surface.u;
                    v = on_surface.v;
                }
            }
        } else {
            t = 0.0;
            ERR_report(module_name, file_label, "parameter_info", ERR_mild_internal, 0, "Couldn't get curve parameter");
        }
    }
    if (u == NULL_DOUBLE || v == NULL_DOUBLE) {
        if (vertex.u == NULL_DOUBLE || vertex.v == NULL_DOUBLE) vertex.u = NULL_DOUBLE;
        if (surface != nullptr && FCT_parameterise_fvec(&vertex, surface, NULL_DOUBLE) && vertex.u != NULL_DOUBLE &&
            vertex.v != NULL_DOUBLE) {
            u = vertex.u;
            v = vertex.v;
        } else {
            u = v = 0.0;
            ERR_report(module_name, file_label, "parameter_info", ERR_mild_internal, 0,
                       "Couldn't get surface parameters");
        }
    }
    *out = {u, v, t};
    return out;
}

// ---------------------------------------------------------------------------
// Single facets and strips
// ---------------------------------------------------------------------------

void output_facet(node* face, node* transform, int index, fct_facet* facet, bool trimmed)
{
    const FCT_go_options o = FCT__go_options(face);
    // Sides are counted in 64 bits: up to 2^24 loops of up to 2^24 steps.
    int n_loops = 0;
    long long n = 0;
    for (fct_loop* loop = facet->loop; loop != nullptr && n_loops < walk_cap; loop = loop->next) {
        ++n_loops;
        fct_halfedge* h = loop->halfedge;
        int steps = 0;
        if (h != nullptr) do {
                ++n;
                h = h->forward;
            } while (h != nullptr && h != loop->halfedge && ++steps < walk_cap);
    }
    if (n == 0) return;
    DS_scratch_array<int, 10> counts(n_loops);
    const int n_blocks = FCT__go_blocks(o);
    // A facet of more sides than one allocation holds is refused here as
    // too large (class 8); past this, its counts fit an int.
    DS_scratch_array<vector, 100> blocks(n_blocks * n);
    DS_scratch_array<node*, 100> edges(n);
    const int sides = static_cast<int>(n);
    std::fill(blocks.data(), blocks.data() + n_blocks * sides, vector{0, 0, 0});
    int k = 0;
    int l = 0;
    for (fct_loop* loop = facet->loop; loop != nullptr && l < n_loops; loop = loop->next, ++l) {
        fct_halfedge* h = loop->halfedge;
        int in_loop = 0;
        int steps = 0;
        // The steps of the count above, loop by loop.
        if (h != nullptr) do {
                vertex_data(blocks.data(), sides, k, h, h, face, o, trimmed);
                if (o.edge_tags) edges.data()[k] = edge_of_he(h, trimmed);
                ++k;
                ++in_loop;
                h = h->forward;
            } while (h != nullptr && h != loop->halfedge && ++steps < walk_cap && k < sides);
        counts.data()[l] = in_loop;
    }
    FCT_facet_data data{};
    FCT_transform_facet_data(&data, n_loops, counts.data(), blocks.data(), o.normals, o.parameters, o.level,
                             o.edge_tags ? edges.data() : nullptr, transform);
    FCT__go_send_facet(facet->colour == FCT_purple ? 'm' : 'f', face, index, data);
}

void output_facet_strip(node* face, node* transform, int index, fct_facet* seed, bool trimmed)
{
    if (!green_triangle(seed)) return;
    const FCT_go_options o = FCT__go_options(face);
    const int n_blocks = FCT__go_blocks(o);
    // A limit below one triangle is taken as one, and one above what an
    // allocation of the strip's blocks holds as that many.
    const int m = static_cast<int>(std::clamp<long long>(o.max_strip, 1, FCT__go_most_strip_points(n_blocks) - 2));

    // The start: of the three candidates, the one with the longest walks.
    fct_halfedge* const h = seed->loop->halfedge;
    fct_halfedge* candidate = h;
    fct_halfedge* start = nullptr;
    int best = 0;
    for (int c = 0; c < 3; ++c, candidate = candidate->forward) {
        const walk_result first = trial_walk(seed, candidate, true, walk_cap);
        walk_result second{0, candidate, true};
        if (green_across(candidate->backward)) second = trial_walk(seed, candidate->backward, false, walk_cap);
        if (first.count + second.count > best) {
            best = first.count + second.count;
            if (first.count > 0 && first.ends_matching) start = first.last_matching;
            else if (second.ends_matching && second.last_matching != nullptr) start = second.last_matching;
            else if (first.count > 0 && first.last_matching != nullptr) start = first.last_matching;
            else start = second.last_matching != nullptr ? second.last_matching : candidate;
        }
    }
    if (best == 0 || start == nullptr || !green_triangle(facet_of(start))) return;

    // The strip's triangles, painted amber as it grows: from A across its
    // far sides, leaving each triangle by its backward and forward sides in
    // turn, up to the limit or the first facet across that is not a green
    // triangle (the strip's own included). Only then its arrays are made,
    // as long as the strip: each of its triangles is one of the net's.
    fct_halfedge* const a = start;
    facet_of(a)->colour = FCT_amber;
    int triangles = 1;
    {
        bool flag = false;
        fct_halfedge* in = a->other;
        while (triangles < m && in != nullptr && green_triangle(facet_of(in))) {
            fct_halfedge* const p = flag ? in->forward : in->backward;
            facet_of(p)->colour = FCT_amber;
            ++triangles;
            in = p->other;
            flag = !flag;
        }
    }
    const int n = triangles + 2;
    DS_scratch_array<vector, 8 * 9> blocks(static_cast<long long>(n_blocks) * n);
    DS_scratch_array<node*, 2 * 7 + 1> edges(2LL * n - 3);
    std::fill(blocks.data(), blocks.data() + n_blocks * n, vector{0, 0, 0});
    vector* const b = blocks.data();
    node** const e = edges.data();

    // First triangle: the vertex opposite A, A's start, A's head; then the
    // same steps again, one new vertex each.
    vertex_data(b, n, 0, a->forward, a, face, o, trimmed);
    vertex_data(b, n, 1, a->backward, a, face, o, trimmed);
    vertex_data(b, n, 2, a, a, face, o, trimmed);
    if (o.edge_tags) {
        e[0] = edge_of_he(a->backward, trimmed);
        e[1] = edge_of_he(a->forward, trimmed);
        e[2] = edge_of_he(a, trimmed);
    }
    bool flag = false;
    fct_halfedge* in = a->other;
    for (int k = 3; k < n; ++k) {
        fct_halfedge* const p = flag ? in->forward : in->backward;
        vertex_data(b, n, k, in->forward, p, face, o, trimmed);
        if (o.edge_tags) {
            // The sides from the vertex two back, then from the last one.
            e[2 * k - 3] = edge_of_he(flag ? in->backward : in->forward, trimmed);
            e[2 * k - 2] = edge_of_he(flag ? in->forward : in->backward, trimmed);
        }
        in = p->other;
        flag = !flag;
    }
    FCT_strip_data data{};
    FCT_transform_strip_data(&data, n, b, o.normals, o.parameters, o.level, o.edge_tags ? e : nullptr, transform);
    FCT__go_send_strip(face, index, data);
}

void FCT__go_output_face(node* face, node* transform, int index, fct_net* net)
{
    const FCT_go_options o = FCT__go_options(face);
    const bool trimmed = net->trim_start_mark != nullptr;
    FCT_go_face_segment segment(face, transform, index);
    if (!trimmed && (o.parameters || o.edge_tags)) segment.setup_edge_info(&face_store(), face, net);
    // Every facet of the list, however many: the writers recolour facets
    // but neither add nor remove any.
    if (o.strips) {
        for (fct_facet* f = net->facet; f != nullptr;) {
            fct_facet* next = f->next;
            if (f->colour == FCT_green) output_facet_strip(face, transform, index, f, trimmed);
            f = next;
        }
    }
    for (const fct_colour colour : {FCT_green, FCT_purple})
        for (fct_facet* f = net->facet; f != nullptr; f = f->next)
            if (f->colour == colour) output_facet(face, transform, index, f, trimmed);
    segment.close();
}

void output_error_segment(node* face, node*, int index, bool has_surface)
{
    REN_go_payload payload;
    payload.has_surface = has_surface;
    const REN_go_segment segment = REN_init_go_segment('x', face, index, payload);
    REN_go_error_segment(&segment, -1);
}

// ---------------------------------------------------------------------------
// Cell faces
// ---------------------------------------------------------------------------

namespace {

// The vertex data of one node: position, normal (turned for a face against
// its surface), parameters; derivative blocks from the node's `Pu` and `Pv`
// and zero second derivatives.
void cell_vertex(vector* blocks, int n, int k, const cell_node* c, const FCT_go_options& o, bool same_sense)
{
    blocks[k] = c->point.position;
    if (o.normals) blocks[n + k] = same_sense ? c->point.normal : -c->point.normal;
    if (o.parameters) blocks[FCT__go_parameter_block(o) * n + k] = {c->u, c->v, 0.0};
    if (o.level >= 1) {
        blocks[3 * n + k] = c->point.Pu;
        blocks[4 * n + k] = c->point.Pv;
    }
    if (o.level == 2)
        for (int d = 5; d < 8; ++d) blocks[d * n + k] = {0, 0, 0};
}

void cell_triangle(node* face, node* transform, int index, const cell_node* p0, const cell_node* p1,
                   const cell_node* p2, const FCT_go_options& o, bool same_sense)
{
    constexpr int n = 3;
    vector blocks[8 * n] = {};
    cell_vertex(blocks, n, 0, p0, o, same_sense);
    cell_vertex(blocks, n, 1, p1, o, same_sense);
    cell_vertex(blocks, n, 2, p2, o, same_sense);
    node* edges[3] = {nullptr, nullptr, nullptr};
    const int counts[1] = {n};
    FCT_facet_data data{};
    FCT_transform_facet_data(&data, 1, counts, blocks, o.normals, o.parameters, o.level,
                             o.edge_tags ? edges : nullptr, transform);
    FCT__go_send_facet('f', face, index, data);
}

// The corners of the cell at a, none when the grid ends there. The far
// corner is reached two ways, which a sound grid makes one node: `c` from
// B, which the coincidence tests use, and `c_by_d` from D, which the
// triangles use.
struct cell_corners {
    cell_node *a, *b, *c, *d, *c_by_d;
};

bool corners_of_cell(cell_corners* out, cell_node* a)
{
    if (a == nullptr || a->kind == 3) return false;
    cell_node* b = a->next_first;
    cell_node* d = a->next_second;
    if (b == nullptr || d == nullptr || b->next_second == nullptr || d->next_first == nullptr) return false;
    *out = {a, b, b->next_second, d, d->next_first};
    return true;
}

bool cell_collapsed(const cell_corners& k)
{
    return FCT__go_coincident(k.a->point.position, k.b->point.position) ||
           FCT__go_coincident(k.b->point.position, k.c->point.position) ||
           FCT__go_coincident(k.a->point.position, k.d->point.position) ||
           FCT__go_coincident(k.d->point.position, k.c->point.position);
}

bool same_sense_of(node* face)
{
    auto* f = reinterpret_cast<FACE_s*>(face);
    return f == nullptr || f->surface == nullptr || f->sense == FCT__sense_of(f->surface);
}

}  // namespace

void output_cell(cell_node* a, node* face, node* transform, int index, bool same_sense)
{
    cell_corners k{};
    if (!corners_of_cell(&k, a)) return;
    const FCT_go_options o = FCT__go_options(face);
    if (!FCT__go_coincident(k.a->point.position, k.b->point.position) &&
        !FCT__go_coincident(k.b->point.position, k.c->point.position)) {
        if (same_sense) cell_triangle(face, transform, index, k.a, k.b, k.c_by_d, o, same_sense);
        else cell_triangle(face, transform, index, k.a, k.c_by_d, k.b, o, same_sense);
    }
    if (!FCT__go_coincident(k.a->point.position, k.d->point.position) &&
        !FCT__go_coincident(k.d->point.position, k.c->point.position)) {
        if (same_sense) cell_triangle(face, transform, index, k.a, k.c_by_d, k.d, o, same_sense);
        else cell_triangle(face, transform, index, k.a, k.d, k.c_by_d, o, same_sense);
    }
}

void output_cell_strips(cell_node* row, node* face, node* transform, int index, bool same_sense)
{
    const FCT_go_options o = FCT__go_options(face);
    const int n_blocks = FCT__go_blocks(o);
    // The row's cells (as far as its walk below goes): no strip of the row
    // holds more.
    long long cells = 0;
    for (const cell_node* c = row; c != nullptr && c->kind != 3 && cells < walk_cap; c = c->next_first) ++cells;
    // Strips hold an even number of triangles, two at least, and no more
    // than the row's cells give or one allocation of the blocks holds.
    const long long asked = 2 * (static_cast<long long>(std::max(o.max_strip, 0)) / 2);
    const long long most = 2 * ((FCT__go_most_strip_points(n_blocks) - 2) / 2);
    const int d = static_cast<int>(std::max(std::min({asked, 2 * cells, most}), 2LL));
    const int capacity = d + 2;
    DS_scratch_array<vector, 8 * 8> blocks(static_cast<long long>(n_blocks) * capacity);
    DS_scratch_array<node*, 2 * 8 - 3> edges(2LL * capacity - 3);
    std::fill(edges.data(), edges.data() + 2 * capacity - 3, nullptr);
    vector* const b = blocks.data();

    cell_node* node_at = row;
    int guard = 0;
    while (node_at != nullptr && node_at->kind != 3 && ++guard < walk_cap) {
        cell_corners k{};
        if (!corners_of_cell(&k, node_at)) return;
        if (cell_collapsed(k)) {
            output_cell(node_at, face, transform, index, same_sense);
            node_at = k.b;
            continue;
        }
        // Each vertex clears its place in every block before it is
        // written, so that a block nothing is asked for holds zeros.
        int n = 0;
        auto add = [&](const cell_node* c) {
            for (int block = 0; block < n_blocks; ++block) b[block * capacity + n] = {0, 0, 0};
            cell_vertex(b, capacity, n++, c, o, same_sense);
        };
        if (same_sense) add(k.d), add(k.a), add(k.c), add(k.b);
        else add(k.a), add(k.d), add(k.b), add(k.c);
        int triangles = 2;
        cell_node* next = k.b;
        while (triangles < d - 1 && n + 2 <= capacity) {
            cell_corners e{};
            if (!corners_of_cell(&e, next)) break;
            if (cell_collapsed(e)) {
                output_cell(next, face, transform, index, same_sense);
                next = e.b;
                break;
            }
            if (same_sense) add(e.c), add(e.b);
            else add(e.b), add(e.c);
            triangles += 2;
            next = e.b;
        }
        for (int block = 1; block < n_blocks; ++block)
            for (int i = 0; i < n; ++i) b[block * n + i] = b[block * capacity + i];
        FCT_strip_data data{};
        FCT_transform_strip_data(&data, n, b, o.normals, o.parameters, o.level, o.edge_tags ? edges.data() : nullptr,
                                 transform);
        FCT__go_send_strip(face, index, data);
        node_at = next;
    }
}

void output_cell_face(node* face, node* transform, int index, fct_net* net, bool open_segment)
{
    const auto* grid = static_cast<const cell_net_data*>(net->su_data);
    if (grid == nullptr) return;
    const FCT_go_options o = FCT__go_options(face);
    const bool same_sense = same_sense_of(face);
    auto send = [&] {
        int rows = 0;
        for (cell_node* r = grid->start; r != nullptr && r->kind != 4 && ++rows < walk_cap; r = r->next_second) {
            if (o.strips) {
                output_cell_strips(r, face, transform, index, same_sense);
            } else {
                int cells = 0;
                for (cell_node* a = r; a != nullptr && a->kind != 3 && ++cells < walk_cap; a = a->next_first)
                    output_cell(a, face, transform, index, same_sense);
            }
        }
    };
    if (open_segment) {
        FCT_go_face_segment segment(face, transform, index);
        send();
        segment.close();
    } else {
        send();
    }
}
