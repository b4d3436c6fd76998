// REN_PRINTERS: the debug printers of the rendering module's polylines,
// curves and curve points, of its curve/curve crossing results and of the
// points where its curves meet face boundaries,
// registered by the module start while diagnostics are on. A record printer
// prints its header line alone for a null pointer. The visibility and the
// behaviour are one-byte values: only their low byte counts.
#include "kernel/facet/ren.h"

#include "kernel/base/utl_print_tables.h"

namespace {

// Position in the table is the value, counted from the 0 that print_visibility passes with it: 0
// gives REN_icc_first_in_front, 4 gives REN_icc_second_in_front. Reordering the entries changes
// what is printed.
constexpr const char* visibility_names[] = {"REN_icc_first_in_front", "REN_icc_first_coi_in_front",
                                            "REN_icc_equal_depth", "REN_icc_second_coi_in_front",
                                            "REN_icc_second_in_front"};
constexpr const char* behaviour_names[] = {"REN_icc_left", "REN_icc_right", "REN_icc_tangent",
                                           "REN_icc_coincident", "REN_icc_at_bound"};
constexpr const char* intersect_names[] = {"REN_icc_no_intersections", "REN_icc_intersections",
                                           "REN_icc_coincidence", "REN_icc_partial_coincidence",
                                           "REN_icc_partial_plus_ints", "REN_icc_first_blocked",
                                           "REN_icc_second_blocked"};

// Gives a typed pointer the plain type that a pointer escape takes. The printer behind a named
// escape casts it back to its own record type, so the name in the format and the record pointed to
// must agree.
const void* as_pointer(const void* p) { return p; }

// Full polylines print their points below this many chords.
constexpr int most_chords_printed = 50;

// Returns the position after the written text, as the printers all do, so calls can be chained.
// The header carries no newline: the caller or the surrounding format supplies it.
char* print_polyline_header(char* out, const ren_polyline* p)
{
    if (p == nullptr) return UTL_sprintf(out, "Polyline null");
    // The two arrays appear as addresses only and are not followed, so either may be null here.
    return UTL_sprintf(out, "Polyline $p : o: $d, u: $d, c: $d, pv: $p , pr: $p", p, p->o, p->u, p->c,
                       as_pointer(p->pv), as_pointer(p->pr));
}

char* print_polyline(char* out, const char*, const UTL_arg& value)
{
    return print_polyline_header(out, static_cast<const ren_polyline*>(value.pointer));
}

char* print_full_polyline(char* out, const char*, const UTL_arg& value)
{
    const auto* p = static_cast<const ren_polyline*>(value.pointer);
    out = UTL_sprintf(print_polyline_header(out, p), "\n");
    // Without a point array there is nothing to list, and the header line already shows the null
    // address.
    if (p == nullptr || p->pv == nullptr) return out;
    if (p->c > most_chords_printed) return UTL_sprintf(out, "Too many chords to print\n");
    // Exactly 50 chords prints neither the points nor the notice.
    if (p->c < 0 || p->c == most_chords_printed) return out;
    // A polyline of c chords has c + 1 points, hence the inclusive bound: c = 2 prints pv[0],
    // pv[1] and pv[2], and c = 0 prints one point. The parameter array is optional; NULL_DOUBLE
    // stands in for each missing value.
    for (int i = 0; i <= p->c; ++i)
        out = UTL_sprintf(out, "$f : $v\n", p->pr != nullptr ? p->pr[i] : NULL_DOUBLE, p->pv[i]);
    return out;
}

char* print_bounded_polyline(char* out, const char*, const UTL_arg& value)
{
    const auto* b = static_cast<const ren_bounded_polyline*>(value.pointer);
    if (b == nullptr) return UTL_sprintf(out, "Bounded polyline null\n");
    // The nested escape comes back to print_polyline, so the polyline is shown by its header alone
    // and a null one reads "Polyline null".
    out = UTL_sprintf(out, "Bounded polyline on $ren_polyline\n", as_pointer(b->polyline));
    out = UTL_sprintf(out, "Start: $v, $f, $d\n", b->start, b->start_t, b->start_index);
    return UTL_sprintf(out, "End: $v, $f, $d\n", b->end, b->end_t, b->end_index);
}

char* print_curve(char* out, const char*, const UTL_arg& value)
{
    const auto* c = static_cast<const ren_curve*>(value.pointer);
    out = UTL_sprintf(out, "REN curve: $p\n", c);
    if (c == nullptr) return out;
    // The underlying curve is taken from the start; the end contributes just its pvec and t.
    out = UTL_sprintf(out, "   sch curve  : $=node\n", as_pointer(c->start.curve));
    out = UTL_sprintf(out, "   start pvec : $v\n", c->start.pvec);
    out = UTL_sprintf(out, "   start t    : $f\n", c->start.t);
    out = UTL_sprintf(out, "   end pvec   : $v\n", c->end.pvec);
    out = UTL_sprintf(out, "   end t      : $f\n", c->end.t);
    out = UTL_sprintf(out, "   polyline   : $ren_polyline\n", as_pointer(c->polyline));
    out = UTL_sprintf(out, "   transform  : $p\n", as_pointer(c->transform));
    return UTL_sprintf(out, "   ctol       : $f\n", c->ctol);
}

char* print_cvec(char* out, const char*, const UTL_arg& value)
{
    const auto* c = static_cast<const ren_cvec*>(value.pointer);
    out = UTL_sprintf(out, "REN cvec: $p\n", c);
    if (c == nullptr) return out;
    // This test must come before the next line, which reads through the curve to reach the node it
    // lies on.
    if (c->curve == nullptr) return UTL_sprintf(out, "   NULL\n");
    out = UTL_sprintf(out, "   curve      : $p (lies on $=node)\n", as_pointer(c->curve),
                      as_pointer(c->curve->start.curve));
    out = UTL_sprintf(out, "   pvec       : $v\n", c->pvec);
    out = UTL_sprintf(out, "   t          : $f\n", c->t);
    return UTL_sprintf(out, "   on_poly    : $l\n", c->on_poly);
}

char* print_bounded_curve(char* out, const char*, const UTL_arg& value)
{
    const auto* b = static_cast<const ren_bounded_curve*>(value.pointer);
    out = UTL_sprintf(out, "REN bounded_curve: $p\n", b);
    if (b == nullptr) return out;
    // Each end is expanded by print_cvec, whose text already ends in a newline, so the one here
    // leaves a blank line after it. A null end prints just the cvec header.
    out = UTL_sprintf(out, "start      : $ren_cvec\n", as_pointer(b->start));
    return UTL_sprintf(out, "end        : $ren_cvec\n", as_pointer(b->end));
}

// The unsigned cast drops the higher bytes and cannot give a negative index: 258 becomes 2, and -1
// becomes 255, which lies past both five-entry tables and so takes the fallback name.
long long low_byte(const UTL_arg& value) { return static_cast<unsigned char>(value.integer); }

char* print_visibility(char* out, const char*, const UTL_arg& value)
{
    return UTL_print_enum_or(out, {0, visibility_names}, low_byte(value), "REN_icc_unclassified_vis");
}

char* print_behaviour(char* out, const char*, const UTL_arg& value)
{
    return UTL_print_enum_or(out, {0, behaviour_names}, low_byte(value), "REN_icc_unclassified");
}

// The whole integer is looked up here, without low_byte: 256 stays 256 and prints the fallback
// name instead of wrapping to entry 0.
char* print_intersect(char* out, const char*, const UTL_arg& value)
{
    return UTL_print_enum_or(out, {0, intersect_names}, value.integer, "REN_icc_failure");
}

char* print_icc_result(char* out, const char*, const UTL_arg& value)
{
    const auto* r = static_cast<const ren_icc_result*>(value.pointer);
    out = UTL_sprintf(out, "REN_icc_intersect result: $p\n", r);
    if (r == nullptr) return out;
    // A null curve in the first cvec marks a result that holds no crossing; the second cvec and
    // the classifications are then not read.
    if (r->cvec1.curve == nullptr) return UTL_sprintf(out, "   Empty");
    // Both cvecs are stored inside the result, so their addresses are passed on and print_cvec
    // does not meet a null record here.
    out = UTL_sprintf(out, "   Cvec1      : $ren_cvec\n", as_pointer(&r->cvec1));
    out = UTL_sprintf(out, "   Cvec2      : $ren_cvec\n", as_pointer(&r->cvec2));
    // The value is widened to int for the call; the printer then cuts it back to its low byte.
    out = UTL_sprintf(out, "   Approach   : $ren_icc_behaviour\n", static_cast<int>(r->approach));
    out = UTL_sprintf(out, "   Departure  : $ren_icc_behaviour\n", static_cast<int>(r->departure));
    return UTL_sprintf(out, "   Visibility : $ren_icc_visibility\n", static_cast<int>(r->visibility));
}

char* print_ifc_ecvec(char* out, const char*, const UTL_arg& value)
{
    const auto* e = static_cast<const ren_ifc_ecvec*>(value.pointer);
    out = UTL_sprintf(out, "REN_ifc_ecvec: $p\n", e);
    if (e == nullptr) return out;
    // Halfedge and vertex are printed as bare addresses, so neither has to be set.
    out = UTL_sprintf(out, "   Halfedge   : $p\n", as_pointer(e->halfedge));
    out = UTL_sprintf(out, "   Vertex     : $p\n", as_pointer(e->vertex));
    out = UTL_sprintf(out, "   Edge cvec  : $ren_cvec\n", as_pointer(&e->edge_cvec));
    return UTL_sprintf(out, "   Curve cvec : $ren_cvec\n", as_pointer(&e->curve_cvec));
}

// Each row gives the escape name, its printer, the argument size in bytes and the argument kind.
// The kind must match the member of UTL_arg that the printer reads, pointer or integer. The
// formats above use several of these names themselves, so renaming a row means changing those
// strings too.
constexpr UTL_escape_entry printers[] = {
    {"ren_polyline", &print_polyline, sizeof(void*), UTL_kind_pointer},
    {"ren_full_polyline", &print_full_polyline, sizeof(void*), UTL_kind_pointer},
    {"ren_bounded_polyline", &print_bounded_polyline, sizeof(void*), UTL_kind_pointer},
    {"ren_curve", &print_curve, sizeof(void*), UTL_kind_pointer},
    {"ren_cvec", &print_cvec, sizeof(void*), UTL_kind_pointer},
    {"ren_bounded_curve", &print_bounded_curve, sizeof(void*), UTL_kind_pointer},
    {"ren_icc_visibility", &print_visibility, 1, UTL_kind_integer},
    {"ren_icc_behaviour", &print_behaviour, 1, UTL_kind_integer},
    {"ren_icc_intersect", &print_intersect, 4, UTL_kind_integer},
    {"ren_icc_result", &print_icc_result, sizeof(void*), UTL_kind_pointer},
    {"ren_ifc_ecvec", &print_ifc_ecvec, sizeof(void*), UTL_kind_pointer},
};

}  // namespace

// The table has static storage, so it stays valid after this call returns.
void REN_register_printers() { UTL_printf_add_escapes(printers); }
