// Cached properties of B-surfaces, held in their "SURFACE_DATA": the class
// letters of the four parameter-range ends (and of the extended surface),
// the collapse tests of the boundary rows and columns, the parameter
// scales, the recognised special forms, the degeneracy list and the
// polynomial patch cache.
//
// Invariants:
// - A cached value is computed at most once until `GDS_change` clears it:
//   a letter "?" or a null double means "to be computed".
// - The `original_` end letters are the first ever found: written only
//   while they are "?", never cleared by `GDS_change`.
// - The data node, forms, degeneracies and the patch cache have the
//   surface's permanence; temporary ones live in the surface's frame.
// - A permanent node is logged before its first store after a mark; a
//   replaced form is freed unless it is the node stored.
#include "kernel/maths/qsu.h"

#include "kernel/base/pth.h"
#include "kernel/maths/bge.h"
#include "kernel/maths/bsu.h"
#include "kernel/maths/res.h"

#include <cmath>

namespace {

// Held both while the data node is attached and while the patch cache is dropped, so the two
// exclude each other on different threads.
constexpr int lock_surface_data = 28;

// The parameter-range ends of a B-surface.
enum class surface_end { u_start, u_end, v_start, v_end };

// Takes any pointer, so the compiler can't check it: `n` must point to the start of a node, not to
// a field inside one.
void log_before_write(void* n) { DS_log_if_old(static_cast<node*>(n)); }

// The surface's permanence: 2 permanent, 3 temporary.
int permanence_of(const B_SURFACE_s* s) { return DS_node_permanence(s) == DS_permanent ? DS_permanent : DS_temporary; }

// A node of the surface's permanence, placed (when temporary) next to
// `beside`: the surface, or the data node that owns it.
template <class T>
T* new_sub_node(int type, B_SURFACE_s* s, void* beside = nullptr)
{
    // Using the surface's own permanence keeps a permanent surface from pointing at a temporary
    // node.
    node* n = DS_alloc_node(type, 0, permanence_of(s), static_cast<node*>(beside != nullptr ? beside : s));
    // Done before the node is handed out, so callers fill its fields without logging it again.
    log_before_write(n);
    return reinterpret_cast<T*>(n);
}

// Compares two points by squared distance, which needs no root. At a session precision of 1e-8,
// points 5e-9 apart coincide and points 2e-8 apart do not.
bool coincide(vector a, vector b)
{
    vector d = a - b;
    // A component below `RES_small` is made exactly 0, so that its minute square does not enter
    // the sum.
    if (std::fabs(d.x) < RES_small) d.x = 0.0;
    if (std::fabs(d.y) < RES_small) d.y = 0.0;
    if (std::fabs(d.z) < RES_small) d.z = 0.0;
    // The session's precision, not the calling thread's `RES_linear`: the answer feeds cached end
    // letters, which must not depend on the thread that happened to compute them first.
    const double tolerance = RES_session_linear();
    return dot(d, d) <= tolerance * tolerance;
}

// Whether the boundary row (u ends: fixed u index) or column (v ends)
// collapses to its first vertex.
bool collapsed(const B_SURFACE_s* s, surface_end end)
{
    const NURBS_SURF_s* d = s->nurbs;
    const bool row = end == surface_end::u_start || end == surface_end::u_end;
    // On a net of 4 by 6 vertices, `u_end` fixes u index 3 and walks the 6 v indices, while
    // `v_end` fixes v index 5 and walks the 4 u indices.
    const int fixed = end == surface_end::u_end ? d->n_u_vertices - 1
                      : end == surface_end::v_end ? d->n_v_vertices - 1
                                                  : 0;
    const int count = row ? d->n_v_vertices : d->n_u_vertices;
    // Goes through `QSU_b_surf_vertex`, so rational vertices are compared as points, with their
    // weights divided out.
    auto vertex = [&](int k) {
        vector p;
        if (row)
            QSU_b_surf_vertex(&p, s, fixed, k);
        else
            QSU_b_surf_vertex(&p, s, k, fixed);
        return p;
    };
    const vector first = vertex(0);
    // Each vertex is compared with the first, not with its neighbour; otherwise a long row of tiny
    // steps would pass as collapsed. A row of one vertex counts as collapsed.
    for (int k = 1; k < count; ++k)
        if (!coincide(first, vertex(k))) return false;
    return true;
}

// Reduces a letter to the class number callers see. The closed and open variants share a number,
// so "C" and "B" both give 1, and "E" and "D" both give 3. `end_letter` does not compute "I"; it
// is mapped here for a field that already holds it.
int code_of_letter(char letter)
{
    switch (letter) {
    case 'P': return 0;
    case 'D':
    case 'E': return 3;
    case 'I': return 2;
    default: return 1;  // "B", "C" and "?"
    }
}

// Returns a reference, so the same selector serves for reading and for storing. The default branch
// stands for `v_end`.
char& letter_of(SURFACE_DATA_s* data, surface_end end)
{
    switch (end) {
    case surface_end::u_start: return data->u_start;
    case surface_end::u_end: return data->u_end;
    case surface_end::v_start: return data->v_start;
    default: return data->v_end;
    }
}

// Must pair each end with the same side as `letter_of`, since `end_letter` uses both for one
// result.
char& original_letter_of(SURFACE_DATA_s* data, surface_end end)
{
    switch (end) {
    case surface_end::u_start: return data->original_u_start;
    case surface_end::u_end: return data->original_u_end;
    case surface_end::v_start: return data->original_v_start;
    default: return data->original_v_end;
    }
}

char& extended_letter_of(SURFACE_DATA_s* data, surface_end end)
{
    switch (end) {
    case surface_end::u_start: return data->extended_u_start;
    case surface_end::u_end: return data->extended_u_end;
    case surface_end::v_start: return data->extended_v_start;
    default: return data->extended_v_end;
    }
}

// The end's letter, computed and stored (and kept as the original while
// that is "?") when it is "?".
char end_letter(B_SURFACE_s* s, surface_end end)
{
    // Attaches the data node if the surface has none, so asking for a class can change the
    // surface. That is why it is not const.
    SURFACE_DATA_s* data = QSU_b_surf_init_data(s);
    char letter = letter_of(data, end);
    if (letter != '?') return letter;
    const NURBS_SURF_s* d = s->nurbs;
    const bool in_u = end == surface_end::u_start || end == surface_end::u_end;
    const bool periodic = in_u ? d->u_periodic : d->v_periodic;
    const bool closed = in_u ? d->u_closed : d->v_closed;
    // Periodic is tested first and settles the letter without looking at the vertices. Otherwise
    // the collapse test picks the pair and the closed flag the letter in it: collapsed gives "E"
    // when closed and "D" when open, not collapsed gives "C" or "B".
    if (periodic)
        letter = 'P';
    else if (collapsed(s, end))
        letter = closed ? 'E' : 'D';
    else
        letter = closed ? 'C' : 'B';
    log_before_write(data);
    letter_of(data, end) = letter;
    // After the cached letter has been cleared, a recomputed one can differ from the original,
    // which keeps its first value.
    if (original_letter_of(data, end) == '?') original_letter_of(data, end) = letter;
    return letter;
}

// An extended letter that is already set wins; while it is "?", the end's ordinary letter is
// copied into it and kept. From then on the two are separate fields, and the extended one no
// longer follows the ordinary one.
int extended_class(B_SURFACE_s* s, surface_end end)
{
    SURFACE_DATA_s* data = QSU_b_surf_init_data(s);
    if (extended_letter_of(data, end) == '?') {
        const char letter = end_letter(s, end);
        log_before_write(data);
        extended_letter_of(data, end) = letter;
    }
    return code_of_letter(extended_letter_of(data, end));
}

double parameter_scale(B_SURFACE_s* s, bool in_u)
{
    SURFACE_DATA_s* data = QSU_b_surf_init_data(s);
    double& cached = in_u ? data->u_parameter_scale : data->v_parameter_scale;
    // NULL_DOUBLE marks a scale not yet computed.
    if (cached == NULL_DOUBLE) {
        // Starts as null so that, should the call leave it unset, null is what gets cached and the
        // next request computes again.
        double bound = NULL_DOUBLE;
        // The pair 1, 0 or 0, 1 is the derivative order in u and v: the scale is a bound on the
        // first derivative in the chosen direction.
        BSU_bound_derivs(nullptr, &bound, s->nurbs, in_u ? 1 : 0, in_u ? 0 : 1, NULL_INT, 0, NULL_INT, 0);
        log_before_write(data);
        cached = bound;
    }
    return cached;
}

// Stores a new form node in `slot`, freeing the one it replaces.
void store_form(SURFACE_DATA_s* data, node*& slot, char& letter, node* form, char form_letter)
{
    // `slot` and `letter` refer to fields of `data`, so the log has to come before either is
    // assigned.
    log_before_write(data);
    // The comparison keeps a node that is stored again over itself from being freed while the slot
    // still points at it.
    if (slot != nullptr && slot != form) DS_free(slot);
    slot = form;
    // The letter tells which form type the untyped slot holds, so the two must change together.
    letter = form_letter;
}

// Passes a subtype through only if it is in `accepted`. With "=LPST" and fallback "=", "S" stays
// "S" and "X" becomes "=". A zero character ends the scan unmatched and gives the fallback.
char subtype_in(char subtype, const char* accepted, char fallback)
{
    for (const char* a = accepted; *a != '\0'; ++a)
        if (*a == subtype) return subtype;
    return fallback;
}

// Builds a sweep in one direction, with `letter` "U" or "V". It shares its slot with the form
// swept in both directions, so setting either kind replaces the other.
void set_swept_form(B_SURFACE_s* s, vector sweep, char subtype, char letter)
{
    SURFACE_DATA_s* data = QSU_b_surf_init_data(s);
    auto* form = new_sub_node<SWEPT_FORM_s>(SWEPT_FORM_nt, s);
    form->sweep = sweep;
    form->subtype = subtype_in(subtype, "=LPST", '=');
    store_form(data, data->swept_form, data->swept_form_type, reinterpret_cast<node*>(form), letter);
}

void set_spun_form(B_SURFACE_s* s, vector base, vector axis, char subtype, char letter)
{
    SURFACE_DATA_s* data = QSU_b_surf_init_data(s);
    auto* form = new_sub_node<SPUN_FORM_s>(SPUN_FORM_nt, s);
    form->base = base;
    form->axis = axis;
    form->subtype = subtype_in(subtype, "=PR", '=');
    store_form(data, data->spun_form, data->spun_form_type, reinterpret_cast<node*>(form), letter);
}

// Shared path of the plane, cylinder, cone and sphere setters. `type` and `T` are given separately
// and must name the same node. `fill` is a plain function pointer, so the lambdas passed can't
// capture; the values reach them through the untyped pointer, which each must cast back to the
// type its caller passed. All four forms use one slot, so a new one replaces whichever was there.
template <class T>
void set_analytic_form(B_SURFACE_s* s, int type, char letter, void (*fill)(T*, const void*), const void* values)
{
    SURFACE_DATA_s* data = QSU_b_surf_init_data(s);
    T* form = new_sub_node<T>(type, s);
    fill(form, values);
    store_form(data, data->analytic_form, data->analytic_form_type, reinterpret_cast<node*>(form), letter);
}

}  // namespace

SURFACE_DATA_s* QSU_b_surf_init_data(B_SURFACE_s* s)
{
    // The common case returns here without taking the lock.
    if (s->data != nullptr) return s->data;
    PTH_lock_scope held(lock_surface_data, "QSU", "QSU_b_surf_init_data");
    // Tested again under the lock, because another thread may have attached a node since the first
    // test; without this a second node would replace it and lose what it caches.
    if (s->data == nullptr) {
        auto* data = new_sub_node<SURFACE_DATA_s>(SURFACE_DATA_nt, s);
        // The surface is logged as well, since the next line stores into it.
        log_before_write(s);
        s->data = data;
    }
    return s->data;
}

// These four compute the letter on first use, so they may allocate and log; later calls read the
// cached letter.
int QSU_b_surf_u_start_class(B_SURFACE_s* s) { return code_of_letter(end_letter(s, surface_end::u_start)); }
int QSU_b_surf_u_end_class(B_SURFACE_s* s) { return code_of_letter(end_letter(s, surface_end::u_end)); }
int QSU_b_surf_v_start_class(B_SURFACE_s* s) { return code_of_letter(end_letter(s, surface_end::v_start)); }
int QSU_b_surf_v_end_class(B_SURFACE_s* s) { return code_of_letter(end_letter(s, surface_end::v_end)); }

int QSU_b_surf_extended_u_start_class(B_SURFACE_s* s) { return extended_class(s, surface_end::u_start); }
int QSU_b_surf_extended_u_end_class(B_SURFACE_s* s) { return extended_class(s, surface_end::u_end); }
int QSU_b_surf_extended_v_start_class(B_SURFACE_s* s) { return extended_class(s, surface_end::v_start); }
int QSU_b_surf_extended_v_end_class(B_SURFACE_s* s) { return extended_class(s, surface_end::v_end); }

// These four test the vertices on every call and neither read nor store the cached letters. They
// also ignore periodicity: a periodic end has class 0 whether or not its row is collapsed.
bool QSU_b_surf_u_start_degenerate(const B_SURFACE_s* s) { return collapsed(s, surface_end::u_start); }
bool QSU_b_surf_u_end_degenerate(const B_SURFACE_s* s) { return collapsed(s, surface_end::u_end); }
bool QSU_b_surf_v_start_degenerate(const B_SURFACE_s* s) { return collapsed(s, surface_end::v_start); }
bool QSU_b_surf_v_end_degenerate(const B_SURFACE_s* s) { return collapsed(s, surface_end::v_end); }

double QSU_b_surf_u_parameter_scale(B_SURFACE_s* s) { return parameter_scale(s, true); }
double QSU_b_surf_v_parameter_scale(B_SURFACE_s* s) { return parameter_scale(s, false); }

// Called for its effect on the cache alone; both results are dropped.
void QSU_b_surf_parameter_scales(B_SURFACE_s* s)
{
    parameter_scale(s, true);
    parameter_scale(s, false);
}

void QSU_b_surf_set_plane_form(B_SURFACE_s* s, vector pvec, vector normal)
{
    // The order matters: the lambda reads the point from index 0 and the normal from index 1, and
    // both are vectors, so a swap would still compile.
    const vector values[2] = {pvec, normal};
    set_analytic_form<PLANE_FORM_s>(s, PLANE_FORM_nt, 'P', [](PLANE_FORM_s* f, const void* v) {
        const auto* p = static_cast<const vector*>(v);
        f->pvec = p[0];
        f->normal = p[1];
    }, values);
}

void QSU_b_surf_set_cylinder_form(B_SURFACE_s* s, vector pvec, vector axis, double radius, char sense)
{
    // A local struct carries the mixed values through the untyped pointer. Its members are
    // initialised by position, so they must stay in the order of the list that follows them.
    struct fields {
        vector pvec, axis;
        double radius;
        char sense;
    } const values{pvec, axis, radius, sense};
    set_analytic_form<CYLINDER_FORM_s>(s, CYLINDER_FORM_nt, 'C', [](CYLINDER_FORM_s* f, const void* v) {
        const auto* p = static_cast<const fields*>(v);
        f->pvec = p->pvec;
        f->axis = p->axis;
        f->radius = p->radius;
        f->sense = p->sense;
    }, &values);
}

void QSU_b_surf_set_cone_form(B_SURFACE_s* s, vector pvec, vector axis, double radius, double sin_half_angle,
                              double cos_half_angle, char sense)
{
    struct fields {
        vector pvec, axis;
        double radius, sin_half_angle, cos_half_angle;
        char sense;
    } const values{pvec, axis, radius, sin_half_angle, cos_half_angle, sense};
    // The letter is "N", as "C" already marks a cylinder in the same slot.
    set_analytic_form<CONE_FORM_s>(s, CONE_FORM_nt, 'N', [](CONE_FORM_s* f, const void* v) {
        const auto* p = static_cast<const fields*>(v);
        f->pvec = p->pvec;
        f->axis = p->axis;
        f->radius = p->radius;
        f->sin_half_angle = p->sin_half_angle;
        f->cos_half_angle = p->cos_half_angle;
        f->sense = p->sense;
    }, &values);
}

void QSU_b_surf_set_sphere_form(B_SURFACE_s* s, vector centre, double radius, char sense)
{
    struct fields {
        vector centre;
        double radius;
        char sense;
    } const values{centre, radius, sense};
    set_analytic_form<SPHERE_FORM_s>(s, SPHERE_FORM_nt, 'S', [](SPHERE_FORM_s* f, const void* v) {
        const auto* p = static_cast<const fields*>(v);
        f->centre = p->centre;
        f->radius = p->radius;
        f->sense = p->sense;
    }, &values);
}

void QSU_b_surf_set_u_swept_form(B_SURFACE_s* s, vector sweep, char subtype) { set_swept_form(s, sweep, subtype, 'U'); }
void QSU_b_surf_set_v_swept_form(B_SURFACE_s* s, vector sweep, char subtype) { set_swept_form(s, sweep, subtype, 'V'); }

// Stores "D" in the swept slot. Unlike the single sweeps, "=" is not accepted here: it falls back
// to "T", as does any other unlisted subtype.
void QSU_b_surf_set_uv_swept_form(B_SURFACE_s* s, vector sweep_u, vector sweep_v, char subtype_u, char subtype_v)
{
    SURFACE_DATA_s* data = QSU_b_surf_init_data(s);
    auto* form = new_sub_node<SWEPT_UV_FORM_s>(SWEPT_UV_FORM_nt, s);
    form->sweep_u = sweep_u;
    form->sweep_v = sweep_v;
    form->subtype_u = subtype_in(subtype_u, "LPST", 'T');
    form->subtype_v = subtype_in(subtype_v, "LPST", 'T');
    store_form(data, data->swept_form, data->swept_form_type, reinterpret_cast<node*>(form), 'D');
}

void QSU_b_surf_set_u_spun_form(B_SURFACE_s* s, vector base, vector axis, char subtype)
{
    set_spun_form(s, base, axis, subtype, 'U');
}
void QSU_b_surf_set_v_spun_form(B_SURFACE_s* s, vector base, vector axis, char subtype)
{
    set_spun_form(s, base, axis, subtype, 'V');
}

// Uses the blend slot, separate from the analytic, swept and spun ones, so those forms are kept.
// The radii and boundary characters are stored unchecked.
void QSU_b_surf_set_pipe_form(B_SURFACE_s* s, double max_radius, double min_radius, char max_radius_bdry,
                              char min_radius_bdry)
{
    SURFACE_DATA_s* data = QSU_b_surf_init_data(s);
    auto* form = new_sub_node<VAR_RADIUS_PIPE_FORM_s>(VAR_RADIUS_PIPE_FORM_nt, s);
    form->max_radius = max_radius;
    form->min_radius = min_radius;
    form->max_radius_bdry = max_radius_bdry;
    form->min_radius_bdry = min_radius_bdry;
    store_form(data, data->blend_form, data->blend_form_type, reinterpret_cast<node*>(form), 'V');
}

// Writes the status letter only; the list head is left as it stands.
void QSU_b_surf_set_no_degeneracy(B_SURFACE_s* s)
{
    SURFACE_DATA_s* data = QSU_b_surf_init_data(s);
    log_before_write(data);
    data->degeneracy_status = 'N';
}

void QSU_b_surf_add_degeneracy(B_SURFACE_s* s, vector pvec, vector normal, interval u_range, interval v_range,
                               int type)
{
    SURFACE_DATA_s* data = QSU_b_surf_init_data(s);
    // Placed beside the data node, which holds the head of the list, rather than beside the
    // surface.
    auto* d = new_sub_node<SU_DEGENERACY_s>(SU_DEGENERACY_nt, s, data);
    d->pvec = pvec;
    d->normal = normal;
    d->u_range = u_range;
    d->v_range = v_range;
    d->type = type;
    // The new entry is linked to the old head before it becomes the head, so the list runs from
    // newest to oldest. Entries are not compared, so adding the same one twice lists it twice.
    d->next = data->degeneracy;
    log_before_write(data);
    data->degeneracy = d;
    data->degeneracy_status = 'F';
}

int QSU_b_surf_check_seams(const B_SURFACE_s* s, int mode)
{
    // Mode 0 asks for both seams and 1 for the u seam; any other value asks for the v seam.
    const int request = mode == 0 ? BSU_check_both_seams : mode == 1 ? BSU_check_u_seam : BSU_check_v_seam;
    const int result = BSU_G1_seams(s->nurbs, request);
    // Results 0 to 7 pass through; anything else, such as -1, is reported as 8.
    return result >= 0 && result <= 7 ? result : 8;
}

bool QSU_b_surf_make_poly_data(B_SURFACE_s* s, int n_patches, int n_derivatives, bool triangular)
{
    if (n_patches <= 0 || n_derivatives < 0) return false;
    POLYNOMIAL_PATCHES_s* cache = nullptr;
    // The new patches are built before the old ones are dropped, so a failure leaves the existing
    // cache in use.
    if (BSU_make_polynomial_patches(&cache, n_patches, n_derivatives, triangular, s->nurbs) != 0) return false;
    // Has to come before the new cache is stored, or it would free the new one and the old one
    // would be lost. It releases the lock on return, so `QSU_b_surf_init_data` can take it next.
    QSU_b_surf_free_poly_data(s);
    SURFACE_DATA_s* data = QSU_b_surf_init_data(s);
    log_before_write(data);
    data->polynomial_patches = cache;
    return true;
}

// Does nothing when there is no data node or no cache, so it can be called repeatedly, and it
// never creates a data node.
void QSU_b_surf_free_poly_data(B_SURFACE_s* s)
{
    PTH_lock_scope held(lock_surface_data, "QSU", "QSU_b_surf_free_poly_data");
    SURFACE_DATA_s* data = s->data;
    if (data == nullptr || data->polynomial_patches == nullptr) return;
    BSU_free_polynomial_patches(data->polynomial_patches);
    log_before_write(data);
    data->polynomial_patches = nullptr;
}

// Empties the patches but keeps their memory, unlike the function above, so the cache can be
// filled again without a new allocation.
void QSU_b_surf_reset_poly_data(B_SURFACE_s* s)
{
    SURFACE_DATA_s* data = s->data;
    if (data == nullptr || data->polynomial_patches == nullptr) return;
    POLYNOMIAL_PATCHES_s* cache = data->polynomial_patches;
    // The smaller of the stated count and the array's real length bounds the loop: 8 patches
    // stated in an array of 5 gives 5.
    const int count = cache->n_patches < DS_variable_length(cache) ? cache->n_patches : DS_variable_length(cache);
    for (int i = 0; i < count; ++i) {
        POLYNOMIAL_PATCH_s* patch = cache->patch[i];
        // Each patch is a node of its own, so each is logged separately.
        log_before_write(patch);
        patch->last_used = 1;
        // The field has 16 bits, so it holds NULL_INT narrowed; a test for null must compare with
        // the same narrowed value.
        patch->u_knot_index = static_cast<std::int16_t>(NULL_INT);
        patch->v_knot_index = static_cast<std::int16_t>(NULL_INT);
        // Null intervals, indices and scales together leave the patch tied to no knot span.
        patch->uint = null_interval;
        patch->vint = null_interval;
        patch->u_scale = NULL_DOUBLE;
        patch->v_scale = NULL_DOUBLE;
        patch->u_on_right = false;
        patch->v_on_right = false;
    }
}
