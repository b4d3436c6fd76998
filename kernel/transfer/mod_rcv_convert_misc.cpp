// The per-node and per-part conversions that bring received parts up to the
// current data model (file label "MOD_RCV_CONVERT_MISC").
//
// Two of them run on every receive, as callbacks of the node stream: the
// withdrawn-blend check (which stops the receive) and the filling of null
// x axes. The others run from the receive driver's conversion schedule for
// files of older versions. Every field change of a permanent node is logged
// first. Warnings (class 5) and mild internal reports (class 2) leave the
// node as stated and the conversion goes on.
#include "kernel/transfer/mod.h"
#include "kernel/transfer/ds.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "kernel/data/gds_copy.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"
#include "kernel/model/ass.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/model/mod.h"
#include "kernel/check/qtp.h"
#include "kernel/construct/cns.h"
#include "kernel/maths/spl.h"
#include "kernel/intersect/coi.h"
#include "kernel/intersect/iss.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"
#include "kernel/solve/rel.h"
#include "kernel/transfer/rec.h"
#include "kernel/transfer/mod_rcv_walk.h"
#include "kernel/geometry/qcu.h"
#include "kernel/maths/gds.h"
#include "kernel/model/eul.h"
#include "kernel/model/mod.h"

using namespace mod_rcv;

namespace {

constexpr const char* file_label = "MOD_RCV_CONVERT_MISC";

// Components below this are taken as 0 before a squared-length test.
constexpr double snap = 1e-18;

double snapped(double x) { return std::fabs(x) < snap ? 0.0 : x; }

bool points_coincide(vector a, vector b)
{
    const double dx = snapped(a.x - b.x), dy = snapped(a.y - b.y), dz = snapped(a.z - b.z);
    return dx * dx + dy * dy + dz * dz <= RES_linear_squared();
}

bool on_axis(vector point, vector base, vector axis)
{
    const vector d{point.x - base.x, point.y - base.y, point.z - base.z};
    const vector c{snapped(d.y * axis.z - d.z * axis.y), snapped(d.z * axis.x - d.x * axis.z),
                   snapped(d.x * axis.y - d.y * axis.x)};
    return c.x * c.x + c.y * c.y + c.z * c.z <= RES_linear_squared();
}

// Fills `x_axis` from `axis` when it is null.
void fill_axis(node* n, vector& x_axis, const vector& axis)
{
    if (!vector_is_null(x_axis)) return;
    logged(n);
    x_axis = MAT_perpendicular(axis);
}

// Puts the chain holding `member` (found by going back to its head) in front
// of `*head`, giving every node of it owned by `shell` the body as owner.
void move_chain_to_body(node* member, node*& head, BODY_s* body, SHELL_s* shell)
{
    std::vector<node*> back = chain_of(member, [](node* g) { return previous_of(g); });
    node* first = back.back();
    std::vector<node*> chain = geometry_chain(first);
    if (chain.empty()) return;
    for (node* g : chain) {
        if (owner_of(g) == as_node(shell)) {
            logged(g);
            owner_of(g) = as_node(body);
        }
    }
    if (head == first) return;
    node* tail = chain.back();
    logged(body);
    if (head != nullptr) {
        logged(head);
        previous_of(head) = tail;
        logged(tail);
        next_of(tail) = head;
    }
    head = first;
}

// The first dependent of class `want_surface` of the geometry of a chain.
node* first_dependent_of_class(node* chain_member, bool want_surface)
{
    for (node* g : geometry_chain(chain_member)) {
        const int n = GDS_n_dependents(g);
        for (int i = 1; i <= n; ++i) {
            node* d = GDS_read_nth_dependent(g, type_of(g), i);
            if (d != nullptr && (want_surface ? is_surface(type_of(d)) : is_curve(type_of(d)))) return d;
        }
    }
    return nullptr;
}

int check_and_create_geom_owner(node* g)
{
    if (owner_of(g) != nullptr && type_of(owner_of(g)) == SHELL_nt) {
        logged(g);
        owner_of(g) = as_node(reinterpret_cast<SHELL_s*>(owner_of(g))->body);
    }
    const int n = GDS_n_dependents(g);
    for (int i = 1; i <= n; ++i) {
        node* d = GDS_read_nth_dependent(g, type_of(g), i);
        if (d == nullptr) continue;
        const int t = type_of(d);
        if (!is_geometry(t) && t != OBSOLETE_CPC_nt && t != OBSOLETE_CPS_nt) {
            ERR_report("MOD", file_label, "check_and_create_geom_owner", ERR_warning, 0,
                       "Geometry ($=node) has non-geometric dependent:\n$=node", g, d);
            continue;
        }
        bool found = false;
        for (GEOMETRIC_OWNER_s* record : owners_of(d))
            if (record->owner == g) found = true;
        if (!found) MOD_attach_geometric_owner(d, g);
    }
    return n;
}

void fill_in_spun_params(SPUN_SURF_s* s)
{
    node* n = as_node(s);
    const auto parameter_of = [&](vector point) {
        cvec c{};
        QCU_set_cvec(&c, s->profile, point, NULL_DOUBLE);
        QCU_parameterise_cvec(&c, 1);
        return c.t;
    };
    if (!vector_is_null(s->start) && s->start_param == NULL_DOUBLE) {
        logged(n);
        if (on_axis(s->start, s->base, s->axis))
            s->start_param = parameter_of(s->start);
        else
            s->start = null_vector;
    }
    bool end_set_now = false;
    if (!vector_is_null(s->end) && s->end_param == NULL_DOUBLE) {
        logged(n);
        if (on_axis(s->end, s->base, s->axis)) {
            s->end_param = parameter_of(s->end);
            end_set_now = s->end_param != NULL_DOUBLE;
        } else {
            s->end = null_vector;
        }
    }
    if (!end_set_now || s->start_param == NULL_DOUBLE) return;
    if (s->end_param - s->start_param > RES_angular()) return;
    QCU_p_space_class space{};
    QCU_classify_p_space(&space, s->profile);
    const double period = space.range.high - space.range.low;
    if (points_coincide(s->start, s->end))
        s->end_param += period;
    else if (space.start == 0)
        s->start_param -= period;
    else
        ERR_report("MOD", file_label, "fill_in_spun_params", ERR_warning, 0,
                   "Start and end apparently the wrong way round on spun surface.");
}

void reset_offset_check_flag(OFFSET_SURF_s* s)
{
    if (s->sense != '-' || s->surface == nullptr || type_of(s->surface) != B_SURFACE_nt || s->check == 'U') return;
    ERR_report("MOD", file_label, "reset_offset_check_flag", ERR_warning, 0, "Reset check flag for $node to be safe",
               as_node(s));
    logged(s);
    s->check = 'U';
}

double distance_squared(const double* a, const double* b)
{
    const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// The help point of a terminator limit replaced by the branch leaving the
// terminator in its direction; answers the old help point, or the null
// hvec when the limit was left alone.
void adjust_limit(double result[11], LIMIT_s* limit, INTERSECTION_s* curve, bool start)
{
    for (int k = 0; k < 11; ++k) result[k] = NULL_DOUBLE;
    if (limit == nullptr || limit->type != 'T' || DS_variable_length(limit) < 2) return;
    // The hvecs are the node's variable part, a zero-length trailing array
    // that the allocation extends; g++ 12 takes the declared bound 0 for the
    // real one and warns of an access that the length test above keeps
    // within the node.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    double* terminator = limit->hvec[0];
    double* help = limit->hvec[1];
#pragma GCC diagnostic pop
    hvec estimate{};
    static_assert(sizeof(hvec) == 11 * sizeof(double));
    std::memcpy(&estimate, terminator, sizeof(hvec));
    // Each surface's svec takes that surface's u and v of the hvec.
    svec first{}, second{};
    QCU_set_svec(&first, curve->surface[0], estimate.pvec, estimate.u[0], estimate.v[0]);
    QCU_set_svec(&second, curve->surface[1], estimate.pvec, estimate.u[1], estimate.v[1]);
    if (ISS_classify_pvec(&first, &second) != 1) return;
    REL_terminator_s hunt{};
    const int hunted = REL_terminator_hunter(&hunt, curve->surface[0], curve->surface[1], estimate, NULL_DOUBLE,
                                             true, null_vector, false);
    const double* refound = reinterpret_cast<const double*>(&hunt.hvec);
    double* branches = reinterpret_cast<double*>(hunt.branches);
    const int n_branches = hunt.n_branches;
    if (hunted == 1) {
        ERR_report("MOD", file_label, "adjust_limit", ERR_warning, 0, "using original help point in limit");
        std::memcpy(result, help, sizeof(double) * 11);
        if (branches != nullptr) DS_free(branches);
        return;
    }
    bool refound_ok = hunted == 0 && distance_squared(refound, terminator) <= RES_linear_squared();
    if (!refound_ok)
        ERR_report("MOD", file_label, "adjust_limit", ERR_mild_internal, 0,
                   "REL_terminator_hunter has not refound terminator in received body");
    bool adjust = refound_ok;
    for (int b = 0; !adjust && b < n_branches; ++b)
        if (distance_squared(branches + 11 * b, help) <= RES_linear_squared()) adjust = true;
    if (adjust) {
        const double sign = start ? 1.0 : -1.0;
        const double d[3] = {sign * (help[0] - terminator[0]), sign * (help[1] - terminator[1]),
                             sign * (help[2] - terminator[2])};
        int chosen = -1;
        double best = 0;
        for (int b = 0; b < n_branches; ++b) {
            const double* h = branches + 11 * b;
            if (h[7] * d[0] + h[8] * d[1] + h[9] * d[2] <= 0) continue;
            const double dist = distance_squared(h, help);
            if (chosen < 0 || dist < best) chosen = b, best = dist;
        }
        if (chosen < 0) {
            ERR_report("MOD", file_label, "adjust_limit", ERR_mild_internal, 0, "No candidate found for new branch");
        } else {
            std::memcpy(result, help, sizeof(double) * 11);
            logged(limit);
            std::memcpy(help, branches + 11 * chosen, sizeof(double) * 11);
        }
    }
    if (branches != nullptr) DS_free(branches);
}

void adjust_branches(INTERSECTION_s* curve)
{
    QCU_block_cache(curve);
    double old_start[11], old_end[11];
    adjust_limit(old_start, curve->start, curve, true);
    adjust_limit(old_end, curve->end, curve, false);
    for (double* old : {old_start, old_end}) {
        if (old[0] == NULL_DOUBLE) continue;
        cvec foot{};
        if (!COI_pvec_curve(&foot, {old[0], old[1], old[2]}, as_node(curve), NULL_DOUBLE))
            ERR_report("MOD", file_label, "adjust_branches", ERR_mild_internal, 0,
                       "Old help hvec $h does not lie on adjusted intersection $node", *reinterpret_cast<const hvec*>(old),
                       as_node(curve));
    }
    QCU_delete_cache(curve);
}

void squash_flat_cones(FACE_s* face)
{
    auto* cone = reinterpret_cast<CONE_s*>(face->surface);
    svec some{};
    QSU_any_svec(&some, as_node(cone));
    vector normal = cone->axis;
    if (cone->sense == '+') normal = {-normal.x, -normal.y, -normal.z};
    PLANE_s* plane = GDS_create_plane(some.pvec, normal, DS_permanent, null_vector);
    if (MOD_unhook_entity_geometry(as_node(face), true) != MOD_done) {
        ERR_report("MOD", file_label, "squash_flat_cones", ERR_warning, 0, "Failed to detach cone from face");
        MOD_delete_geometry(as_node(plane), true);
        return;
    }
    if (MOD_attach_geometry(as_node(face), as_node(plane), 3) != MOD_done)
        ERR_report("MOD", file_label, "squash_flat_cones", ERR_warning, 0, "Failed to attach plane to face");
    // Vertex and edge geometry, edges and clashes, with the halfedge curves
    // compared; no loops, no print, no list.
    const QTP_check_tests tests{1, 1, 1, 0, 1};
    if (QTP_check_face(nullptr, face, false, tests, nullptr) != 1) {
        if (MOD_detach_geometry(as_node(plane), true) != MOD_done)
            ERR_report("MOD", file_label, "squash_flat_cones", ERR_warning, 0, "Failed to detach plane from face");
        if (MOD_attach_geometry(as_node(face), as_node(cone), 3) != MOD_done)
            ERR_report("MOD", file_label, "squash_flat_cones", ERR_severe, 0, "Failed to re-attach cone to face");
        MOD_delete_geometry(as_node(plane), true);
    } else {
        MOD_delete_geometry(as_node(cone), true);
    }
}

// Whether the loop's halfedge, or a halfedge of its ring of others, lies in
// the loop.
bool loop_owns_a_fin(LOOP_s* loop)
{
    HALFEDGE_s* fin = loop->halfedge;
    if (fin == nullptr) return false;
    for (HALFEDGE_s* h : chain_of(fin, [](HALFEDGE_s* x) { return x->other; }))
        if (h->loop == loop) return true;
    return false;
}

// Whether a PE curve is an internal one along a constant-parameter line of
// a surface (kinds 1 and 4).
bool is_parameter_line_pe(const node* n)
{
    if (n == nullptr || type_of(n) != PE_CURVE_nt) return false;
    const auto* pe = reinterpret_cast<const PE_CURVE_s*>(n);
    if (pe->data == nullptr || type_of(pe->data) != INT_PE_DATA_nt) return false;
    const int kind = reinterpret_cast<const INT_PE_DATA_s*>(pe->data)->geom_type;
    return kind == 1 || kind == 4;
}

// The SP-curve along the constant-parameter line that a PE curve of kind 1
// or 4 describes on its surface, over the stretch of the line the PE curve
// covers; `*reversed` when the PE curve runs against the line's parameter.
// Null when the PE curve's data do not describe such a line or the curve
// cannot be made.
node* parameter_line_sp_curve(PE_CURVE_s* pe, bool* reversed)
{
    *reversed = false;
    const auto* data = reinterpret_cast<const INT_PE_DATA_s*>(pe->data);
    node* surface = DS_variable_length(pe) > 0 ? pe->internal_geom[0] : nullptr;
    if (surface == nullptr || !is_surface(type_of(surface))) return nullptr;
    if (data->int_array == nullptr || DS_variable_length(data->int_array) < 1) return nullptr;
    const int held = data->int_array->values[0];
    if (held != 0 && held != 1) return nullptr;
    // As the evaluator reads them: the held parameter first, then for a
    // blend or offset surface the stretch of the running parameter that the
    // curve's own parameter 0 to 1 maps onto.
    const int t = type_of(surface);
    const bool mapped = t == BLENDED_EDGE_nt || t == OFFSET_SURF_nt;
    const REAL_VALUES_s* reals = data->real_array;
    if (reals == nullptr || DS_variable_length(reals) < (mapped ? 3 : 1)) return nullptr;
    QCU_p_space_class space{};
    space.range = null_interval;
    QCU_classify_p_space(&space, as_node(pe));
    double t0 = space.range.low, t1 = space.range.high;
    if (t0 == NULL_DOUBLE || t1 == NULL_DOUBLE) return nullptr;
    if (mapped) {
        const double factor = reals->values[2] - reals->values[1];
        t0 = reals->values[1] + factor * t0;
        t1 = reals->values[1] + factor * t1;
    }
    if (t0 > t1) {
        std::swap(t0, t1);
        *reversed = true;
    }
    if (!(t1 > t0) || !std::isfinite(t0) || !std::isfinite(t1)) return nullptr;
    return CNS_sp_curve_uv_line(surface, reals->values[0], t0, t1, held == 0, DS_permanent);
}

// The attributes and feature members on a curve's chain, each once; a
// severe report for an entry of any other kind.
std::vector<node*> attributes_and_features(node* first)
{
    std::vector<node*> out;
    pointer_set<const void*> met;
    for (node* a = first; a != nullptr && met.insert(a).second;) {
        const int t = type_of(a);
        if (t != ATTRIBUTE_nt && t != FEATURE_nt && t != MEMBER_OF_FEATURE_nt)
            ERR_report("MOD", file_label, "convert_cp", ERR_severe, 0, "Corrupt attrib/feat chain");
        out.push_back(a);
        a = t == ATTRIBUTE_nt         ? reinterpret_cast<ATTRIBUTE_s*>(a)->next
            : t == FEATURE_nt         ? reinterpret_cast<FEATURE_s*>(a)->next
                                      : reinterpret_cast<MEMBER_OF_FEATURE_s*>(a)->next;
    }
    return out;
}

// Replaces the PE curve by the SP-curve of its constant-parameter line: the
// new curve takes the PE curve's sense, attributes, edges and fins, node id, owner,
// geometric owners and place in the body's chain, owns the surface, and the
// PE curve is deleted. A PE curve whose line cannot be made stays.
void convert_cp(BODY_s* body, PE_CURVE_s* pe)
{
    node* old = as_node(pe);
    const std::vector<node*> attributes = attributes_and_features(pe->attributes_features);
    bool reversed = false;
    node* made = parameter_line_sp_curve(pe, &reversed);
    if (made == nullptr) {
        ERR_report("MOD", file_label, "convert_cp", ERR_mild_internal, 0, "CNS failed");
        return;
    }
    auto* sp = reinterpret_cast<SP_CURVE_s*>(made);
    node* surface = pe->internal_geom[0];
    sp->sense = reversed ? (pe->sense == '-' ? '+' : '-') : pe->sense;
    sp->node_id = pe->node_id;
    sp->owner = pe->owner;
    sp->attributes_features = pe->attributes_features;
    for (node* a : attributes) {
        logged(a);
        if (type_of(a) == ATTRIBUTE_nt) reinterpret_cast<ATTRIBUTE_s*>(a)->owner = made;
        else if (type_of(a) == MEMBER_OF_FEATURE_nt) reinterpret_cast<MEMBER_OF_FEATURE_s*>(a)->owner = made;
    }
    // The edges, and the fins with a curve of their own (a tolerant edge's),
    // that name the PE curve name the new one: none is left on the curve
    // deleted below.
    for (EDGE_s* e : edges_of(body)) {
        if (e->curve == old) {
            logged(e);
            e->curve = made;
        }
        for (HALFEDGE_s* h : chain_of(e->halfedge, [](HALFEDGE_s* x) { return x->other; }))
            if (h->curve == old) {
                logged(h);
                h->curve = made;
            }
    }
    // Each geometric owner names the new curve, and so does the slot of the
    // dependent that names the PE curve.
    sp->geometric_owner = pe->geometric_owner;
    for (GEOMETRIC_OWNER_s* g : owners_of(old)) {
        logged(g);
        g->shared_geometry = made;
        node* dependent = g->owner;
        if (dependent == nullptr) continue;
        char* bytes = reinterpret_cast<char*>(dependent);
        DS__for_each_pointer_slot(type_of(dependent), DS__body_bytes(DS__header_of(dependent)),
                                  [&](const DS_field_descriptor&, int, int offset) {
                                      node*& slot = *reinterpret_cast<node**>(bytes + offset);
                                      if (slot != old) return;
                                      logged(dependent);
                                      slot = made;
                                  });
    }
    sp->next = pe->next;
    sp->previous = pe->previous;
    if (node* next = pe->next) {
        logged(next);
        previous_of(next) = made;
    }
    if (node* previous = pe->previous) {
        logged(previous);
        next_of(previous) = made;
    } else if (body->boundary_curve == old) {
        logged(body);
        body->boundary_curve = made;
    } else if (body->curve == old) {
        logged(body);
        body->curve = made;
    }
    MOD_attach_geometric_owner(surface, made);
    // The PE curve, cut loose from everything the new curve took over, goes
    // with the dependents only it used.
    logged(old);
    pe->owner = nullptr;
    pe->next = nullptr;
    pe->previous = nullptr;
    pe->attributes_features = nullptr;
    pe->geometric_owner = nullptr;
    MOD_delete_geometry(old, true);
}

}  // namespace

int MOD__rcv_withdrawn_blend(node* n)
{
    switch (type_of(n)) {
    case BLENDED_EDGE_nt: {
        const char type = reinterpret_cast<BLENDED_EDGE_s*>(n)->blend_type;
        return type == 'P' || type == 'O' ? DS_rcv_stop : 0;
    }
    case BLENDED_VERTEX_nt: {
        const char type = reinterpret_cast<BLENDED_VERTEX_s*>(n)->blend_type;
        return type == 'P' || type == 'O' ? DS_rcv_stop : 0;
    }
    case BLEND_OVERLAP_nt: return DS_rcv_stop;
    default: return 0;
    }
}

int MOD__rcv_fill_x_axis(node* n)
{
    switch (type_of(n)) {
    case CIRCLE_nt: {
        auto* c = reinterpret_cast<CIRCLE_s*>(n);
        fill_axis(n, c->x_axis, c->normal);
        break;
    }
    case PLANE_nt: {
        auto* p = reinterpret_cast<PLANE_s*>(n);
        fill_axis(n, p->x_axis, p->normal);
        break;
    }
    case CYLINDER_nt: {
        auto* c = reinterpret_cast<CYLINDER_s*>(n);
        fill_axis(n, c->x_axis, c->axis);
        break;
    }
    case CONE_nt: {
        auto* c = reinterpret_cast<CONE_s*>(n);
        fill_axis(n, c->x_axis, c->axis);
        break;
    }
    case TORUS_nt: {
        auto* t = reinterpret_cast<TORUS_s*>(n);
        fill_axis(n, t->x_axis, t->axis);
        break;
    }
    case SPHERE_nt: {
        auto* s = reinterpret_cast<SPHERE_s*>(n);
        if (vector_is_null(s->x_axis)) {
            logged(n);
            s->axis = {1.0, 0.0, 0.0};
            s->x_axis = MAT_perpendicular(s->axis);
        }
        break;
    }
    default: break;
    }
    return 0;
}

void MOD__rcv_convert_body_type(BODY_s* body)
{
    if (body->body_type != 4 && body->body_type != 5) return;
    logged(body);
    body->body_type = body->body_type == 4 ? 2 : 3;
}

void MOD__rcv_convert_shell_geometry(BODY_s* body)
{
    for (SHELL_s* shell : chain_of(body->shell, [](SHELL_s* s) { return s->next; }))
        MOD__rcv_move_shell_geometry(body, shell);
    MOD__rcv_fix_geom_owners(body);
}

void MOD__rcv_move_shell_geometry(BODY_s* body, SHELL_s* shell)
{
    node* surface = nullptr;
    for (FACE_s* f : chain_of(shell->face, [](FACE_s* x) { return x->next; }))
        if (f->surface != nullptr) {
            surface = f->surface;
            break;
        }
    node* curve = nullptr;
    for (EDGE_s* e : chain_of(shell->edge, [](EDGE_s* x) { return x->next; })) {
        if (e->curve != nullptr) curve = e->curve;
        else if (e->halfedge != nullptr && e->halfedge->curve != nullptr) curve = e->halfedge->curve;
        else if (e->halfedge != nullptr && e->halfedge->other != nullptr) curve = e->halfedge->other->curve;
        if (curve != nullptr) break;
    }
    node* point = nullptr;
    for (VERTEX_s* v : chain_of(shell->vertex, [](VERTEX_s* x) { return x->next; }))
        if (v->point != nullptr) {
            point = as_node(v->point);
            break;
        }
    if (surface == nullptr && curve != nullptr) surface = first_dependent_of_class(curve, true);
    if (curve == nullptr && surface != nullptr) curve = first_dependent_of_class(surface, false);
    if (surface != nullptr) move_chain_to_body(surface, body->boundary_surface, body, shell);
    if (curve != nullptr) move_chain_to_body(curve, body->boundary_curve, body, shell);
    if (point != nullptr) {
        node* head = as_node(body->boundary_point);
        move_chain_to_body(point, head, body, shell);
        body->boundary_point = reinterpret_cast<POINT_s*>(head);
    }
}

void MOD__rcv_fix_geom_owners(BODY_s* body)
{
    for (node* head : {body->surface, body->boundary_surface, body->curve, body->boundary_curve})
        for (node* g : geometry_chain(head)) check_and_create_geom_owner(g);
}

void MOD__rcv_convert_spun(node* part)
{
    for (node* s : surfaces_of_part(part))
        if (type_of(s) == SPUN_SURF_nt) fill_in_spun_params(reinterpret_cast<SPUN_SURF_s*>(s));
}

void MOD__rcv_convert_offsets(node* part)
{
    for (node* s : surfaces_of_part(part))
        if (type_of(s) == OFFSET_SURF_nt) reset_offset_check_flag(reinterpret_cast<OFFSET_SURF_s*>(s));
}

void MOD__rcv_convert_intersections(node* part)
{
    for (node* c : curves_of_part(part))
        if (type_of(c) == INTERSECTION_nt) adjust_branches(reinterpret_cast<INTERSECTION_s*>(c));
}

void MOD__rcv_convert_flat_cones(BODY_s* body, bool all_good)
{
    if (!all_good && MOD__part_has_bad_fg(as_node(body), as_node(body))) return;
    for (FACE_s* face : faces_of(body)) {
        if (face->surface == nullptr || type_of(face->surface) != CONE_nt) continue;
        if (std::fabs(reinterpret_cast<CONE_s*>(face->surface)->cos_half_angle) <= RES_linear()) squash_flat_cones(face);
    }
}

void MOD__rcv_reset_self_int(node* part)
{
    for (node* s : surfaces_of_part(part)) {
        if (type_of(s) != B_SURFACE_nt) continue;
        SURFACE_DATA_s* data = reinterpret_cast<B_SURFACE_s*>(s)->data;
        if (data == nullptr || (data->self_int != 0 && data->self_int <= 4)) continue;
        logged(data);
        data->self_int = 1;
    }
}

void MOD__rcv_convert_delete_rubber(BODY_s* body)
{
    if (body->state == MOD_part_unloaded) return;
    if (body->body_type == 2 || body->body_type == 3) {
        ATTRIB_DEF_s* definition = ASS_find_attdef_by_name("ZEL/RADA_DELETED_FACES", 0);
        for (FACE_s* face : faces_of(body)) {
            if (face->surface != nullptr) continue;
            if (definition != nullptr) {
                ATTRIBUTE_s* attribute = ASS_make_attrib(definition);
                ASS_attach_attrib(as_node(body), attribute);
                const int id = face->node_id;
                ASS_set_field(attribute, 0, 1, &id);
            }
            for (LOOP_s* loop : chain_of(face->loop, [](LOOP_s* x) { return x->next; })) {
                if (loop_owns_a_fin(loop)) continue;
                bool found = false;
                LOOP_s* before = nullptr;
                for (LOOP_s* l : chain_of(face->loop, [](LOOP_s* x) { return x->next; })) {
                    if (l == loop) {
                        found = true;
                        break;
                    }
                    before = l;
                }
                if (found) {
                    if (before == nullptr) {
                        logged(face);
                        face->loop = loop->next;
                    } else {
                        logged(before);
                        before->next = loop->next;
                    }
                }
                ERR_report("MOD", file_label, "MOD__rcv_convert_delete_rubber", ERR_warning, 0,
                           found ? "Loop $node unlinked from its face" : "Loop $node not found in its face",
                           as_node(loop));
            }
        }
    }
    MOD_revert_manifold_body(body);
}

void MOD__rcv_convert_cp_curves(BODY_s* body)
{
    std::vector<PE_CURVE_s*> found;
    for (node* head : {body->boundary_curve, body->curve})
        for (node* c : geometry_chain(head))
            if (is_parameter_line_pe(c)) found.push_back(reinterpret_cast<PE_CURVE_s*>(c));
    for (PE_CURVE_s* pe : found) convert_cp(body, pe);
}
