// Point in face: decides, for points on a face's surface, whether each lies
// inside the face, outside it, or on a vertex or edge of its boundary.
// Cheap tests run first (coincidence with the boundary, the surface's own
// region, the face's parameter box and model box); the points still
// undecided go to the closed forms and model-space rays, and last to the
// loop-by-loop method over loop data. The same machinery classifies points
// against one loop or a pair of loops.
//
// Invariants:
// - A decided point is never tested again; every result starts at 1
//   (inside) and only a method that decides a point changes it.
// - The calling thread's length scale, changed around each test of a point
//   against an edge curve, is restored on every way out, unwinding included.
// - The loop-heritage ephemeral and the optimiser bytes are only read here
//   (nothing in this system sets them), under numbered lock 34.
#include "kernel/geometry/qtp.h"

#include "kernel/base/pth.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/box.h"
#include "kernel/geometry/qsu.h"
#include "kernel/intersect/coi.h"
#include "kernel/maths/res.h"

#include <cmath>
#include <vector>

namespace {

constexpr const char* module_name = "QTP";
constexpr const char* file_label = "QTP_PIF";
// Both decided_flags and the svec array in QTP_points_in_face use this limit: up to ten points
// stay on the stack, and eleven or more go through DS_alloc.
constexpr int stack_points = 10;

node* as_node(void* p) { return static_cast<node*>(p); }
// A null node gives 0, so a point without a surface fails the type comparison in
// blend_points_outside without a check of its own.
int type_of(const void* n) { return n == nullptr ? 0 : DS_node_type(n); }

// NULL_DOUBLE marks an entity without its own tolerance; half the session resolution then stands
// in. Together with the half resolution the caller adds, an exact vertex or edge reaches one full
// resolution when both resolutions are equal.
double tolerance_or_default(double tol) { return tol != NULL_DOUBLE ? tol : 0.5 * RES_session_linear(); }

vector snapped(vector d)
{
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    return d;
}

// Decided flags: on the stack for up to ten points, else in temporary memory.
class decided_flags {
public:
    // For more than ten points the flags come from DS_alloc and nothing here frees them, so the
    // callers open a DS_temp_scope before they build the object.
    explicit decided_flags(int n)
        : flags_(n <= stack_points ? local_ : static_cast<unsigned char*>(DS_alloc(n, 2, nullptr)))
    {
        for (int i = 0; i < n; ++i) flags_[i] = 0;
    }
    // For ten points or fewer this points into the object itself and is valid only while the
    // object lives.
    unsigned char* get() { return flags_; }

private:
    unsigned char local_[stack_points]{};
    unsigned char* flags_;
};

// The face-intersection optimiser: one activation byte per kernel thread,
// then the two switches.
unsigned char optimiser_bytes[PTH_thread_count + 2] = {};

// Answers true for n of 0, so a call without points ends at the first check.
bool all_decided(const unsigned char* decided, int n)
{
    for (int i = 0; i < n; ++i)
        if (!decided[i]) return false;
    return true;
}

// The model box of an edge, or the size box after the warning.
box edge_box_or_size_box(EDGE_s* edge, const char* routine, const char* message)
{
    box b = null_box;
    const int status = BOX_topol_item(&b, as_node(edge), 0);
    // A status above 2 or a null box means the edge cannot be boxed. The size box replaces it so
    // that the edge is still tested against its curve instead of being skipped.
    if (status > 2 || b.x.low == NULL_DOUBLE) {
        ERR_report(module_name, file_label, routine, ERR_warning, 0, message, edge);
        b = RES_size_box();
    }
    return b;
}

// The loops given: the options' list, else the face's loops.
std::vector<LOOP_s*> loops_given(FACE_s* face, LIST_s* given)
{
    if (given == nullptr) return QTP__face_loops(face);
    std::vector<LOOP_s*> loops;
    // LIS_pointer_at counts from 1, hence the loop from 1 to list_length inclusive.
    for (int i = 1; i <= given->list_length; ++i) loops.push_back(reinterpret_cast<LOOP_s*>(LIS_pointer_at(given, i)));
    return loops;
}

// The face's loops the optimiser leaves in use: those from position k on,
// k the number of loops whose heritage is not 1.
void drop_inherited_loops(std::vector<LOOP_s*>& loops)
{
    // Only the count is used, so this relies on the loops with a heritage other than 1 standing
    // first. With five loops of which two have another heritage, k is 2 and positions 2 to 4 stay.
    int k = 0;
    for (LOOP_s* l : loops)
        if (QTP_enquire_loop_heritage(l) != 1) ++k;
    loops.erase(loops.begin(), loops.begin() + std::min<std::size_t>(k, loops.size()));
}

// Points on a BLENDED_EDGE surface that cannot have parameters are outside.
void blend_points_outside(int* results, unsigned char* decided, svec* svecs, int n)
{
    for (int i = 0; i < n; ++i) {
        if (decided[i] || type_of(svecs[i].surface) != BLENDED_EDGE_nt) continue;
        // Code 1 is the only answer that decides a point here. With any other code the point stays
        // open for the loop-data method that the callers run next.
        if (QSU_parameterise_svec(&svecs[i]) == 1) {
            results[i] = QTP_point_outside;
            decided[i] = 1;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Heritage and optimiser state
// ---------------------------------------------------------------------------

int QTP_enquire_loop_heritage(LOOP_s* loop)
{
    PTH_lock_scope lock(QTP_loop_heritage_lock, module_name, "QTP_enquire_loop_heritage");
    // The value is copied out while the lock is still held. A loop without the ephemeral answers
    // 1, so unmarked loops are not counted by drop_inherited_loops and no loop is dropped on their
    // account.
    const auto* heritage = static_cast<const int*>(DS_find_ephemeral(loop, QTP_loop_heritage_eph));
    return heritage != nullptr ? *heritage : 1;
}

void QTP_mark_loop_part_old(LOOP_s* loop)
{
    PTH_lock_scope lock(QTP_loop_heritage_lock, module_name, "QTP_mark_loop_part_old");
    // With the ephemeral gone, QTP_enquire_loop_heritage answers 1 for this loop again.
    DS_free_any_ephemeral(loop, QTP_loop_heritage_eph);
}

bool QTP__optimiser_active()
{
    // All three bytes must be set: the calling thread's own and both switches. One thread can
    // therefore be active while another is not.
    return optimiser_bytes[PTH_self()] != 0 && optimiser_bytes[PTH_thread_count] != 0 &&
           optimiser_bytes[PTH_thread_count + 1] != 0;
}

void QTP__optimiser_reset(unsigned char first_switch, unsigned char second_switch)
{
    // Clears the activation byte of every thread, so even with both switches on the optimiser
    // stays inactive until a thread calls QTP__optimiser_set_thread(true).
    for (int i = 0; i < PTH_thread_count; ++i) optimiser_bytes[i] = 0;
    optimiser_bytes[PTH_thread_count] = first_switch;
    optimiser_bytes[PTH_thread_count + 1] = second_switch;
}

unsigned char QTP__optimiser_second_switch() { return optimiser_bytes[PTH_thread_count + 1]; }

void QTP__optimiser_clear()
{
    for (unsigned char& b : optimiser_bytes) b = 0;
}

void QTP__optimiser_set_thread(bool active) { optimiser_bytes[PTH_self()] = active ? 1 : 0; }

// ---------------------------------------------------------------------------
// Cheap tests
// ---------------------------------------------------------------------------

bool check_coi_topol(int* results, node** topology, unsigned char* decided, svec* svecs, int n, LOOP_s** loops,
                     int n_loops)
{
    // Counts only points decided in this call. A point already decided on entry is skipped and not
    // counted, so the function then answers false even if no point is left open.
    int on_boundary = 0;
    const double half_res = 0.5 * RES_linear();
    // Vertices of all loops are tried before any edge. A point at the end of an edge lies on both,
    // and this order makes the vertex its reported topology.
    for (int l = 0; l < n_loops; ++l) {
        for (HALFEDGE_s* h : QTP__loop_ring(loops[l])) {
            // The break leaves only this loop's ring; the outer loop goes on, but each later ring
            // stops at its first halfedge for the same reason.
            if (all_decided(decided, n)) break;
            VERTEX_s* v = h->vertex;
            if (v == nullptr || v->point == nullptr) continue;
            const double reach = half_res + tolerance_or_default(v->tolerance);
            for (int i = 0; i < n; ++i) {
                if (decided[i]) continue;
                const vector d = snapped(svecs[i].pvec - v->point->pvec);
                if (std::sqrt(dot(d, d)) > reach) continue;
                results[i] = QTP_point_on_boundary;
                topology[i] = as_node(v);
                decided[i] = 1;
                ++on_boundary;
            }
        }
    }
    for (int l = 0; l < n_loops; ++l) {
        for (HALFEDGE_s* h : QTP__loop_ring(loops[l])) {
            if (all_decided(decided, n)) break;
            EDGE_s* e = h->edge;
            if (e == nullptr) continue;
            const box b = edge_box_or_size_box(e, "check_coi_topol", "Failed to to box: $node");
            const double reach = half_res + tolerance_or_default(e->tolerance);
            cvec start{}, end{};
            bool sense = true;
            bounded_curve curve{nullptr, nullptr};
            bool curve_made = false;
            for (int i = 0; i < n; ++i) {
                // The box test comes before the curve is built. An edge whose box holds no
                // undecided point never costs a QTP_bcurve_of_halfedge call, and curve_made keeps
                // it to one call per edge.
                if (decided[i] || !COI_pvec_in_box(svecs[i].pvec, b, RES_linear())) continue;
                if (!curve_made) {
                    curve = QTP_bcurve_of_halfedge(&sense, &start, &end, h, false);
                    curve_made = true;
                }
                // An edge without a curve cannot decide any point, so the rest of the points are
                // skipped for it.
                if (curve.start == nullptr) break;
                cvec on{};
                bool coincident = false;
                {
                    // The length scale becomes the edge's reach for this one test. The braces end
                    // the scope before the next point, whose box test reads RES_linear() and needs
                    // the normal value back.
                    RES_linear_scope scale(reach);
                    coincident = COI_pvec_cvecs(&on, svecs[i].pvec, curve.start, curve.end, NULL_DOUBLE);
                }
                if (!coincident) continue;
                results[i] = QTP_point_on_boundary;
                topology[i] = as_node(e);
                decided[i] = 1;
                ++on_boundary;
            }
        }
    }
    return on_boundary == n;
}

// Decides as outside each open point that is off the surface or out of its valid region. The
// answer is true when no open point passed both tests, which includes the case where all were
// decided on entry.
bool QTP__svecs_on_face_surface(int* results, unsigned char* decided, svec* svecs, int n, FACE_s* face)
{
    bool all_off = true;
    for (int i = 0; i < n; ++i) {
        if (decided[i]) continue;
        svec on{};
        if (!COI_pvec_surface(&on, svecs[i].pvec, face->surface)) {
            results[i] = QTP_point_outside;
            decided[i] = 1;
            continue;
        }
        // Parameters found by the coincidence test are kept for the later parameter box test, but
        // parameters the caller supplied are never overwritten.
        if (svecs[i].u == NULL_DOUBLE) svecs[i].u = on.u, svecs[i].v = on.v;
        if (COI_svec_valid_region(&on)) {
            all_off = false;
        } else {
            results[i] = QTP_point_outside;
            decided[i] = 1;
        }
    }
    return all_off;
}

// ---------------------------------------------------------------------------
// Point in face
// ---------------------------------------------------------------------------

void QTP_point_in_face(int* results, node** topology, svec* svecs, int n, FACE_s* face, const QTP_pif_options* options)
{
    // The surface is checked before any other field of the face is used. Without one, every point
    // gets the failed result and a null topology.
    if (!DS_validate(face->surface, SURFACE_cl)) {
        ERR_report(module_name, file_label, "QTP_point_in_face", ERR_mild_interface, 0,
                   "Face does not have surface attached");
        for (int i = 0; i < n; ++i) results[i] = QTP_point_failed, topology[i] = nullptr;
        return;
    }
    for (int i = 0; i < n; ++i) results[i] = QTP_point_inside, topology[i] = nullptr;
    DS_temp_scope frame;
    decided_flags flags(n);
    unsigned char* decided = flags.get();
    // Without options the points are taken to lie on the face's surface. A caller that cannot
    // promise this has to pass options with on_surface off.
    const bool check_surface = options != nullptr && !options->on_surface;

    // A face without loops has no boundary, so each point keeps the starting result of inside
    // unless the surface check puts it outside.
    if (face->loop == nullptr) {
        if (check_surface) QTP__svecs_on_face_surface(results, decided, svecs, n, face);
        return;
    }

    LIST_s* given = options != nullptr ? options->loops : nullptr;
    // Every loop given is checked, also those the optimiser then leaves out:
    // missing geometry anywhere on the face fails every point.
    std::vector<LOOP_s*> loops = loops_given(face, given);
    bool any_tolerant = false;
    for (LOOP_s* l : loops) {
        bool tolerant = false;
        if (!QTP__loop_geometry_ok(&tolerant, l)) {
            for (int i = 0; i < n; ++i) results[i] = QTP_point_failed, topology[i] = nullptr;
            return;
        }
        // One tolerant loop is enough to keep the whole face away from the analytic method further
        // down.
        any_tolerant = any_tolerant || tolerant;
    }
    // Loops handed in through the options are never trimmed; only the face's own list is.
    if (given == nullptr && QTP__optimiser_active()) drop_inherited_loops(loops);
    const int n_loops = static_cast<int>(loops.size());
    if (options == nullptr || !options->no_coincidence)
        check_coi_topol(results, topology, decided, svecs, n, loops.data(), n_loops);
    // Runs after the coincidence test on purpose. A point within tolerance of an edge may be off
    // the surface, and it must stay on the boundary instead of becoming outside.
    if (check_surface) QTP__svecs_on_face_surface(results, decided, svecs, n, face);
    if (all_decided(decided, n)) return;

    // The face's parameter box.
    const bool optimiser = QTP__optimiser_active();
    // The u and v filled in here are not used afterwards. The test below reads face->u_int and
    // face->v_int, and does so only after this call.
    if (face->type == '?' && !optimiser) {
        interval u = null_interval, v = null_interval;
        QTP_face_uv_box(&u, &v, face);
    }
    const interval face_u = face->u_int, face_v = face->v_int;
    if (!interval_is_null(face_u)) {
        for (int i = 0; i < n; ++i) {
            if (decided[i]) continue;
            // Code 1 puts the point outside and code 0 leads to the range test. Any other code
            // leaves the point undecided for the later steps.
            const int found = QSU_parameterise_svec(&svecs[i]);
            if (found == 1) {
                results[i] = QTP_point_outside;
                decided[i] = 1;
            } else if (found == 0) {
                node* surface = svecs[i].surface;
                if (!QSU_parm_in_range(svecs[i].u, face_u.low, face_u.high, true, surface) ||
                    !QSU_parm_in_range(svecs[i].v, face_v.low, face_v.high, false, surface)) {
                    results[i] = QTP_point_outside;
                    decided[i] = 1;
                } else if (face->type == 'W' || face->type == 'R') {
                    // For types 'W' and 'R' the parameter box alone settles the point, and no loop
                    // is consulted. For other types, lying in the box proves nothing yet.
                    results[i] = QTP_point_inside;
                    decided[i] = 1;
                }
            }
        }
    }

    // The face's model box.
    const bool tight = face->face_box_tightness == 'T';
    // The model box can only exclude: a point within it stays undecided, and a face without a box
    // skips the step.
    if (face->face_box.x.low != NULL_DOUBLE) {
        for (int i = 0; i < n; ++i) {
            if (decided[i] || COI_pvec_in_box(svecs[i].pvec, face->face_box, RES_linear())) continue;
            results[i] = QTP_point_outside;
            decided[i] = 1;
        }
    }
    if (all_decided(decided, n)) return;

    // A false answer may still leave some points decided; their flags keep the loop-data method
    // off them. The original list is passed, not the trimmed loops, because the callee builds and
    // trims its own.
    if (!any_tolerant &&
        QTP__pif_analytic_face(results, topology, decided, svecs, n, face, tight, options != nullptr ? options->loops : nullptr))
        return;

    LIST_s* data = QTP_make_loop_data(loops.data(), n_loops);
    blend_points_outside(results, decided, svecs, n);
    QTP__inside_sub_loops(results, decided, data, svecs, n, face->sense == '-' ? 1 : 0, false);
}

void QTP_points_in_face(int* results, node** topology, const double* uvs, const vector* positions, int n,
                        FACE_s* face, const QTP_pif_options* options)
{
    DS_temp_scope frame;
    svec local[stack_points];
    svec* svecs = n <= stack_points ? local : static_cast<svec*>(DS_alloc(static_cast<int>(sizeof(svec)) * n, 2, nullptr));
    for (int i = 0; i < n; ++i) {
        if (positions != nullptr) {
            // Values in uvs are interleaved: point 3 has u at index 6 and v at index 7. With
            // positions given uvs may be null, but without positions it must be there.
            const double u = uvs != nullptr ? uvs[2 * i] : NULL_DOUBLE;
            const double v = uvs != nullptr ? uvs[2 * i + 1] : NULL_DOUBLE;
            QCU_set_svec(&svecs[i], face->surface, positions[i], u, v);
        } else {
            QSU_svec_at_parms(&svecs[i], nullptr, 0, 0, uvs[2 * i], uvs[2 * i + 1], face->surface, false, false);
        }
    }
    QTP_point_in_face(results, topology, svecs, n, face, options);
}

// ---------------------------------------------------------------------------
// Points against loops
// ---------------------------------------------------------------------------

void QTP_svecs_in_loop(int* results, node** topology, svec* svecs, int n, LOOP_s* loop, const QTP_pif_options* options)
{
    for (int i = 0; i < n; ++i) results[i] = QTP_point_inside, topology[i] = nullptr;
    DS_temp_scope frame;
    decided_flags flags(n);
    unsigned char* decided = flags.get();
    bool tolerant = false;
    if (!QTP__loop_geometry_ok(&tolerant, loop)) {
        // A loop of unknown type with bad geometry is stored as 'R', so QTP__pil_analytic later
        // fails its points at once and QTP__pif_analytic_loops declines the face. DS_log_if_old
        // has to come before the type changes.
        if (loop->type == '?') {
            DS_log_if_old(as_node(loop));
            loop->type = 'R';
        }
        for (int i = 0; i < n; ++i) results[i] = QTP_point_failed;
        return;
    }
    // A true answer means all n points lie on the boundary. If only some do, their flags keep the
    // methods below from touching them.
    if ((options == nullptr || !options->no_coincidence) &&
        check_coi_topol(results, topology, decided, svecs, n, &loop, 1))
        return;
    if (!tolerant &&
        QTP__pil_analytic(results, topology, decided, svecs, n, loop, options != nullptr ? options->loop_box : nullptr))
        return;
    LIST_s* data = QTP_make_loop_data(&loop, 1);
    blend_points_outside(results, decided, svecs, n);
    QTP__inside_sub_loops(results, decided, data, svecs, n, loop->face->sense == '-' ? 1 : 0, false);
}

void QTP_svecs_in_loop_pair(int* results, node** topology, svec* svecs, int n, LOOP_s* loop, LOOP_s* second,
                            const QTP_pif_options* options)
{
    for (int i = 0; i < n; ++i) results[i] = QTP_point_inside, topology[i] = nullptr;
    DS_temp_scope frame;
    decided_flags flags(n);
    unsigned char* decided = flags.get();
    LOOP_s* loops[2] = {loop, second};
    // The second loop may be null, and the call then works on the first loop alone.
    const int n_loops = second != nullptr ? 2 : 1;
    for (int l = 0; l < n_loops; ++l) {
        bool tolerant = false;
        if (!QTP__loop_geometry_ok(&tolerant, loops[l])) {
            for (int i = 0; i < n; ++i) results[i] = QTP_point_failed;
            return;
        }
    }
    if ((options == nullptr || !options->no_coincidence) &&
        check_coi_topol(results, topology, decided, svecs, n, loops, n_loops))
        return;
    LIST_s* data = QTP_make_loop_data(loops, n_loops);
    // The sense is read from the first loop's face only, so both loops are taken to belong to one
    // face. This path goes straight to loop data and never tries the analytic method.
    QTP__inside_sub_loops(results, decided, data, svecs, n, loop->face->sense == '-' ? 1 : 0, false);
}
