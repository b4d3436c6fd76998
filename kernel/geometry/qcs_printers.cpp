// QCS_PRINTERS: the debug printers of the loop test's enumerations and
// records, registered by the module start while diagnostics are on.
//
// Every record printer prints "null" for a null pointer and otherwise
// begins with "\n" (the point's short form excepted); a modifier "-" asks
// for the short form, which names the records inside it briefly too.
#include "kernel/geometry/qcs.h"

#include "kernel/base/utl_print_tables.h"
#include "kernel/data/lis.h"

namespace {

// Position is the meaning in these four tables: print_plain passes the raw enumerator with the
// table, so the names must stay in the order of the enumerators' values. A new enumerator needs
// its name at the matching place.
constexpr const char* loop_class_names[] = {
    "QCS_simple_positive", "QCS_simple_negative",  "QCS_simple_unsigned", "QCS_winding_positive",
    "QCS_winding_negative", "QCS_non_manifold_wrap", "QCS_separable",      "QCS_single_non_sep",
    "QCS_pair_non_sep",    "QCS_intn_failed",      "QCS_error"};
constexpr const char* parm_line_names[] = {"QCS__parm_line", "QCS__non_parm_line", "QCS__parm_line_unknown"};
constexpr const char* flip_names[] = {"QCS_flip_disallowed", "QCS_flip_positive", "QCS_flip_negative"};
constexpr const char* ray_status_names[] = {"QCS__ray_unknown", "QCS__ray_resolved", "QCS__ray_unreliable",
                                            "QCS__ray_failure"};

// The table is a template argument, so each enumeration gets a function of its own whose address
// fits the plain function pointer in `printers`. The modifier is ignored, as a name has no shorter
// form.
template <const auto& names>
char* print_plain(char* out, const char*, const UTL_arg& value)
{
    return UTL_print_enum_plain(out, {0, names}, value.integer);
}

// Looks at the first character only, so an empty modifier means the full form; `flags` itself must
// not be null.
bool short_form(const char* flags) { return flags[0] == '-'; }

// The cast is unchecked: the record type rests on the escape name in the format, so each entry of
// `printers` must pair a name with the function for that same type. A null pointer comes through
// as null for the caller to test.
template <class T>
const T* record_at(const UTL_arg& value)
{
    return static_cast<const T*>(value.pointer);
}

// The short form has no newline at either end, so it can follow a label such as "start    " on the
// same line; the full form opens with a newline and puts its fields below the label.
char* print_point(char* out, const char* flags, const UTL_arg& value)
{
    const auto* p = record_at<QCS__point>(value);
    if (p == nullptr) return UTL_sprintf(out, "null");
    if (short_form(flags)) return UTL_sprintf(out, "pvec     $v", p->pvec);
    // `$f[2]` takes one array argument, so u and v, separate fields of the point, are first
    // gathered into an array.
    const double uv[2] = {p->u, p->v};
    return UTL_sprintf(out, "\npvec     $v\nu, v, t  $f[2] $f", p->pvec, uv, p->t);
}

// Each UTL_sprintf call returns the place where the next one goes on writing, so `out` must be
// reassigned every time or the text already written is overwritten. The last line carries no
// newline in either form, which leaves the ending to the caller.
char* print_ray(char* out, const char* flags, const UTL_arg& value)
{
    const auto* r = record_at<QCS__ray>(value);
    if (r == nullptr) return UTL_sprintf(out, "null");
    out = UTL_sprintf(out, "\nstart        ( $f $f )\n", r->start[0], r->start[1]);
    out = UTL_sprintf(out, "direction    ( $f $f )\n", r->direction[0], r->direction[1]);
    if (short_form(flags)) return UTL_sprintf(out, "point        $-QCS__point", &r->point);
    out = UTL_sprintf(out, "point        $QCS__point\n", &r->point);
    out = UTL_sprintf(out, "infinite     $l\n", r->infinite);
    out = UTL_sprintf(out, "angle        $f\n", r->angle);
    // The cast passes the status as a plain int, which is what print_plain reads back through
    // `value.integer`.
    out = UTL_sprintf(out, "status       $QCS__ray_status\n", static_cast<int>(r->status));
    out = UTL_sprintf(out, "sbc          $p\n", static_cast<const void*>(r->sbc));
    out = UTL_sprintf(out, "split_level  $d\n", r->split_level);
    out = UTL_sprintf(out, "active       $l\n", r->active);
    out = UTL_sprintf(out, "curve        $=node\n", r->curve);
    out = UTL_sprintf(out, "clash        $l\n", r->clash);
    return UTL_sprintf(out, "crossings    $list", static_cast<const void*>(r->crossings));
}

// Both ends are members of the chord, so their addresses are never null here and the nested
// printer writes real points. The short form leaves out `ctol` and `sense`.
char* print_chord(char* out, const char* flags, const UTL_arg& value)
{
    const auto* c = record_at<QCS__chord>(value);
    if (c == nullptr) return UTL_sprintf(out, "null");
    if (short_form(flags)) {
        return UTL_sprintf(out, "\nstart    $-QCS__point\nend      $-QCS__point", &c->start, &c->end);
    }
    out = UTL_sprintf(out, "\nstart    $QCS__point\nend      $QCS__point\n", &c->start, &c->end);
    return UTL_sprintf(out, "ctol     $f\nsense    $l", c->ctol, c->sense);
}

char* print_crossing(char* out, const char* flags, const UTL_arg& value)
{
    const auto* x = record_at<QCS__crossing>(value);
    if (x == nullptr) return UTL_sprintf(out, "null");
    // The modifier has to be repeated in each nested escape, since it is not inherited:
    // `$-QCS__chord` is what makes print_chord write its own ends briefly.
    if (short_form(flags)) {
        return UTL_sprintf(out, "\ncurve    $-node\nchord    $-QCS__chord\nx_point  $-QCS__point", x->curve,
                           &x->chord, &x->x_point);
    }
    out = UTL_sprintf(out, "\ncurve        $=node\n", x->curve);
    out = UTL_sprintf(out, "tolerance    $f\n", x->tolerance);
    out = UTL_sprintf(out, "chord        $QCS__chord\n", &x->chord);
    out = UTL_sprintf(out, "x_point      $QCS__point\n", &x->x_point);
    return UTL_sprintf(out, "refined      $l\nunreliable   $l", x->refined, x->unreliable);
}

// Any value other than 0 or 1 gives "unset", so a record whose direction was never decided still
// prints.
const char* u_or_v_text(int u_or_v)
{
    if (u_or_v == 0) return "U";
    if (u_or_v == 1) return "V";
    return "unset";
}

// Has no short form: both midpoints are written out in full whatever the modifier, which is why a
// brief sorted curve shows this record by address instead.
char* print_bc_approx(char* out, const char*, const UTL_arg& value)
{
    const auto* a = record_at<QCS__bc_approx>(value);
    if (a == nullptr) return UTL_sprintf(out, "null");
    out = UTL_sprintf(out, "\ncurve        $=node\n", a->curve);
    out = UTL_sprintf(out, "tolerance    $f\n", a->tolerance);
    out = UTL_sprintf(out, "sense        $l\n", a->sense);
    out = UTL_sprintf(out, "polyline     $p\n", static_cast<const void*>(a->polyline));
    out = UTL_sprintf(out, "near_mid     $QCS__point\n", &a->near_mid);
    out = UTL_sprintf(out, "exact_mid    $QCS__point\n", &a->exact_mid);
    out = UTL_sprintf(out, "isoparm      $QCS__parm_line\n", a->isoparm);
    return UTL_sprintf(out, "u_or_v       $s", u_or_v_text(a->u_or_v));
}

char* print_sorted_bcurve(char* out, const char* flags, const UTL_arg& value)
{
    const auto* s = record_at<QCS__sorted_bcurve>(value);
    if (s == nullptr) return UTL_sprintf(out, "null");
    // Only the address of the next record is written, so printing one record never walks the
    // chain.
    out = UTL_sprintf(out, "\nnext         $p\n", static_cast<const void*>(s->next));
    out = UTL_sprintf(out, "bc           $=bounded_curve\n", &s->bc);
    out = UTL_sprintf(out, "start        $=cvec\n", &s->start);
    out = UTL_sprintf(out, "end          $=cvec\n", &s->end);
    // In the full form a null `bc_approx` is harmless, because print_bc_approx answers "null" for
    // it.
    out = short_form(flags) ? UTL_sprintf(out, "bc_approx    $p\n", static_cast<const void*>(s->bc_approx))
                            : UTL_sprintf(out, "bc_approx    $QCS__bc_approx\n", s->bc_approx);
    return UTL_sprintf(out, "split_at     $d", s->split_at);
}

char* print_sort_data(char* out, const char*, const UTL_arg& value)
{
    const auto* d = record_at<QCS__sort_data>(value);
    if (d == nullptr) return UTL_sprintf(out, "null");
    out = UTL_sprintf(out, "\nmax_subdivisions $d\n", d->max_subdivisions);
    out = UTL_sprintf(out, "n_subdivisions   $d\n", d->n_subdivisions);
    out = UTL_sprintf(out, "array_length     $d\n", d->array_length);
    out = UTL_sprintf(out, "n_used           $d\n", d->n_used);
    out = UTL_sprintf(out, "split_level      $d\n", d->split_level);
    // The array is shown by address; its entries are not visited, and `array_length` and `n_used`
    // above give its extent.
    return UTL_sprintf(out, "sorted_bcurves   $p", static_cast<const void*>(d->sorted_bcurves));
}

// Argument sizes in bytes: `word` goes with the integer entries and `pointer` with the record
// entries. The pointer size comes from sizeof, so the table follows the platform.
constexpr int word = 4;
constexpr int pointer = static_cast<int>(sizeof(void*));

// The names are the words that follow `$` or `$-` in the formats above, so renaming one here means
// changing those formats too.
constexpr UTL_escape_entry printers[] = {
    {"QCS_loop_class", &print_plain<loop_class_names>, word, UTL_kind_integer},
    {"QCS__parm_line", &print_plain<parm_line_names>, word, UTL_kind_integer},
    {"QCS_flip_test_ray", &print_plain<flip_names>, word, UTL_kind_integer},
    {"QCS__ray_status", &print_plain<ray_status_names>, word, UTL_kind_integer},
    {"QCS__ray", &print_ray, pointer, UTL_kind_pointer},
    {"QCS__point", &print_point, pointer, UTL_kind_pointer},
    {"QCS__chord", &print_chord, pointer, UTL_kind_pointer},
    {"QCS__crossing", &print_crossing, pointer, UTL_kind_pointer},
    {"QCS__bc_approx", &print_bc_approx, pointer, UTL_kind_pointer},
    {"QCS__sorted_bcurve", &print_sorted_bcurve, pointer, UTL_kind_pointer},
    {"QCS__sort_data", &print_sort_data, pointer, UTL_kind_pointer},
};

}  // namespace

// The table has static storage, so entries stay valid for as long as the program runs. The nested
// escapes above depend on this registration as well, not just outside callers.
void QCS_register_printers() { UTL_printf_add_escapes(printers); }
