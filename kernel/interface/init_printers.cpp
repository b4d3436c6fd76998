// INIT_PRINTERS: the formatted print's printers of kernel types that module
// starts register: the interface error record and code, interface axes,
// matrices, curve and surface points, lists, older-interface failure codes
// and geometry-check fault codes.
//
// A printer writes its text at the output position through `UTL_sprintf`,
// so that its own formats may use `$` escapes and stay inside the bounds of
// the print it runs in, and answers the end of what it wrote. Printers never
// fail: unknown values and null pointers print fixed texts. A modifier that
// begins with "=" asks for the brief form, "-" for the short form.
#include "kernel/interface/init.h"

#include "kernel/construct/cns.h"
#include "kernel/data/lis.h"
#include "kernel/geometry/qcu.h"
#include "kernel/geometry/qsu.h"
#include "kernel/interface/gm.h"
#include "kernel/interface/gmu.h"
#include "kernel/interface/kiu.h"
#include "kernel/base/utl.h"
#include "kernel/maths/gds.h"
#include "kernel/maths/vec.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Gives only the part of the name after GM_ERROR_, because print_error_sf prints that prefix in
// its own format: GM_ERROR_mild comes back as "mild" and is printed as "GM_ERROR_mild". A new
// severity needs a case here, otherwise it falls to the default text.
const char* severity_word(int severity)
{
    switch (severity) {
    case GM_ERROR_none: return "none";
    case GM_ERROR_mild: return "mild";
    case GM_ERROR_serious: return "serious";
    case GM_ERROR_fatal: return "fatal";
    // The text starts with a blank, so an unlisted severity prints as "GM_ERROR_ unknown (should
    // not happen)" and cannot be taken for a real constant name.
    default: return " unknown (should not happen)";
    }
}

// Copies the record behind a print argument into a local T, byte for byte, so the source address
// need not be aligned for T. This only holds for types that may be copied with memcpy. A null
// pointer gives a value-initialised T, so the caller can read its fields without a check of its
// own.
template <class T>
T record_of(const UTL_arg& value)
{
    T out{};
    if (value.pointer != nullptr) std::memcpy(&out, value.pointer, sizeof(T));
    return out;
}

// Prints the interface error record over several lines, working on a local copy from record_of.
// Each line but the last ends with a newline, so the caller decides what follows the entity line.
// The modifier is ignored.
char* print_error_sf(char* out, const char*, const UTL_arg& value)
{
    const GM_ERROR_sf e = record_of<GM_ERROR_sf>(value);
    // The three text fields are taken as 32 bytes each, which need not hold a terminator when the
    // text fills them. The extra byte of each zeroed 33-byte buffer guarantees one, so that $s
    // stops in time.
    char function[33] = {};
    char token[33] = {};
    char argname[33] = {};
    std::memcpy(function, e.function, 32);
    std::memcpy(token, e.code_token, 32);
    std::memcpy(argname, e.argument_name, 32);
    out = UTL_sprintf(out, "GM_ERROR: function: $s\n          code:     $s\n          severity: GM_ERROR_$s\n",
                      function, token, severity_word(e.severity));
    // Argument number 0 stands for no argument: the name is then printed as "(unset)" whatever the
    // record holds. With number 0 and index 3 the lines read argno 0, argname (unset), argindex 3.
    if (e.argument_number != 0) {
        out = UTL_sprintf(out, "          argno:    $d\n          argname:  $s\n", e.argument_number, argname);
        // An index of -1 means no index. For a numbered argument the line is left out altogether,
        // while the branch below prints "(unset)" for the same value.
        if (e.argument_index != -1) out = UTL_sprintf(out, "          argindex: $d\n", e.argument_index);
    } else {
        out = UTL_sprintf(out, "          argno:    0\n          argname:  (unset)\n");
        out = e.argument_index == -1 ? UTL_sprintf(out, "          argindex: (unset)\n")
                                     : UTL_sprintf(out, "          argindex: $d\n", e.argument_index);
    }
    if (e.entity == 0) return UTL_sprintf(out, "          entity:   GM_ENTITY_null");
    return UTL_sprintf(out, "          entity:   $d", e.entity);
}

// Prints the name that GMU_error_code_name gives for the code. The name goes in as an argument and
// not as the format, so a % or $ inside it would stay plain text.
char* print_error_code(char* out, const char*, const UTL_arg& value)
{
    return UTL_sprintf(out, "%s", GMU_error_code_name(static_cast<int>(value.integer)));
}

// Reads the record as two consecutive vectors, which relies on GM_AXIS1_sf_t starting with them
// and having nothing in between. A change to the layout of that type has to be followed here.
char* print_axis1(char* out, const char*, const UTL_arg& value)
{
    const auto* v = static_cast<const vector*>(value.pointer);
    return UTL_sprintf(out, "GM_AXIS1_sf_t: { $v, $v }", v[0], v[1]);
}

// Works as print_axis1 does, but takes three consecutive vectors from the start of a
// GM_AXIS2_sf_t.
char* print_axis2(char* out, const char*, const UTL_arg& value)
{
    const auto* v = static_cast<const vector*>(value.pointer);
    return UTL_sprintf(out, "GM_AXIS2_sf_t: { $v, $v, $v }", v[0], v[1], v[2]);
}

// Three rows of a matrix through "\n[ $<m>X $<m>X $<m>X ]\n", <m> the
// modifier and X the element escape.
template <class Element>
char* print_rows(char* out, const char* flags, const Element* elements, char escape)
{
    // The format takes 14 characters plus three times the modifier, so with the terminator a
    // modifier of up to 27 characters fits in the 96 bytes. snprintf cuts off anything longer
    // instead of writing past the end.
    char format[96];
    // Builds the row format once and uses it for all three rows. An empty modifier with escape f
    // gives "[ $f $f $f ]" between two newlines; the modifier is put between each $ and its escape
    // letter, so it applies to every element alike.
    std::snprintf(format, sizeof format, "\n[ $%s%c $%s%c $%s%c ]\n", flags, escape, flags, escape, flags,
                  escape);
    // Elements lie row after row in one block of nine: row 0 takes indices 0 to 2 and row 2 takes
    // 6 to 8. As each row both starts and ends with a newline, a blank line separates neighbouring
    // rows.
    for (int row = 0; row < 3; ++row) {
        out = UTL_sprintf(out, format, elements[3 * row], elements[3 * row + 1], elements[3 * row + 2]);
    }
    return out;
}

// Expects a pointer to nine doubles and prints them through print_rows with the f escape, so the
// modifier acts on the single numbers and not on the layout.
char* print_matrix(char* out, const char* flags, const UTL_arg& value)
{
    if (value.pointer == nullptr) return UTL_sprintf(out, "null");
    return print_rows(out, flags, static_cast<const double*>(value.pointer), 'f');
}

// The counterpart of print_matrix for nine intervals. The escape letter must agree with the
// element type handed to print_rows, here i for interval, since the format is built at run time
// and the compiler cannot compare the two.
char* print_interval_matrix(char* out, const char* flags, const UTL_arg& value)
{
    if (value.pointer == nullptr) return UTL_sprintf(out, "null");
    return print_rows(out, flags, static_cast<const interval*>(value.pointer), 'i');
}

// Hands the modifier of the outer escape on to the node escape: "=" builds "$=node", and an empty
// modifier builds "$node". The point and curve printers end with this call, which is how a brief
// or short form asked of them reaches the surface or curve they name.
char* print_node_line(char* out, const char* flags, const node* n)
{
    char format[48];
    // The buffer holds the $, the modifier, "node" and the terminator, which leaves room for a
    // modifier of up to 42 characters.
    std::snprintf(format, sizeof format, "$%snode", flags);
    return UTL_sprintf(out, format, n);
}

// Prints a surface point: its address, position, the two parameters and the surface. The modifier
// affects the surface line only.
char* print_svec(char* out, const char* flags, const UTL_arg& value)
{
    const auto* s = static_cast<const svec*>(value.pointer);
    // The address is printed before the null test, so a null pointer still leaves one complete
    // line. Nothing may be read through s until the test below has passed.
    out = UTL_sprintf(out, "svec : $p\n", s);
    if (s == nullptr) return out;
    out = UTL_sprintf(out, "pvec : $v\n", s->pvec);
    out = UTL_sprintf(out, "parms: ( $f, $f )\n", s->u, s->v);
    out = UTL_sprintf(out, "surf : ");
    return print_node_line(out, flags, s->surface);
}

// Follows the same pattern as print_svec with a single parameter t and a curve in place of the
// surface; a null pointer again stops after the address line.
char* print_cvec(char* out, const char* flags, const UTL_arg& value)
{
    const auto* c = static_cast<const cvec*>(value.pointer);
    out = UTL_sprintf(out, "cvec : $p\n", c);
    if (c == nullptr) return out;
    out = UTL_sprintf(out, "pvec : $v\n", c->pvec);
    out = UTL_sprintf(out, "parm : $f\n", c->t);
    out = UTL_sprintf(out, "curve: ");
    return print_node_line(out, flags, c->curve);
}

// Adds the tolerance and the centre to what print_cvec shows. The labels are padded to a common
// width after the first line, so the colons of the fields stand under each other.
char* print_tol_cvec(char* out, const char* flags, const UTL_arg& value)
{
    const auto* c = static_cast<const tol_cvec*>(value.pointer);
    out = UTL_sprintf(out, "tol_cvec : $p\n", c);
    if (c == nullptr) return out;
    out = UTL_sprintf(out, "pvec : $v\n", c->pvec);
    out = UTL_sprintf(out, "parm : $f\n", c->t);
    out = UTL_sprintf(out, "tol  : $f\n", c->tol);
    out = UTL_sprintf(out, "cntr : $v\n", c->cntr);
    out = UTL_sprintf(out, "curve: ");
    return print_node_line(out, flags, c->curve);
}

// One end of a bounded curve: its point and parameter under the end's
// label ("start" or "end  "), or the end named as a null pointer.
template <class End>
char* print_curve_end(char* out, const End* end, const char* label, const char* null_text)
{
    // The null text is used as the format itself, so a caller must pass one without $ or %
    // escapes. Both label and null text come from the caller, which lets one template serve cvec
    // and tol_cvec ends; End only needs the members pvec and t.
    if (end == nullptr) return UTL_sprintf(out, null_text);
    out = UTL_sprintf(out, "$s pvec : $v\n", label, end->pvec);
    return UTL_sprintf(out, "$s parm : $f\n", label, end->t);
}

// A bounded curve: each end's point and parameter, then the curve (the end
// cvec's, else the start's). The escape takes a pointer to the record, as
// every message that prints one passes it.
char* print_bounded_curve(char* out, const char* flags, const UTL_arg& value)
{
    const auto* b = static_cast<const bounded_curve*>(value.pointer);
    if (b == nullptr) return UTL_sprintf(out, "bounded_curve : null pointer\n");
    // Each end is tested on its own inside print_curve_end, so a curve with one missing end still
    // shows the other.
    out = print_curve_end(out, b->start, "start", "start_cvec : null pointer\n");
    out = print_curve_end(out, b->end, "end  ", "end_cvec : null pointer\n");
    // Either end can name the curve, so one is enough. When both are null the text ends after the
    // two null lines, and no curve label is left without a curve behind it.
    const cvec* named = b->end != nullptr ? b->end : b->start;
    if (named == nullptr) return out;
    out = UTL_sprintf(out, "curve      : ");
    return print_node_line(out, flags, named->curve);
}

// A tolerant bounded curve: each end's point, parameter, tolerance and
// centre, the mid tolerance, then the curve.
char* print_tol_bounded_curve(char* out, const char* flags, const UTL_arg& value)
{
    const auto* b = static_cast<const tol_bounded_curve*>(value.pointer);
    if (b == nullptr) return UTL_sprintf(out, "tol_bounded_curve : null pointer\n");
    // The arrays keep pointer, label and null text of an end under the same index, start at 0 and
    // end at 1, so the three must stay in step. "end  " is padded to the five letters of "start"
    // to line up the colons.
    const tol_cvec* ends[2] = {b->start, b->end};
    const char* labels[2] = {"start", "end  "};
    const char* null_texts[2] = {"start_cvec : null pointer\n", "end_cvec : null pointer\n"};
    for (int i = 0; i < 2; ++i) {
        out = print_curve_end(out, ends[i], labels[i], null_texts[i]);
        // The null line has already been written by print_curve_end; the rest of the loop body
        // reads through the pointer and must be skipped.
        if (ends[i] == nullptr) continue;
        out = UTL_sprintf(out, "$s tol  : $f\n", labels[i], ends[i]->tol);
        out = UTL_sprintf(out, "$s cntr : $v\n", labels[i], ends[i]->cntr);
    }
    const tol_cvec* named = b->end != nullptr ? b->end : b->start;
    // With both ends null the printer stops here, so the mid tolerance appears only when at least
    // one end exists.
    if (named == nullptr) return out;
    out = UTL_sprintf(out, "mid   tol  : $f\n", b->mid_tol);
    out = UTL_sprintf(out, "curve      : ");
    return print_node_line(out, flags, named->curve);
}

// One side of a blend: its underlying surface, range, thumb weight and
// blend type.
char* print_under_data(char* out, const char* flags, const UTL_arg& value)
{
    const auto* side = static_cast<const GDS_blend_side*>(value.pointer);
    if (side == nullptr) return UTL_sprintf(out, "null");
    // A missing surface gets its own text, and the range, thumb weight and blend type are still
    // printed, since they belong to the side and not to the surface.
    if (side->surface == nullptr) {
        out = UTL_sprintf(out, "underlying surface : null pointer\n");
    } else {
        out = UTL_sprintf(out, "underlying surface : ");
        out = print_node_line(out, flags, side->surface);
    }
    out = UTL_sprintf(out, "range : $f\n", side->range);
    out = UTL_sprintf(out, "thumb weight : $f\n", side->thumb_weight);
    // The blend type is printed as a character through $c, not as a number.
    return UTL_sprintf(out, "blend type : $c\n", side->blend_type);
}

// ---------------------------------------------------------------------------
// Lists
// ---------------------------------------------------------------------------

const char* list_header(int list_type)
{
    switch (list_type) {
    case LIS_real_type: return "real(*$d)list $p";
    case LIS_integer_type: return "int(*$d)list $p";
    case LIS_tag_type: return "tag(*$d)list $p";
    case LIS_pointer_type: return "ptr(*$d)list $p";
    case LIS_workspace_type: return "struct(*$d)list $p";
    default: return nullptr;
    }
}

// Entries per line of a list type: a line break comes before entries
// 1 + k * per_line.
int entries_per_line(int list_type)
{
    switch (list_type) {
    case LIS_real_type: return 5;
    case LIS_integer_type:
    case LIS_tag_type: return 10;
    case LIS_pointer_type: return 4;
    // Zero means no breaks by count. Struct lists end up here because print_list puts each of
    // their entries on a line of its own.
    default: return 0;
    }
}

// Prints entry i, counted from 1, in the form that suits the list type. The modifier can replace
// the default format: one that is not empty and does not start with a digit is itself the format
// for a single entry. Modifiers starting with "-" or "=" do not get this far, as print_list
// returns after the header for them.
char* print_list_entry(char* out, const char* flags, LIST_s* list, int i)
{
    // A leading digit is a limit on the number of entries, which print_list has already applied,
    // so real, integer, tag and pointer entries then keep their default format. The cast is needed
    // because isdigit is undefined for negative char values.
    const bool own_format = flags[0] != '\0' && !std::isdigit(static_cast<unsigned char>(flags[0]));
    switch (list->list_type) {
    case LIS_real_type: {
        double v = 0.0;
        // Copies one entry, starting at i, into a local variable of the entry's own type. A
        // caller's format for a real list must therefore take a double, and for an integer or tag
        // list an int.
        LIS_copy_entries(&v, list, i, 1);
        return UTL_sprintf(out, own_format ? flags : "$f", v);
    }
    case LIS_integer_type:
    case LIS_tag_type: {
        int v = 0;
        LIS_copy_entries(&v, list, i, 1);
        // Integer and tag entries are both copied as int and differ only in the default format:
        // tags go through the tag escape in its short form, integers through $d.
        return UTL_sprintf(out, own_format ? flags : list->list_type == LIS_tag_type ? "$-tag" : "$d", v);
    }
    case LIS_pointer_type:
        // The pointers are taken to be nodes by default and printed in brief form. A list of
        // pointers to something else needs a modifier with a fitting escape.
        return UTL_sprintf(out, own_format ? flags : "$=node", LIS_pointer_at(list, i));
    default: {
        // A struct entry is handed to any modifier as its format, a leading
        // digit included, with the entry's own address in the list, so that
        // a record escape reads the entry where it lies.
        const auto* entry = static_cast<const unsigned char*>(LIS_entry_address(list, i));
        // Without an address there is nothing to read, so the entry adds no text; the separator
        // written by print_list remains.
        if (entry == nullptr) return out;
        if (flags[0] != '\0') return UTL_sprintf(out, flags, static_cast<const void*>(entry));
        // Without a modifier the layout of the struct is unknown, so its size_of_entry bytes are
        // dumped one by one. Reading them as unsigned char gives numbers from 0 to 255 and no
        // negative ones.
        for (int b = 0; b < list->size_of_entry; ++b) out = UTL_sprintf(out, "$4d", static_cast<int>(entry[b]));
        return out;
    }
    }
}

// Prints a header with type, length and address, then the entries in brackets. The modifier
// chooses the extent: "=" gives the header without the permanence word, "-" the header with it, a
// leading number limits the entries, and other text is the format for each entry. The modifier
// "10" on a list of 25 reals prints entries 1 to 10, breaks the line before entry 6 and ends with
// " ... ".
char* print_list(char* out, const char* flags, const UTL_arg& value)
{
    // The const is cast away because print_list_entry and the list routines behind it take a plain
    // LIST_s pointer; the printer itself changes nothing in the list.
    auto* list = static_cast<LIST_s*>(const_cast<void*>(value.pointer));
    if (list == nullptr) return UTL_sprintf(out, "null list");
    // This test has to come before any field is read, since the length and type of an invalid list
    // mean nothing. Only the pointer value is printed for such a list.
    if (!LIS__validate_list(list, 0)) return UTL_sprintf(out, "?? invalid list $p ??", list);
    // Permanence shows twice: as the leading word, and in the brackets, square for a permanent
    // list and round for a temporary one.
    const bool permanent = DS_node_permanence(list) == DS_permanent;
    if (flags[0] != '=') out = UTL_sprintf(out, permanent ? "Permanent " : "Temporary ");
    const char* header = list_header(list->list_type);
    // The entry layout of an unknown type is not known either, so the print ends here, after the
    // permanence word if that was asked for.
    if (header == nullptr) return UTL_sprintf(out, "<unknown list type>");
    out = UTL_sprintf(out, header, list->list_length, list);
    if (flags[0] == '-' || flags[0] == '=') return out;

    // Without a number in the modifier at most 256 entries are printed, which keeps a long list
    // from flooding the output: a list of 300 shows 256 and then " ... ".
    int limit = 256;
    // atoi reads the leading digits and ignores what follows them. A modifier of "0" is allowed
    // and prints the brackets with no entries, with " ... " between them if the list is not empty.
    if (std::isdigit(static_cast<unsigned char>(flags[0]))) limit = std::atoi(flags);
    // Clamping to the length keeps the loop inside the list. An empty list gets limit 0 and prints
    // only its brackets.
    if (limit > list->list_length) limit = list->list_length;
    out = UTL_sprintf(out, permanent ? " :-\n[   " : " :-\n(   ");
    const int per_line = entries_per_line(list->list_type);
    for (int i = 1; i <= limit; ++i) {
        // Separators go before each entry but the first, so none is left hanging after the last
        // one.
        if (i > 1) {
            if (list->list_type == LIS_workspace_type) {
                out = UTL_sprintf(out, ",\n    ");
            } else {
                out = UTL_sprintf(out, ", ");
                // Entry i opens a new line when i - 1 is a multiple of per_line: for reals, with 5
                // per line, these are entries 6, 11, 16 and so on. The zero test comes first
                // because the remainder by zero is undefined. The four blanks match the width of
                // the opening bracket and its padding.
                if (per_line > 0 && (i - 1) % per_line == 0) out = UTL_sprintf(out, "\n    ");
            }
        }
        out = print_list_entry(out, flags, list, i);
    }
    // The dots tell the reader that entries were held back by the limit; a list printed to its end
    // does not have them.
    if (limit < list->list_length) out = UTL_sprintf(out, " ... ");
    return UTL_sprintf(out, permanent ? "   ]" : "   )");
}

// ---------------------------------------------------------------------------
// Failure and fault codes
// ---------------------------------------------------------------------------

char* print_ifail(char* out, const char* flags, const UTL_arg& value)
{
    const int code = static_cast<int>(value.integer);
    const char* name = KIU_ifail_name(code);
    // Most numbers in the range of the codes name no condition, so a null or empty name is an
    // expected case here. The number itself is printed then, and the message is not asked for.
    if (name == nullptr || *name == '\0') return UTL_sprintf(out, "Unknown ifail code %d", code);
    if (flags[0] == '-') return UTL_sprintf(out, "%s", name);
    return UTL_sprintf(out, "%s (%s)", name, KIU_ifail_message(code));
}

// Texts of fault codes 0 to 54, indexed by the code itself, so the order of the entries is the
// meaning of the table: "No error" is 0 and "Bad bounded curve" is 54. Inserting or removing an
// entry shifts each later code to a wrong text.
const char* const check_faults_to_54[] = {
    "No error", "Raised error", "Bad index", "Bad length", "Bad unit vector", "Bad box",
    "Bad perpendicularity", "Bad whole angle", "Bad half angle", "Bad parameter", "Greater than error",
    "Less than error", "Bad pvec", "Bad sense", "Bad radius", "Bad offset", "Bad node type", "Bad weight",
    "Bad hull", "Bad hull corners", "Bad check flag", "Bad line", "Bad circle", "Bad ellipse",
    "Bad parabola", "Bad hyperbola", "Bad chart tolerance", "Bad limit type", "Limits don't match",
    "Bad hvec", "Bad tangent", "Bad terminator tangent", "Bad limit", "Bad chart",
    "Chart limits don't match", "Bad intersection", "Bad root type", "Wrong underlying surf",
    "Bad silh limit type", "Silh limits don't match", "Bad silh hvec", "Bad silh tangent",
    "Bad silh help hvec", "Bad silh limit", "Bad silhouette", "Bad offset surface", "Bad trimmed curve",
    "Bad curve", "Curves not common", "Bad bounded length", "Bad cvec parameter", "Bad cvec",
    "Pvec not on curve", "Pvecs not in order", "Bad bounded curve",
};
// Ties the table to the upper bound 54 in INIT_check_fault_text, so that a lost or added entry
// stops the build. It checks the count only; two swapped entries would still compile.
static_assert(std::size(check_faults_to_54) == 55);

// Texts of fault codes 60 to 160, indexed by the code less 60: "Bad pe_curve" is code 60 and "Bad
// tolerant bounded curve", at index 100, is code 160. Codes 55 to 59 lie between the two tables
// and have no text.
const char* const check_faults_from_60[] = {
    "Bad pe_curve", "Bad SP-curve", "Bad chord length", "Bad dimension", "Bad order", "Bad count",
    "Bad split parameter", "Bad basic segment chord", "Anti-parallel chords", "Discontinuous segments",
    "Bad basic segment", "Bad super segment", "Bad segment", "Bad paracurve", "Bad b_curve",
    "Bad b_curve (full check)", "Degenerate b_curve", "Bad cpc", "Bad cpc (full check)",
    "Bad Bezier curve", "Bad Bezier curve (full check)", "Inconsistent reps", "Cusp in segment",
    "Cpc self-intersection", "Bad vertex count", "Bad vertex periodicity", "Bad knot multiplicity",
    "Bad knot count", "Bad knot sequence", "Bad knot periodicity", "Bad b-spline curve",
    "Bad cone angle", "Bad rolling ball", "Bad blend type", "Not same range", "Not same thumbweight",
    "Bad thumbweight", "Bad common surfaces", "Bad blend spine", "Undocumented error code",
    "Bad vertex blend type", "Match error (special case)", "Match error (general case)",
    "Bad vertex centre", "Bad surface order", "Bad type of attached surf", "Bad boundary number",
    "Surfaces not distinct", "Pvec not on surface", "Bad plane", "Bad cylinder", "Bad cone",
    "Bad sphere", "Bad torus", "Bad swept_surf", "Bad spun_surf", "Bad pipe", "Bad blended_edge",
    "Bad blended_vertex", "Bad blend_overlap", "Bad blend_bound", "Bad offset_surf", "Bad silh_surf",
    "Bad pe_surf", "Bad surface", "Bad svec", "Bad svec parameters", "Discontinuous patches",
    "Intersecting patches", "Self-intersecting patch", "Ridge", "Touching", "Bad patch",
    "Bad super-patch", "Bad basic patch", "Bad basic patch (full check)", "Bad split direction",
    "Bad parasurf", "Bad b_surface", "Bad b_surface (full check)", "Degenerate b_surface",
    "Bad shape for b_surface", "Bad cps", "Bad cps (full check)", "Bad Bezier surface",
    "Bad Bezier surf (full check)", "Bad degeneracy", "Side degeneracy", "Inner degeneracy",
    "Bad basic patch chord", "Bad basic patch twist", "Bad B-spline surface", "Bad transform flag",
    "Bad orthogonal matrix", "Bad identity matrix", "Bad zero vector", "Bad unit scale",
    "Bad determinant", "Bad transform", "Bad tolerant cvec", "Bad tolerant bounded curve",
};
// 160 - 60 + 1 gives 101 entries. A new code at the end needs this number and the bound in
// INIT_check_fault_text raised together.
static_assert(std::size(check_faults_from_60) == 101);

// Prints the text alone, without the number, so codes that have no text all look the same in the
// output.
char* print_check_fault(char* out, const char*, const UTL_arg& value)
{
    return UTL_sprintf(out, "%s", INIT_check_fault_text(static_cast<int>(value.integer)));
}

// Size of the argument for escapes that take a pointer, as an int like the other sizes handed to
// UTL_printf_add_escape. It is the size of the pointer and not of the record behind it.
constexpr int pointer_size = static_cast<int>(sizeof(void*));

}  // namespace

// Looks a fault code up in one of the two tables. The result is never null and points to constant
// text, so callers may keep it and must not free it.
const char* INIT_check_fault_text(int code)
{
    if (code >= 0 && code <= 54) return check_faults_to_54[code];
    if (code >= 60 && code <= 160) return check_faults_from_60[code - 60];
    return "???";
}

// Size and kind in each registration describe the argument that a print call passes, and must
// agree with what the printer reads: print_error_sf takes the record through value.pointer,
// print_error_code takes a 4-byte code from value.integer.
void INIT_register_error_printers()
{
    UTL_printf_add_escape("GM_error_sf", print_error_sf, static_cast<int>(sizeof(GM_ERROR_sf)),
                          UTL_kind_record);
    UTL_printf_add_escape("GM_error_code_t", print_error_code, 4, UTL_kind_integer);
}

// The axis records are registered whole, with their own sizes and the kind for records of doubles,
// unlike the error record above, which mixes text and integers. The printers still reach them
// through value.pointer.
void INIT_register_axis_printers()
{
    UTL_printf_add_escape("GM_axis1_sf", print_axis1, static_cast<int>(sizeof(GM_AXIS1_sf_t)),
                          UTL_kind_double_record);
    UTL_printf_add_escape("GM_axis2_sf", print_axis2, static_cast<int>(sizeof(GM_AXIS2_sf_t)),
                          UTL_kind_double_record);
}

// Matrices are passed as a pointer to their first element, so nothing in the registration tells
// the two escapes apart: "matrix" must be given doubles and "i_matrix" intervals.
void INIT_register_matrix_printers()
{
    UTL_printf_add_escape("matrix", print_matrix, pointer_size, UTL_kind_pointer);
    UTL_printf_add_escape("i_matrix", print_interval_matrix, pointer_size, UTL_kind_pointer);
}

// Registers the escapes for surface and curve points and for one side of a blend. It also calls
// INIT_register_bounded_curve_printers, so a start that uses this function need not call that one
// as well.
void INIT_register_point_printers()
{
    UTL_printf_add_escape("svec", print_svec, pointer_size, UTL_kind_pointer);
    UTL_printf_add_escape("cvec", print_cvec, pointer_size, UTL_kind_pointer);
    UTL_printf_add_escape("tol_cvec", print_tol_cvec, pointer_size, UTL_kind_pointer);
    INIT_register_bounded_curve_printers();
    UTL_printf_add_escape("under_data", print_under_data, pointer_size, UTL_kind_pointer);
}

// The escape takes a pointer to the list. Since print_list prints entries through the node, tag
// and other escapes, those have to be registered as well by the time a list is printed.
void INIT_register_list_printer()
{
    UTL_printf_add_escape("list", print_list, pointer_size, UTL_kind_pointer);
}

// The code is passed by value as a 4-byte integer, so print_ifail sees the number itself and has
// no null pointer to consider.
void INIT_register_ifail_printer()
{
    UTL_printf_add_escape("ki_ifail", print_ifail, 4, UTL_kind_integer);
}

void INIT_register_check_printer()
{
    UTL_printf_add_escape("GCH_err", print_check_fault, 4, UTL_kind_integer);
}

// Kept apart from INIT_register_point_printers, which calls it, so that the bounded curve escapes
// can also be registered without the other point escapes. Both escapes expect the address of the
// record.
void INIT_register_bounded_curve_printers()
{
    UTL_printf_add_escape("bounded_curve", print_bounded_curve, pointer_size, UTL_kind_pointer);
    UTL_printf_add_escape("tol_bounded_curve", print_tol_bounded_curve, pointer_size, UTL_kind_pointer);
}
