// IFA: the interval, ecvec and segment records of face/curve intersection,
// the ring of a face/curve problem, the shape of an interval, the printed
// names and escapes of the records, and the optimiser switch.
//
// Invariants: every record lives in the current temporary frame; the ring
// is circular through `ring_next`/`ring_previous`, its head is the newest
// end and `ring_count` counts its members; an empty ring has a null head.
#include "kernel/intersect/ifa.h"

#include "kernel/base/pth.h"
#include "kernel/base/utl.h"
#include "kernel/geometry/qtp.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <cstring>

namespace {

// The value of a cvec that lies on no curve. Readers test `curve` for null before they use the
// point or parameter, as print_cvec_lines does.
constexpr cvec null_cvec{nullptr, {NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE}, NULL_DOUBLE};

// The size comes from T, so a record type can grow without any change here. The constructors below
// write their non-zero defaults by hand after this call, because no C++ constructor runs on the
// memory.
template <class T>
T* new_record()
{
    return static_cast<T*>(DS_alloc(static_cast<int>(sizeof(T)), 2, nullptr));
}

}  // namespace

// Both cvecs are optional and are copied by value, so the caller's cvecs may go out of scope
// afterwards. The halfedge and vertex are kept as plain pointers. The new ecvec belongs to no ring
// until IFA_link_ecvec is called on it.
IFA_e* IFA_new_ecvec(HALFEDGE_s* halfedge, VERTEX_s* vertex, const cvec* edge_cvec, const cvec* curve_cvec,
                     int position, int type)
{
    auto* e = new_record<IFA_e>();
    e->edge_cvec = edge_cvec != nullptr ? *edge_cvec : null_cvec;
    e->curve_cvec = curve_cvec != nullptr ? *curve_cvec : null_cvec;
    // NULL_DOUBLE marks a tolerance as not set; print_ecvec_body leaves out the line of a
    // tolerance that still holds it.
    e->tolerance = NULL_DOUBLE;
    e->interval_ctol = NULL_DOUBLE;
    e->interval_type = IFA_unset;
    e->halfedge = halfedge;
    e->vertex = vertex;
    // Position and type are stored in one byte each, so a value outside 0 to 255 wraps: -1 is
    // stored as 255, which the name lookups then report as unknown.
    e->curve_position = static_cast<unsigned char>(position);
    e->type = static_cast<unsigned char>(type);
    return e;
}

// Copies the record by value, then drops the links that tie the original to its edge chain, ring
// and interval. The neighbours still point at the original, so keeping those links would leave the
// copy half inside a ring it was never put in.
IFA_e* IFA_copy_ecvec(const IFA_e* ecvec)
{
    auto* e = new_record<IFA_e>();
    *e = *ecvec;
    e->next_on_edge = nullptr;
    e->ring_next = e->ring_previous = nullptr;
    e->interval = nullptr;
    return e;
}

// A new interval starts as a point. The '?' sense and the NULL_DOUBLE tolerance both mean not set,
// and print_interval tests for exactly these values to leave their lines out.
IFA_i* IFA_new_interval()
{
    auto* i = new_record<IFA_i>();
    i->type = IFA_point;
    i->result_sense = '?';
    i->curve_tolerance = NULL_DOUBLE;
    return i;
}

// The ends are copied deeply and the rest shallowly: face, curve and result stay shared with the
// original. Changing an end of the copy therefore leaves the source interval alone.
IFA_i* IFA_copy_interval(const IFA_i* interval)
{
    auto* i = new_record<IFA_i>();
    *i = *interval;
    // The copy starts outside any list; with the old `next` kept, walking from it would run on
    // into the original's list.
    i->next = nullptr;
    i->chained = 0;
    if (interval->lower != nullptr) {
        i->lower = IFA_copy_ecvec(interval->lower);
        // IFA_copy_ecvec cleared the owner, so it is set again here to the new interval rather
        // than the old one.
        i->lower->interval = i;
    }
    if (interval->upper != nullptr) {
        i->upper = IFA_copy_ecvec(interval->upper);
        i->upper->interval = i;
    }
    return i;
}

IFA_s* IFA_new_segment() { return new_record<IFA_s>(); }

// Inserts `ecvec` just before `beside`. A null `beside` starts a new ring and so requires an empty
// one: the head is overwritten while the count is only incremented.
void IFA_link_ecvec(IFA_problem_t* problem, IFA_e* beside, IFA_e* ecvec)
{
    if (beside == nullptr) {
        // A ring of one points at itself both ways, so later inserts need no null checks on the
        // links.
        ecvec->ring_next = ecvec->ring_previous = ecvec;
        problem->ring_head = ecvec;
    } else {
        // Read before any link changes. In a ring of one, `before` is `beside` itself, and the
        // four assignments still give a correct ring of two.
        IFA_e* before = beside->ring_previous;
        ecvec->ring_next = beside;
        ecvec->ring_previous = before;
        before->ring_next = ecvec;
        beside->ring_previous = ecvec;
        // Inserting before the head makes the new ecvec the head. With head A followed by B,
        // linking C beside A gives C, A, B with head C; linking it beside B gives A, C, B and the
        // head stays A.
        if (beside == problem->ring_head) problem->ring_head = ecvec;
    }
    ++problem->ring_count;
}

// Takes the ecvec out of the ring and frees it, so the caller must not use the pointer afterwards.
// Someone walking the ring has to fetch `ring_next` before this call.
void IFA_unlink_ecvec(IFA_problem_t* problem, IFA_e* ecvec)
{
    IFA_e* next = ecvec->ring_next;
    IFA_e* previous = ecvec->ring_previous;
    if (next == ecvec || next == nullptr) {
        problem->ring_head = nullptr;
    } else {
        previous->ring_next = next;
        next->ring_previous = previous;
        // The head passes to the following member: removing C from C, A, B leaves A as the head.
        if (problem->ring_head == ecvec) problem->ring_head = next;
    }
    --problem->ring_count;
    if (problem->ring_count <= 0) {
        problem->ring_count = 0;
        problem->ring_head = nullptr;
    }
    DS_free(ecvec);
}

// The tests run from the most specific shape to the most general, and the first match wins. A
// point has to go first, since its two ends may coincide and would otherwise pass for a full turn.
IFA_form IFA_form_of_interval(const IFA_i* interval)
{
    if (interval->type == IFA_point) return IFA_point_intl;
    // The ring flag is read from the lower end alone.
    if (interval->lower != nullptr && interval->lower->ring) return IFA_ring_intl;
    if (interval->lower != nullptr && interval->upper != nullptr) {
        const vector d =
            MAT_snap_small_components(interval->lower->curve_cvec.pvec - interval->upper->curve_cvec.pvec);
        // Compares squared lengths, which avoids a square root; the ends count as one point when
        // they are no further apart than the linear resolution.
        if (dot(d, d) <= RES_linear_squared()) return IFA_c360_intl;
    }
    // Reached when the ends are apart or one is missing. An interval without a curve is treated as
    // lying on an open one.
    const int closure = interval->curve != nullptr ? QCU_classify_curve(interval->curve) : QCU_open;
    // A quarter of a full circle has separate ends on a closed curve and gives IFA_part_intl; a
    // stretch of a straight line gives IFA_normal_intl.
    return closure == QCU_periodic || closure == QCU_closed ? IFA_part_intl : IFA_normal_intl;
}

// ---------------------------------------------------------------------------
// Printed names
// ---------------------------------------------------------------------------

namespace {

// N is deduced from the table, so adding a name also widens the accepted range. A null entry marks
// a value without a name and yields `unknown`, as does any value out of range.
template <std::size_t N>
const char* name_of(const char* const (&names)[N], int value, const char* unknown)
{
    if (value < 0 || value >= static_cast<int>(N) || names[value] == nullptr) return unknown;
    return names[value];
}

}  // namespace

const char* IFA_ecvec_type_name(int type)
{
    // The index is the type's value, so the order matters: 6 gives IFA_enter and 11 is already
    // unknown.
    static constexpr const char* names[] = {
        "IFA_coincident", "IFA_coincident_reversed", "IFA_singular", "IFA_unusable",
        "IFA_internal",   "IFA_external",            "IFA_enter",    "IFA_leave",
        "IFA_vertex",     "IFA_contact_point",       "IFA_unset_ecvec"};
    return name_of(names, type, "Unknown IFA_ecvec_type");
}

const char* IFA_curve_position_name(int position)
{
    static constexpr const char* names[] = {"IFA_start_curve", "IFA_middle_curve", "IFA_end_curve"};
    return name_of(names, position, "Unknown IFA_curve_position");
}

const char* IFA_interval_type_name(int type)
{
    static constexpr const char* names[] = {"IFA_point", "IFA_on_edge", "IFA_in_face", "IFA_within"};
    return name_of(names, type, "Unknown IFA_interval_type");
}

const char* IFA_subtype_name(int subtype)
{
    static constexpr const char* names[] = {"IFA_unset", "IFA_start", "IFA_end", "IFA_start_p", "IFA_end_p"};
    return name_of(names, subtype, "Unknown IFA__subtype");
}

const char* IFA_cf_type_name(int type)
{
    static constexpr const char* names[] = {"IFA_cf_off_intl", "IFA_cf_at_start", "IFA_cf_between",
                                            "IFA_cf_at_end"};
    return name_of(names, type, "Unknown IFA_cf_type");
}

const char* IFA_form_name(int form)
{
    // Value 3 has no form. The null entry keeps the later names in place, so 4 gives
    // IFA_normal_intl and 5 gives IFA_point_intl.
    static constexpr const char* names[] = {"IFA_ring_intl", "IFA_c360_intl", "IFA_part_intl", nullptr,
                                            "IFA_normal_intl", "IFA_point_intl"};
    return name_of(names, form, "Unknown IFA_form");
}

const char* IFA_result_name(int result)
{
    static constexpr const char* names[] = {"IFA_no_intersection", "IFA_normal", "IFA_inside_face",
                                            "IFA_failure"};
    return name_of(names, result, "***UNKNOWN***");
}

// ---------------------------------------------------------------------------
// Print escapes
// ---------------------------------------------------------------------------

namespace {

const void* as_pointer(const void* p) { return p; }

// The void pointer hides the type from the compiler, so the caller must pass a real node. Null
// gives tag 0.
int tag_of(const void* n) { return n != nullptr ? DS_tag_of_node(static_cast<const node*>(n)) : 0; }

// A topological entity of an ecvec: the node and its tag, or "Null <what>".
char* print_entity_line(char* out, const void* entity, const char* what)
{
    if (entity == nullptr) return UTL_sprintf(out, "    Null $s\n", what);
    return UTL_sprintf(out, "    $=node, tag $d\n", entity, tag_of(entity));
}

// One of an ecvec's cvecs: its parameter and curve, then its point, or
// "Null <label>" when it lies on no curve.
char* print_cvec_lines(char* out, const cvec& c, const char* label, const char* heading)
{
    if (c.curve == nullptr) return UTL_sprintf(out, "    Null $s\n", label);
    out = UTL_sprintf(out, "$s", heading);
    out = UTL_sprintf(out, "t = $f on $=node\n", c.t, as_pointer(c.curve));
    return UTL_sprintf(out, "    Pvec $v\n", c.pvec);
}

// A null ecvec prints its heading line only. Each call returns the place where the next text goes,
// so `out` must be carried from call to call.
char* print_ecvec_body(char* out, const IFA_e* e)
{
    out = UTL_sprintf(out, "Ecvec at $p\n", as_pointer(e));
    if (e == nullptr) return out;
    out = print_entity_line(out, e->halfedge, "halfedge");
    out = print_entity_line(out, e->vertex, "vertex");
    out = print_cvec_lines(out, e->curve_cvec, "curve_cvec", "    curve_cvec: ");
    out = UTL_sprintf(out, "    $s\n", IFA_curve_position_name(e->curve_position));
    out = print_cvec_lines(out, e->edge_cvec, "edge_cvec", "    edge_cvec:  ");
    out = UTL_sprintf(out, "    Type $s\n", IFA_ecvec_type_name(e->type));
    if (e->interval_type != IFA_unset)
        out = UTL_sprintf(out, "    Interval_Type $s\n", IFA_subtype_name(e->interval_type));
    if (e->ring) out = UTL_sprintf(out, "    Ring interval\n");
    if (e->tolerance != NULL_DOUBLE) out = UTL_sprintf(out, "    Tolerance $f\n", e->tolerance);
    if (e->interval_ctol != NULL_DOUBLE) out = UTL_sprintf(out, "    Interval ctol $f\n", e->interval_ctol);
    if (e->next_at_vertex != nullptr) return UTL_sprintf(out, "    Next at vertex $p\n", as_pointer(e->next_at_vertex));
    return UTL_sprintf(out, "    Not chained off vertex\n");
}

char* print_ecvec(char* out, const char*, const UTL_arg& value)
{
    return print_ecvec_body(out, static_cast<const IFA_e*>(value.pointer));
}

// The brief ("=") and short ("-") forms of an interval: its type, face and
// the curve parameters of its ends; the short form adds their points.
char* print_interval_briefly(char* out, const IFA_i* i, bool with_points)
{
    out = UTL_sprintf(out, "Interval $p", as_pointer(i));
    if (i == nullptr) return out;
    out = UTL_sprintf(out, "  $s", IFA_interval_type_name(i->type));
    out = UTL_sprintf(out, "  $=node\n", as_pointer(i->face));
    const double low = i->lower != nullptr ? i->lower->curve_cvec.t : NULL_DOUBLE;
    const double high = i->upper != nullptr ? i->upper->curve_cvec.t : NULL_DOUBLE;
    // The curve is taken from the lower end; if that end is missing, a null curve is printed even
    // when the upper end has one.
    const void* curve = i->lower != nullptr ? as_pointer(i->lower->curve_cvec.curve) : nullptr;
    out = UTL_sprintf(out, "from $f to $f on $=node", low, high, curve);
    if (!with_points) return out;
    constexpr vector none{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
    const vector from = i->lower != nullptr ? i->lower->curve_cvec.pvec : none;
    const vector to = i->upper != nullptr ? i->upper->curve_cvec.pvec : none;
    return UTL_sprintf(out, "\n        From $v\n        To   $v", from, to);
}

// A leading '-' or '=' flag selects the brief printer, and only '-' adds the end points. Null or
// other flags give the full form.
char* print_interval(char* out, const char* flags, const UTL_arg& value)
{
    const auto* i = static_cast<const IFA_i*>(value.pointer);
    if (flags != nullptr && (flags[0] == '-' || flags[0] == '='))
        return print_interval_briefly(out, i, flags[0] == '-');
    out = UTL_sprintf(out, "\nInterval at $p\n", as_pointer(i));
    if (i == nullptr) return out;
    out = UTL_sprintf(out, "    Type $s\n", IFA_interval_type_name(i->type));
    out = i->face == nullptr ? UTL_sprintf(out, "    null face\n")
                             : UTL_sprintf(out, "    $=node $d\n", as_pointer(i->face), tag_of(i->face));
    if (i->result != nullptr) out = UTL_sprintf(out, "    Result $=node\n", as_pointer(i->result));
    if (i->result_sense != '?') out = UTL_sprintf(out, "    Result sense $c\n", i->result_sense);
    if (i->curve_tolerance != NULL_DOUBLE) out = UTL_sprintf(out, "    Curve tolerance $f\n", i->curve_tolerance);
    // The ends go through the $IFA_e escape, so that escape must be registered too. A null end
    // prints as the bare heading of an ecvec.
    out = UTL_sprintf(out, "Lower\n$IFA_e", as_pointer(i->lower));
    return UTL_sprintf(out, "Upper\n$IFA_e", as_pointer(i->upper));
}

// Ignores its flags and prints both intervals in full, since $IFA_i is used here without a flag.
char* print_segment(char* out, const char*, const UTL_arg& value)
{
    const auto* s = static_cast<const IFA_s*>(value.pointer);
    out = UTL_sprintf(out, "Segment at $p\n", as_pointer(s));
    if (s == nullptr) return out;
    out = UTL_sprintf(out, "First interval\n$IFA_i\n", as_pointer(s->first));
    return UTL_sprintf(out, "Second interval\n$IFA_i\n", as_pointer(s->second));
}

}  // namespace

// Has to run before the first format that uses one of these escapes, including the nested ones: a
// segment prints through $IFA_i and an interval through $IFA_e.
void IFA_register_print_escapes()
{
    UTL_printf_add_escape("IFA_s", &print_segment, static_cast<int>(sizeof(void*)), UTL_kind_pointer);
    UTL_printf_add_escape("IFA_i", &print_interval, static_cast<int>(sizeof(void*)), UTL_kind_pointer);
    UTL_printf_add_escape("IFA_e", &print_ecvec, static_cast<int>(sizeof(void*)), UTL_kind_pointer);
}

// ---------------------------------------------------------------------------
// Optimiser switch; the state is point in face's. No worker threads run
// here, so the lock of the switch is never taken.
// ---------------------------------------------------------------------------

void IFA_activate_optimiser() { QTP__optimiser_set_thread(true); }

void IFA_deactivate_optimiser() { QTP__optimiser_set_thread(false); }

void IFA_reset_optimiser() { QTP__optimiser_reset(0, 0); }
