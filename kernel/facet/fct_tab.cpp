// FCT_TAB: the facet output tables. While table output is on, every faceted
// face writes its green facets into the work lists of the tables the caller
// chose: fins in loop order, one vertex-data row per fin head (shared by the
// fins of a regular vertex), points, normals and parameter rows, fin
// neighbours with the companion lists that let the interface pair open fins
// and merge points, fin edges, facet faces and error entries.
//
// Invariants:
//  - every index written refers to a row already appended in this call;
//    indices count from 0 across every face and body of the call;
//  - a knot's point is made once, by the first face that writes a vertex at
//    it, and shared by every face meeting there (it is a merge candidate);
//  - a halfedge's `fin_index` is set only while its face is written;
//  - the work lists and counters belong to the calling kernel thread and
//    live from `FCT_init_output_tables` until the interface copies them.

#include "kernel/facet/fct.h"

#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/gtr.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

constexpr const char* module_name = "FCT";
constexpr const char* file_label = "FCT_TAB";

// A ring or list walk over a net never runs longer than this.
constexpr int walk_cap = 1 << 24;

// The calling thread's output state: the work lists, the counters the work
// record does not hold, and the last two normals written (for reuse).
struct table_state {
    FCT_work_lists lists;
    int n_points = 0;
    int n_normals = 0;
    int n_params = 0;
    int n_recent = 0;
    vector last{}, before_last{};
    int last_index = -1, before_last_index = -1;
};

table_state states[PTH_thread_count];

table_state& state() { return states[PTH_self()]; }

LIST_s* table(int index) { return state().lists.tables[index]; }

void append_ints(LIST_s* list, std::initializer_list<int> values)
{
    if (list == nullptr) return;
    for (int v : values) LIS_append_integer(list, v);
}

void append_reals(LIST_s* list, const double* values, int n)
{
    if (list != nullptr) LIS_insert_entries(list, values, NULL_INT, n, LIS_insert_mode);
}

void append_vector(LIST_s* list, const vector& v)
{
    const double xyz[3] = {v.x, v.y, v.z};
    append_reals(list, xyz, 3);
}

// Entries per block of a table's work list. Tables grow by a row or more
// per fin, so blocks of the standard 20 entries would cost the node store an
// allocation every few fins.
constexpr int table_block_length = 1024;

// An empty temporary typed list whose blocks hold `table_block_length`
// entries.
LIST_s* table_list(int list_type)
{
    LIST_s* list = LIS_create(list_type, LIS_temporary);
    node* const standard = list->list_block;
    node* const block =
        DS_alloc_node(DS_node_type(standard), table_block_length, DS_temporary, reinterpret_cast<node*>(list));
    list->block_length = table_block_length;
    list->list_block = block;
    list->finger_block = block;
    DS_free(standard);
    return list;
}

// An empty temporary list of 32-byte merge candidates.
LIST_s* candidate_list()
{
    auto* list = reinterpret_cast<LIST_s*>(DS_alloc_node(LIST_nt, 0, DS_temporary, nullptr));
    list->list_type = LIS_workspace_type;
    list->list_length = 0;
    list->block_length = table_block_length;
    list->size_of_entry = static_cast<int>(sizeof(FCT_merge_candidate));
    const int bytes = static_cast<int>(offsetof(INTEGER_LIS_BLOCK_s, entries)) +
                      table_block_length * list->size_of_entry;
    void* block = DS_alloc(bytes, 2, reinterpret_cast<node*>(list));
    std::memset(block, 0, static_cast<std::size_t>(bytes));
    list->list_block = static_cast<node*>(block);
    list->finger_block = static_cast<node*>(block);
    list->finger_index = 1;
    return list;
}

bool is_real_table(int index) { return index >= 6 && index <= 10; }

bool params_chosen()
{
    return table(8) != nullptr || table(9) != nullptr || table(10) != nullptr;
}

// Components below 1e-18 in magnitude count as 0.
vector without_dust(vector v)
{
    if (std::fabs(v.x) < RES_small) v.x = 0.0;
    if (std::fabs(v.y) < RES_small) v.y = 0.0;
    if (std::fabs(v.z) < RES_small) v.z = 0.0;
    return v;
}

bool longer_than_resolution(const vector& v)
{
    const vector d = without_dust(v);
    return d.x * d.x + d.y * d.y + d.z * d.z > RES_linear_squared();
}

const TRANSFORM_s* as_transform(node* t) { return reinterpret_cast<const TRANSFORM_s*>(t); }

// A new point row at the position (transformed); with `record` also a merge
// candidate. Its index.
int new_point(const vector& position, node* transform, bool record)
{
    table_state& s = state();
    const int index = s.n_points++;
    vector p = position;
    if (transform != nullptr) MAT_transform_point(p, as_transform(transform));
    if (LIST_s* points = table(6)) {
        append_vector(points, p);
        if (record && s.lists.merge_candidates != nullptr) {
            const FCT_merge_candidate candidate{index, {p.x, p.y, p.z}};
            LIS_insert_entries(s.lists.merge_candidates, &candidate, NULL_INT, 1, LIS_insert_mode);
        }
    }
    return index;
}

// Whether the two parameters are one within the angular precision, or
// modulo the period when one is set.
bool same_parameter(double a, double b, double period)
{
    const double tolerance = RES_angular();
    if (std::fabs(a - b) <= tolerance) return true;
    if (period == NULL_DOUBLE || period <= 0.0) return false;
    const double off = std::fmod(std::fabs(a - b), period);
    return off <= tolerance || period - off <= tolerance;
}

// The threads of a model halfedge in its order (spike A, the edge thread,
// spike B), each only when it applies; the count.
int threads_of_halfedge(fct_thread* out[3], HALFEDGE_s* he, bool spikes_need_fin)
{
    int n = 0;
    if (he->edge == nullptr) return 0;
    auto* thread = static_cast<fct_thread*>(DS_find_ephemeral(he->edge, FCT_thread_eph));
    if (thread == nullptr) return 0;
    fct_thread* const a = he->sense == '-' ? thread->forward_spike : thread->backward_spike;
    fct_thread* const b = he->sense == '-' ? thread->backward_spike : thread->forward_spike;
    auto counts = [&](fct_thread* spike) {
        return spike != nullptr && (!spikes_need_fin || FCT_fin_index_of(spike, reinterpret_cast<node*>(he)) >= 0);
    };
    if (counts(a)) out[n++] = a;
    if (thread->type != FCT_thread_null) out[n++] = thread;
    if (counts(b)) out[n++] = b;
    return n;
}

// Knot fixing: every halfedge round the vertex of an imprinted knot gets the
// knot, so that each face's fins there share the knot's point.
void fix_knots_of_face(FACE_s* face)
{
    int loops = 0;
    for (LOOP_s* loop = face->loop; loop != nullptr && ++loops < walk_cap; loop = loop->next) {
        HALFEDGE_s* const first = loop->halfedge;
        if (first == nullptr || first->edge == nullptr) continue;
        HALFEDGE_s* he = first;
        int steps = 0;
        do {
            fct_thread* threads[3];
            const int n = threads_of_halfedge(threads, he, true);
            for (int k = 0; k < n; ++k) {
                fct_thread* t = threads[k];
                const int fin = FCT_fin_index_of(t, reinterpret_cast<node*>(he));
                if (fin < 0) continue;
                const bool along = t->fins[fin].same_sense;
                fct_knot* knot = along ? t->first_knot : t->last_knot;
                int walked = 0;
                for (knot = knot == nullptr ? nullptr : (along ? knot->next : knot->prev);
                     knot != nullptr && ++walked < walk_cap; knot = along ? knot->next : knot->prev) {
                    const fct_knot_eval& e = knot->evals[fin];
                    if (e.what != nullptr && e.where == FCT_at_vertex)
                        fix_hes_to_knot(static_cast<fct_halfedge*>(e.what));
                }
            }
            he = he->forward;
        } while (he != nullptr && he != first && ++steps < walk_cap);
    }
}

// A point already given at the model vertex of an end knot of an edge
// thread, by another edge's thread at that vertex; -1 when none.
int point_at_model_vertex(const fct_knot* knot, const vector& position)
{
    const fct_thread* thread = knot->thread;
    if (thread == nullptr || thread->type != FCT_thread_edge || thread->fin_count < 1) return -1;
    if (knot != thread->first_knot && knot != thread->last_knot) return -1;
    auto* he = reinterpret_cast<HALFEDGE_s*>(thread->fins[0].halfedge);
    if (he == nullptr || he->edge == nullptr) return -1;
    EDGE_s* const edge = he->edge;
    VERTEX_s* const ends[2] = {he->vertex, he->other != nullptr ? he->other->vertex : nullptr};
    for (VERTEX_s* vx : ends) {
        if (vx == nullptr) continue;
        // The halfedges at the vertex form a chain through `next_at_vx`.
        HALFEDGE_s* const start = vx->halfedge;
        HALFEDGE_s* at = start;
        int steps = 0;
        while (at != nullptr && ++steps < walk_cap) {
            if (at->edge != nullptr && at->edge != edge) {
                auto* other = static_cast<fct_thread*>(DS_find_ephemeral(at->edge, FCT_thread_eph));
                if (other != nullptr && other->type == FCT_thread_edge) {
                    for (const fct_knot* k : {other->first_knot, other->last_knot}) {
                        if (k == nullptr || k->point_index < 0) continue;
                        if (FCT_tab_positions_equal(k->evals[0].fvec.pvec, position)) return k->point_index;
                    }
                }
            }
            at = at->next_at_vx;
            if (at == start) break;
        }
    }
    return -1;
}

void assign_knot_points(fct_facet* facet, node* transform)
{
    int loops = 0;
    for (fct_loop* loop = facet->loop; loop != nullptr && ++loops < walk_cap; loop = loop->next) {
        fct_halfedge* h = loop->halfedge;
        int steps = 0;
        do {
            fct_knot* knot = h->knot;
            if (knot != nullptr && knot->point_index == -1) {
                const vector position = h->vertex->fvec.pvec;
                knot->evals[0].fvec.pvec = position;
                int point = point_at_model_vertex(knot, position);
                if (point < 0) point = new_point(position, transform, true);
                knot->point_index = point;
            }
            h = h->forward;
        } while (h != nullptr && h != loop->halfedge && ++steps < walk_cap);
    }
}

// The point of a vertex without a knot: the point of a coincident vertex met
// turning about it, else a new one.
int point_of_plain_vertex(fct_halfedge* h, node* transform)
{
    fct_vertex* const v = h->vertex;
    if (v->indices != nullptr && v->indices->point_index >= 0) return v->indices->point_index;
    fct_halfedge* g = h->forward != nullptr ? h->forward->other : nullptr;
    int steps = 0;
    while (g != nullptr && g != h && ++steps < walk_cap) {
        fct_vertex* w = g->vertex;
        if (w != v && w->indices != nullptr && w->indices->point_index >= 0 &&
            FCT_tab_positions_equal(w->fvec.pvec, v->fvec.pvec))
            return w->indices->point_index;
        g = g->forward != nullptr ? g->forward->other : nullptr;
    }
    return new_point(v->fvec.pvec, transform, false);
}

// The parameter row of a vertex; -1 when no parameter table was chosen.
// `null_data` is set when the row's data was missing or reset.
int add_param_row(bool* null_data, fct_fvec* fvec, node* face, const vector* derivs, bool have_derivs,
                  node* transform)
{
    *null_data = false;
    if (!params_chosen()) return -1;
    table_state& s = state();
    const int index = s.n_params++;
    const FCT_control* control = FCT_run_data()->control;
    bool missing = true;
    double u = 0.0, v = 0.0;
    if (control != nullptr && control->want_parameters) {
        u = fvec->u;
        v = fvec->v;
        if ((u == NULL_DOUBLE || v == NULL_DOUBLE) && face != nullptr) {
            fct_fvec estimate = *fvec;
            estimate.u = NULL_DOUBLE;
            estimate.v = NULL_DOUBLE;
            auto* f = reinterpret_cast<FACE_s*>(face);
            if (FCT_parameterise_fvec(&estimate, f->surface, NULL_DOUBLE)) {
                u = estimate.u;
                v = estimate.v;
            }
        }
        missing = u == NULL_DOUBLE || v == NULL_DOUBLE;
    }
    if (missing) u = v = 0.0;
    if (LIST_s* uv = table(8)) {
        const double pair[2] = {u, v};
        append_reals(uv, pair, 2);
        if (missing) *null_data = true;
    }
    if (table(9) != nullptr) {
        vector Pu = have_derivs ? derivs[0] : vector{0, 0, 0};
        vector Pv = have_derivs ? derivs[1] : vector{0, 0, 0};
        if (add_to_param_dp_table(Pu, Pv, transform, have_derivs)) *null_data = true;
    }
    if (table(10) != nullptr) {
        if (!have_derivs || control == nullptr || control->derivative_level < 2) {
            *null_data = true;
            const vector zero{0, 0, 0};
            add_to_param_d2p_table(zero, zero, zero, nullptr, false);
        } else if (add_to_param_d2p_table(derivs[2], derivs[3], derivs[4], transform, true)) {
            *null_data = true;
        }
    }
    return index;
}

// One derivative vector for a parameter row: a null one is reported and
// written as zero (true returned); others transformed.
bool written_derivative(vector* v, node* transform, const char* message)
{
    if (vector_is_null(*v)) {
        ERR_report(module_name, file_label, "add_to_param_dp_table", ERR_mild_internal, 0, message);
        *v = {0, 0, 0};
        return true;
    }
    if (transform != nullptr && longer_than_resolution(*v)) MAT_transform_vector(*v, as_transform(transform));
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The work lists
// ---------------------------------------------------------------------------

void FCT_init_output_tables(const int flags[FCT_n_tables])
{
    table_state& s = state();
    s = table_state{};
    for (int index = 0; index < FCT_n_tables; ++index) {
        if (flags[index] == 0) continue;
        s.lists.tables[index] = table_list(is_real_table(index) ? LIS_real_type : LIS_integer_type);
    }
    if (flags[1] != 0) {
        s.lists.open_fins = table_list(LIS_integer_type);
        s.lists.point_identities = table_list(LIS_integer_type);
    }
    if (flags[6] != 0) {
        s.lists.merge_candidates = candidate_list();
        s.lists.body_marks = table_list(LIS_integer_type);
    }
}

FCT_work_lists* FCT_ask_output_tables() { return &state().lists; }

bool FCT_tab_positions_equal(const vector& a, const vector& b)
{
    auto equal = [](double p, double q) {
        const double ap = std::fabs(p), aq = std::fabs(q);
        if (ap > aq) return std::fabs(1.0 - q / p) <= RES_relative;
        if (aq > ap) return std::fabs(1.0 - p / q) <= RES_relative;
        return p == q;
    };
    return equal(a.x, b.x) && equal(a.y, b.y) && equal(a.z, b.z);
}

int FCT_fin_index_of(const fct_thread* thread, const node* halfedge)
{
    if (thread == nullptr) return -1;
    for (int k = 0; k < thread->fin_count; ++k)
        if (thread->fins[k].halfedge == halfedge) return k;
    return -1;
}

void FCT_tab_error_face(node* face)
{
    append_ints(table(15), {FCT_note_face_not_faceted, face != nullptr ? DS_tag_of_node(face) : 0});
}

void FCT_tab_mark_body()
{
    table_state& s = state();
    if (s.lists.body_marks == nullptr) return;
    const int reached = s.lists.merge_candidates != nullptr ? s.lists.merge_candidates->list_length : 0;
    LIS_append_integer(s.lists.body_marks, reached);
}

// ---------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------

void fix_hes_to_knot(fct_halfedge* g)
{
    if (g->knot == nullptr) {
        ERR_report(module_name, file_label, "fix_hes_to_knot", ERR_mild_internal, 0,
                   "Unexpectedly no knot at $fct_halfedge", static_cast<void*>(g));
        return;
    }
    fct_halfedge* h = g;
    int steps = 0;
    do {
        if (h->loop != nullptr && h->loop->facet != nullptr && h->loop->facet->colour == FCT_green &&
            h->knot == nullptr) {
            h->knot = g->knot;
            h->unproc_sil = true;
        }
        h = h->forward != nullptr ? h->forward->other : nullptr;
    } while (h != nullptr && h != g && ++steps < walk_cap);
}

int add_to_normal_vec_table(bool* was_null, vector normal, node* transform)
{
    *was_null = false;
    if (vector_is_null(normal)) {
        ERR_report(module_name, file_label, "add_to_normal_vec_table", ERR_mild_internal, 0,
                   "found a null facet normal vector (reset to zero)");
        *was_null = true;
        normal = {0, 0, 0};
    } else if (transform != nullptr && longer_than_resolution(normal)) {
        MAT_transform_direction(normal, as_transform(transform));
    }
    LIST_s* normals = table(7);
    if (normals == nullptr) return -1;

    table_state& s = state();
    const double tolerance = RES_angular();
    auto reusable = [&](const vector& known) {
        if (std::fabs(normal.x - known.x) > tolerance || std::fabs(normal.y - known.y) > tolerance) return false;
        const vector c = without_dust(cross(normal, known));
        return dot(c, c) <= tolerance * tolerance && dot(normal, known) > 0.0;
    };
    if (s.n_recent >= 1 && reusable(s.last)) return s.last_index;
    if (s.n_recent >= 2 && reusable(s.before_last)) return s.before_last_index;

    s.before_last = s.last;
    s.before_last_index = s.last_index;
    s.last = normal;
    s.last_index = s.n_normals++;
    if (s.n_recent < 2) ++s.n_recent;
    append_vector(normals, normal);
    return s.last_index;
}

bool add_to_param_dp_table(vector Pu, vector Pv, node* transform, bool have_derivs)
{
    LIST_s* list = table(9);
    bool reset = false;
    if (have_derivs) {
        reset |= written_derivative(&Pu, transform, "found a null facet du vector (reset to zero)");
        reset |= written_derivative(&Pv, transform, "found a null facet dv vector (reset to zero)");
    } else {
        Pu = Pv = {0, 0, 0};
    }
    append_vector(list, Pu);
    append_vector(list, Pv);
    return reset;
}

bool add_to_param_d2p_table(vector Puu, vector Puv, vector Pvv, node* transform, bool have_derivs)
{
    LIST_s* list = table(10);
    bool reset = false;
    if (have_derivs) {
        reset |= written_derivative(&Puu, transform, "found a null facet du2 vector (reset to zero)");
        reset |= written_derivative(&Puv, transform, "found a null facet dudv vector (reset to zero)");
        reset |= written_derivative(&Pvv, transform, "found a null facet dv2 vector (reset to zero)");
    } else {
        Puu = Puv = Pvv = {0, 0, 0};
    }
    append_vector(list, Puu);
    append_vector(list, Puv);
    append_vector(list, Pvv);
    return reset;
}

// The edge a boundary halfedge without a thread lies along: a side of the
// net's box, matched with a model halfedge of the face at that constant
// parameter; none when it lies on no side.
static EDGE_s* edge_of_box_side(fct_halfedge* h, node* face, fct_net* net)
{
    fct_fvec* end = &h->vertex->fvec;
    fct_fvec* start = h->other != nullptr ? &h->other->vertex->fvec : nullptr;
    if (start == nullptr) return nullptr;
    double su = start->u, sv = start->v, eu = end->u, ev = end->v;
    if (start->singular == 'u') su = eu;
    if (start->singular == 'v') sv = ev;
    if (end->singular == 'u') eu = su;
    if (end->singular == 'v') ev = sv;
    if (su == NULL_DOUBLE || sv == NULL_DOUBLE || eu == NULL_DOUBLE || ev == NULL_DOUBLE) {
        ERR_report(module_name, file_label, "construct_fin_from_halfedge", ERR_mild_internal, 0,
                   "Can't get non-singular pt from $fct_fvec and $fct_fvec", static_cast<void*>(start),
                   static_cast<void*>(end));
        return nullptr;
    }
    bool constant_u = false;
    double value = NULL_DOUBLE;
    if (same_parameter(su, eu, net->u_period)) {
        if (same_parameter(su, net->uu.low, net->u_period)) value = net->uu.low;
        else if (same_parameter(su, net->uu.high, net->u_period)) value = net->uu.high;
        constant_u = true;
    } else if (same_parameter(sv, ev, net->v_period)) {
        if (same_parameter(sv, net->vv.low, net->v_period)) value = net->vv.low;
        else if (same_parameter(sv, net->vv.high, net->v_period)) value = net->vv.high;
    }
    if (value == NULL_DOUBLE) return nullptr;
    const double period = constant_u ? net->u_period : net->v_period;
    int loops = 0;
    for (LOOP_s* loop = reinterpret_cast<FACE_s*>(face)->loop; loop != nullptr && ++loops < walk_cap;
         loop = loop->next) {
        HALFEDGE_s* const first = loop->halfedge;
        HALFEDGE_s* he = first;
        int steps = 0;
        while (he != nullptr && ++steps < walk_cap) {
            double constant = NULL_DOUBLE;
            unsigned char is_u = 0;
            char letter = '?';
            interval range = null_interval;
            if (he->edge != nullptr && QTP_halfedge_pbox(&constant, &is_u, &letter, &range, he) == 1 &&
                (is_u != 0) == constant_u && same_parameter(constant, value, period))
                return he->edge;
            he = he->forward;
            if (he == first) break;
        }
    }
    return nullptr;
}

int construct_fin_from_halfedge(int* facet_index, fct_halfedge* h, node* face, fct_facet* facet, node* transform)
{
    table_state& s = state();
    const FCT_control* control = FCT_run_data()->control;
    fct_vertex* const v = h->vertex;
    const bool singular = v->fvec.singular == 'u' || v->fvec.singular == 'v';
    if (v->indices == nullptr || singular) {
        const int point = h->knot != nullptr && h->knot->point_index >= 0 ? h->knot->point_index
                                                                          : point_of_plain_vertex(h, transform);
        const int data_index = s.lists.n_data++;
        const int level = control != nullptr ? control->derivative_level : 0;
        const bool want_normal = control != nullptr && control->want_normals;
        vector normal = null_vector;
        vector derivs[6] = {};
        int error = 0;
        bool have = face != nullptr &&
                    FCT__data_for_fvec(&normal, derivs, &error, &v->fvec, face, h, level, want_normal);
        if (!have) {
            normal = want_normal ? FCT_facet_normal(facet) : null_vector;
        } else if (!want_normal) {
            normal = null_vector;
        }
        // Pu, Pv, Puu, Puv, Pvv in the order the parameter rows take them.
        vector ordered[5] = {derivs[1], derivs[2], {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        if (level == 2) {
            ordered[0] = derivs[1];
            ordered[1] = derivs[3];
            ordered[2] = derivs[2];
            ordered[3] = derivs[4];
            ordered[4] = derivs[5];
        }
        append_ints(table(3), {point});
        bool normal_null = false;
        int normal_index = -1;
        if (table(7) != nullptr || table(4) != nullptr) {
            normal_index = add_to_normal_vec_table(&normal_null, normal, transform);
            if (normal_null) append_ints(table(15), {FCT_note_null_normal, data_index});
        }
        append_ints(table(4), {normal_index});
        bool param_null = false;
        const int param_index = add_param_row(&param_null, &v->fvec, face, ordered, have && level >= 1, transform);
        if (param_null) append_ints(table(15), {FCT_note_null_parameters, data_index});
        append_ints(table(5), {param_index});
        if (v->indices == nullptr)
            v->indices = static_cast<fct_vertex_indices*>(DS_alloc(sizeof(fct_vertex_indices), 2, nullptr));
        *v->indices = {data_index, point, normal_index, param_index};
    }

    const int fin = s.lists.n_fins++;
    append_ints(table(2), {v->indices->vertex_index});
    if (table(0) != nullptr) {
        if (*facet_index == -1) {
            *facet_index = s.lists.n_facets++;
            append_ints(table(11), {face != nullptr ? DS_tag_of_node(face) : 0});
        }
        append_ints(table(0), {*facet_index, fin});
    }
    if (table(13) != nullptr && !h->unproc_sil) {
        EDGE_s* edge = nullptr;
        if (h->knot != nullptr) {
            const fct_thread* t = h->knot->thread;
            if (t != nullptr && t->type == FCT_thread_edge && t->fin_count > 0) {
                auto* he = reinterpret_cast<HALFEDGE_s*>(t->fins[0].halfedge);
                edge = he != nullptr ? he->edge : nullptr;
            }
        } else if (h->other != nullptr && h->other->loop != nullptr && h->other->loop->facet != nullptr &&
                   h->other->loop->facet->colour == FCT_black && face != nullptr) {
            edge = edge_of_box_side(h, face, facet->net);
        }
        if (edge != nullptr) append_ints(table(13), {DS_tag_of_node(edge), fin});
    }
    h->fin_index = fin;
    return fin;
}

// The point index of a vertex's row, -1 when it has none.
static int point_of_vertex(const fct_vertex* v)
{
    return v != nullptr && v->indices != nullptr ? v->indices->point_index : -1;
}

static void pair_fins_of_facet(fct_facet* facet)
{
    table_state& s = state();
    int loops = 0;
    for (fct_loop* loop = facet->loop; loop != nullptr && ++loops < walk_cap; loop = loop->next) {
        fct_halfedge* h = loop->halfedge;
        int steps = 0;
        do {
            fct_halfedge* p = h->backward;
            int neighbour = -1;
            if (h->other != nullptr && h->other->other == h) {
                neighbour = h->other->fin_index;
                if (neighbour == -1) {
                    neighbour = -2;
                    const int start = p->knot != nullptr ? p->knot->point_index : -1;
                    const int end = h->knot != nullptr ? h->knot->point_index : -1;
                    append_ints(s.lists.open_fins,
                                {h->fin_index, start < end ? start : end, start < end ? end : start});
                    const int start_vertex = point_of_vertex(p->vertex);
                    const int end_vertex = point_of_vertex(h->vertex);
                    if (start_vertex != start && start_vertex != -1 && start != -1)
                        append_ints(s.lists.point_identities, {start_vertex, start});
                    if (end_vertex != end && end_vertex != -1 && end != -1)
                        append_ints(s.lists.point_identities, {end_vertex, end});
                }
            }
            append_ints(table(1), {neighbour});
            h = h->forward;
        } while (h != nullptr && h != loop->halfedge && ++steps < walk_cap);
    }
}

int FCT_tab_output_face(node* face, node* transform, int /*index*/, fct_net* net)
{
    if (transform != nullptr && GTR_classify_transform(as_transform(transform)) == 0) transform = nullptr;
    if (face != nullptr) fix_knots_of_face(reinterpret_cast<FACE_s*>(face));

    auto each_green = [&](auto&& fn) {
        int n = 0;
        for (fct_facet* f = net->facet; f != nullptr && n < walk_cap; f = f->next, ++n)
            if (f->colour == FCT_green) fn(f);
    };
    each_green([&](fct_facet* f) { assign_knot_points(f, transform); });

    int written = 0;
    each_green([&](fct_facet* f) {
        int facet_index = -1;
        int loops = 0;
        for (fct_loop* loop = f->loop; loop != nullptr && loops < walk_cap; loop = loop->next, ++loops) {
            if (loops > 0) append_ints(table(0), {facet_index, -1});
            fct_halfedge* h = loop->halfedge;
            int steps = 0;
            do {
                construct_fin_from_halfedge(&facet_index, h, face, f, transform);
                h = h->forward;
            } while (h != nullptr && h != loop->halfedge && ++steps < walk_cap);
        }
        ++written;
    });
    if (table(1) != nullptr) each_green([&](fct_facet* f) { pair_fins_of_facet(f); });
    each_green([&](fct_facet* f) {
        int loops = 0;
        for (fct_loop* loop = f->loop; loop != nullptr && ++loops < walk_cap; loop = loop->next) {
            fct_halfedge* h = loop->halfedge;
            int steps = 0;
            do {
                h->fin_index = -1;
                h = h->forward;
            } while (h != nullptr && h != loop->halfedge && ++steps < walk_cap);
        }
    });
    return written;
}
