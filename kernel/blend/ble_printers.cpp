// BLE_PRINTERS: the debug printers of the blending module's enumerations
// (blend types, crossing and interval types, boundary-block and vertex-blend
// results, positions and error codes) and of its records (blend points and
// parameters, crossing points, intervals, boundaries, segments and halfedge
// records), registered by the module start while diagnostics are on. An enumeration
// prints "name (n)"; a value without a name prints "unknown enum (n)" or the
// printer's own text. A record printer with a header line prints the header
// alone for a null pointer; the others print nothing for one.
#include "kernel/blend/ble.h"

#include "kernel/base/utl_print_tables.h"

namespace {

// Turns blend values into text through named escapes of UTL_sprintf. A table of names per
// enumeration is made into a printer by one template, print_with_value, while a record type has a
// function of its own. A printer takes the output position and returns the new one, so calls are
// chained through `out`, and one that drops the result would lose its text. Format strings reach
// other printers by escape name, as `$BLE_cvec` does, which needs BLE_register_printers to have
// run first. The records are only read.
constexpr const char* error_code_names[] = {
    "BLE_err_internal", "BLE_err_tangent", "BLE_err_terminator", "BLE_err_rubber_ed", "BLE_err_rubber_fa",
    "BLE_err_2_ed", "BLE_err_too_many", "BLE_err_range", "BLE_err_thumb", "BLE_err_type", "BLE_err_angles_eq",
    "BLE_err_angles_90", "BLE_err_adjoin", "BLE_err_chamfer", "BLE_err_fbb_unblended", "BLE_err_fbb_illegal",
    "BLE_err_fbb_dg_bnd", "BLE_err_fbb_ovlp", "BLE_err_fbb_numerical", "BLE_err_fbb_reversed",
    "BLE_err_fbb_zero_len", "BLE_err_fbb_failure", "BLE_err_sbb_start_ovlp", "BLE_err_sbb_end_ovlp",
    "BLE_err_sbb_illegal_ovlp", "BLE_err_sbb_ovlp_loop", "BLE_err_sbb_x_edge", "BLE_err_sbb_numerical",
    "BLE_err_sbb_failure", "BLE_err_ebb_zero_len", "BLE_err_ebb_reversed", "BLE_err_ebb_x_edge",
    "BLE_err_ebb_x_fbb", "BLE_err_xbb_zero_len", "BLE_err_xbb_reversed", "BLE_err_xbb_overlap",
    "BLE_err_xbb_numerical", "BLE_err_ebb_failure", "BLE_err_fbb_cant_chamfer", "BLE_err_ext_psurf",
    "BLE_err_var_cvxty", "BLE_err_fbb_ovlp_loop", "BLE_err_surface_singularity", "BLE_err_illegal_blend",
    "BLE_err_bad_blend_other_ed", "BLE_err_fbb_inside_out"};
// The position in the table is the code itself, counted from 0: 11 prints "BLE_err_angles_90
// (11)". A name left out in the middle would shift all the later ones by one without any other
// sign, so the count is checked here.
static_assert(std::size(error_code_names) == 46);

// From 0, with BLE_unblended first; 6 is BLE_cliff_edge and 12, the last, BLE_setback. New names
// go in at the place their value gives them.
constexpr const char* type_names[] = {
    "BLE_unblended", "BLE_offset",     "BLE_approx_rb", "BLE_exact_rb", "BLE_chamfer",
    "BLE_var_rad",   "BLE_cliff_edge", "BLE_thl",       "BLE_double_chl", "BLE_curv_cts",
    "BLE_disc",      "BLE_isoparameter", "BLE_setback"};

// From 1; 9 has no name.
constexpr const char* x_type_names[] = {
    "BLE_enter_face", "BLE_leave_face",  "BLE_tan_out_face", "BLE_tan_in_face", "BLE_leave_ovlp",
    "BLE_enter_ovlp", "BLE_tan_in_ovlp", "BLE_tan_out_ovlp", nullptr,           "BLE_unclassified",
    "BLE_enter_coi",  "BLE_leave_coi"};

// From 1. In the first ten, a `pnt` name lies five after its `in` counterpart: BLE_in_face is 1
// and BLE_pnt_face 6, BLE_in_face_ext is 5 and BLE_pnt_face_ext 10.
constexpr const char* interval_type_names[] = {
    "BLE_in_face", "BLE_in_3s", "BLE_in_3d", "BLE_in_blend", "BLE_in_face_ext", "BLE_pnt_face", "BLE_pnt_3s",
    "BLE_pnt_3d", "BLE_pnt_blend", "BLE_pnt_face_ext", "BLE_in_4", "BLE_in_merged", "BLE_side_face_ext",
    "BLE_in_sheet_edge", "BLE_many_face_ext", "BLE_in_many", "BLE_in_overflow"};

// From 1, so a field left at zero is not taken for BLE_no_bound: it falls outside the table and
// prints as unknown.
constexpr const char* bound_type_names[] = {"BLE_no_bound", "BLE_degen_bound", "BLE_normal_bound"};
constexpr const char* face_type_names[] = {"BLE_bln_edge", "BLE_bln_vertex"};
constexpr const char* aff_names[] = {"BLE_aff_ok", "BLE_aff_no_blend", "BLE_aff_illegal_vx", "BLE_aff_illegal_bnd"};
constexpr const char* convexity_names[] = {"BLE_convex",     "BLE_concave",     "BLE_tangent",
                                           "BLE_cvx_rubber", "BLE_cvx_error",   "BLE_cvx_unknown",
                                           "BLE_cvx_variable"};

// From 1, as are the other result tables down to the create results: the `ok` name stands for 1
// and not for 0.
constexpr const char* fbb_names[] = {
    "BLE_fbb_ok", "BLE_fbb_unblended", "BLE_fbb_illegal", "BLE_fbb_dg_bndry", "BLE_fbb_illegal_ovlp",
    "BLE_fbb_numerical", "BLE_fbb_start_end", "BLE_fbb_zero_length", "BLE_fbb_failure", "BLE_fbb_cant_chamfer",
    "BLE_fbb_parm_failure", "BLE_fbb_ovlp_loop", "BLE_fbb_inside_out", "BLE_fbb_bad_ed_blend", "BLE_fbb_x_edge"};

constexpr const char* sbb_names[] = {
    "BLE_sbb_ok", "BLE_sbb_start_ovlp", "BLE_sbb_end_ovlp", "BLE_sbb_illegal_ovlp", "BLE_sbb_ovlp_loop",
    "BLE_sbb_x_edge", "BLE_sbb_numerical", "BLE_sbb_failure", "BLE_sbb_parm_failure", "BLE_sbb_inside_out",
    "BLE_sbb_bad_ed_blend"};

// The `xbb` results share this enumeration with the `ebb` ones and take the values 6 to 9 in the
// middle of it.
constexpr const char* ebb_names[] = {
    "BLE_ebb_ok", "BLE_ebb_zero_len", "BLE_ebb_reversed", "BLE_ebb_x_edge", "BLE_ebb_x_fbb",
    "BLE_xbb_zero_len", "BLE_xbb_reversed", "BLE_xbb_overlap", "BLE_xbb_numerical", "BLE_ebb_failure",
    "BLE_ebb_parm_failure", "BLE_ebb_bad_ed_blend"};

// The first twelve follow the order of `ebb_names`, value for value; 13 and 14 exist only here.
constexpr const char* febb_names[] = {
    "BLE_febb_ok", "BLE_febb_zero_len", "BLE_febb_reversed", "BLE_febb_x_edge", "BLE_febb_x_fbb",
    "BLE_fxbb_zero_len", "BLE_fxbb_reversed", "BLE_fxbb_overlap", "BLE_fxbb_numerical", "BLE_febb_failure",
    "BLE_febb_parm_failure", "BLE_febb_bad_ed_blend", "BLE_febb_too_complex", "BLE_febb_inside_out"};

constexpr const char* vxe_names[] = {"BLE_vxe_ok", "BLE_vxe_no_blend", "BLE_vxe_ed_rubber",
                                     "BLE_vxe_fa_rubber", "BLE_vxe_ic", "BLE_vxe_ip", "BLE_vxe_tme",
                                     "BLE_vxe_illegal_2", "BLE_vxe_failure"};

constexpr const char* fp_names[] = {"BLE_fp_ok",      "BLE_fp_no_blend", "BLE_fp_tangent", "BLE_fp_rubber",
                                    "BLE_fp_failure", "BLE_fp_variable", "BLE_fp_illegal"};

constexpr const char* create_names[] = {"BLE_vx_create_ok",      "BLE_vx_create_err",
                                        "BLE_vx_create_para",    "BLE_vx_create_overlap",
                                        "BLE_vx_create_intersect", "BLE_vx_create_invalid",
                                        "BLE_vx_create_wrong_surface"};

// From 0. BLE_unset (0) and BLE_he_unset (5) are two different values. BLE_unset is also the first
// name of `entry_names`, so the printed word alone does not tell which enumeration it came from.
constexpr const char* he_position_names[] = {"BLE_unset",   "BLE_inside",   "BLE_internal", "BLE_external",
                                             "BLE_outside", "BLE_he_unset", "BLE_limit",    "BLE_transition"};
constexpr const char* entry_names[] = {"BLE_unset", "BLE_enter", "BLE_leave", "BLE_touch", "BLE_term"};
constexpr const char* sp_dir_names[] = {"BLE_sp_dir_unset", "BLE_sp_dir_anomolous", "BLE_sp_dir_with",
                                        "BLE_sp_dir_against"};

// Named arrays and not literals in place, because a string literal cannot be a template argument
// and print_with_value takes its unknown text as one.
constexpr char unknown_enum[] = "unknown enum";
constexpr char unknown_face_type[] = "unknown face type";
constexpr char unknown_vertex_type[] = "unknown vertex type";

// An escape entry holds a plain function pointer with no room for a table, so the table, its first
// value and the unknown text are template arguments and each table gets its own function. `names`
// is a reference to the array, which keeps its length; as a plain pointer it would lose the bound
// that tells known values from unknown ones.
template <const auto& names, int first, const char* unknown = unknown_enum>
char* print_with_value(char* out, const char*, const UTL_arg& value)
{
    // `first` is the value of the table's first name. With 1 for the interval types, 11 picks the
    // name at index 10 and prints "BLE_in_4 (11)"; a wrong `first` would print a neighbour's name.
    return UTL_print_enum_with_value(out, {first, names}, value.integer, unknown);
}

// Needs a record that is not null; print_he_data calls it after its own check. A record without
// segments counts as not blended. Later segments are not looked at: BLE_insert_segment_pair gives
// a segment put beside another that neighbour's type.
const char* blended_text(const BLE_he_data* rec)
{
    // Blended by request: the first segment's type, whether or not a blend
    // surface has been made for it yet.
    return rec->first != nullptr && rec->first->type != BLE_unblended ? "is blended" : "is not blended";
}

// Writes no newline, since it is used inside other records' lines and the caller ends the line.
// For a null pointer only the caller's label is left, such as "cvec " in a crossing point.
char* print_cvec(char* out, const char*, const UTL_arg& value)
{
    const auto* c = static_cast<const BLE_cvec*>(value.pointer);
    if (c == nullptr) return out;
    return UTL_sprintf(out, "pvec $v, t $f, curve $=node", c->pvec, c->t, c->curve);
}

char* print_parameters(char* out, const char*, const UTL_arg& value)
{
    const auto* p = static_cast<const BLE_parameters*>(value.pointer);
    if (p == nullptr) return out;
    out = UTL_sprintf(out, "\ntype $BLE_type \nranges $f $f $f $f", p->type, p->ranges[0], p->ranges[1], p->ranges[2],
                      p->ranges[3]);
    out = UTL_sprintf(out, "\ntolerance $f, smooth $d, id $d\n", p->tolerance, p->smooth, p->id);
    // `draw` is reduced to whether it is set, while `rib` is printed as stored.
    return UTL_sprintf(out, "\ndraw $l, rib $l, ribspace $f\n", p->draw != 0, p->rib, p->ribspace);
}

// Both intervals are printed in full through their own printer, but `next` only as an address, so
// printing one crossing point does not run down its chain.
char* print_x_pnt(char* out, const char*, const UTL_arg& value)
{
    const auto* x = static_cast<const BLE_x_pnt*>(value.pointer);
    if (x == nullptr) return out;
    out = UTL_sprintf(out, "next $p, type $BLE_x_type\n", static_cast<const void*>(x->next), x->type);
    out = UTL_sprintf(out, "cvec $BLE_cvec\n", static_cast<const void*>(x->at));
    out = UTL_sprintf(out, "given $BLE_interval\n", static_cast<const void*>(x->given));
    out = UTL_sprintf(out, "other $BLE_interval\n", static_cast<const void*>(x->other));
    return UTL_sprintf(out, "halfedge $=node\n", x->he);
}

// The last line is left open for the caller to end, as print_boundary and print_x_pnt do. For a
// null pointer the header has already ended its line, so the caller's newline then adds an empty
// one.
char* print_interval(char* out, const char*, const UTL_arg& value)
{
    const auto* i = static_cast<const BLE_interval*>(value.pointer);
    out = UTL_sprintf(out, "BLE_interval $p\n", value.pointer);
    if (i == nullptr) return out;
    // Addresses only: expanding both links would send the print back and forth between two
    // neighbours without end.
    out = UTL_sprintf(out, "next $p, previous $p\n", static_cast<const void*>(i->next),
                      static_cast<const void*>(i->previous));
    out = UTL_sprintf(out, "type $BLE_interval_type\n", i->type);
    out = UTL_sprintf(out, "other $=node\n", i->other);
    // The two points are held inside the interval, so their addresses are passed; a segment holds
    // pointers to its points and passes those.
    out = UTL_sprintf(out, "start $BLE_cvec\n", &i->start);
    out = UTL_sprintf(out, "end $BLE_cvec\n", &i->end);
    out = UTL_sprintf(out, "tolerance $f\n", i->tolerance);
    out = i->imp != nullptr ? UTL_sprintf(out, "imp $IFA_i\n", static_cast<const void*>(i->imp))
                            : UTL_sprintf(out, "no IFA interval\n");
    out = UTL_sprintf(out, "imprint $=node\n", i->imprint);
    out = UTL_sprintf(out, "sheet   $=node\n", i->sheet);
    out = UTL_sprintf(out, "sheet_o $=node\n", i->sheet_o);
    return UTL_sprintf(out, "face    $=node", i->face);
}

// A chain that never ends is broken; its print stops after this many.
constexpr int interval_print_limit = 1000;

char* print_boundary(char* out, const char*, const UTL_arg& value)
{
    const auto* b = static_cast<const BLE_boundary*>(value.pointer);
    out = UTL_sprintf(out, "BLE_boundary $p\n", value.pointer);
    if (b == nullptr) return out;
    out = UTL_sprintf(out, "type $BLE_bound_type\n", b->type);
    // Printed before the walk, so that `last` can be compared with the address of the last
    // interval listed below.
    out = UTL_sprintf(out, "first $p, last $p\n", static_cast<const void*>(b->first),
                      static_cast<const void*>(b->last));
    int n = 0;
    // Follows `next` alone and pays no heed to `last`, so intervals linked beyond `last` show up
    // too, where BLE_intervals_of would stop. A ring of three intervals is printed as 1000 blocks:
    // 333 rounds and one more.
    for (const BLE_interval* i = b->first; i != nullptr && n < interval_print_limit; i = i->next, ++n)
        out = UTL_sprintf(out, "$BLE_interval\n", static_cast<const void*>(i));
    return out;
}

char* print_sheet_pos(char* out, const char*, const UTL_arg& value)
{
    const auto* p = static_cast<const BLE_sheet_pos*>(value.pointer);
    out = UTL_sprintf(out, "*** sheet pos $p ***\n", value.pointer);
    if (p == nullptr) return out;
    out = UTL_sprintf(out, "f_type $BLE_face_type\n", p->f_type);
    out = UTL_sprintf(out, "ring_topol $l\n", p->ring_topol ? 1 : 0);
    out = UTL_sprintf(out, "degen_face $l\n", p->degen_face ? 1 : 0);
    out = UTL_sprintf(out, "sbb $l\n", p->sbb ? 1 : 0);
    out = UTL_sprintf(out, "intvl $p\n", static_cast<const void*>(p->intvl));
    out = UTL_sprintf(out, "c_he $p\n", static_cast<const void*>(p->c_he));
    return UTL_sprintf(out, "next $p\n", static_cast<const void*>(p->next));
}

// Prints a single entry and follows no link. Each line begins with a newline instead of ending
// with one.
char* print_shell_list(char* out, const char*, const UTL_arg& value)
{
    const auto* e = static_cast<const BLE_shell_list*>(value.pointer);
    if (e == nullptr) return out;
    // The node escape is given a plain node pointer; the cast changes the type and leaves the
    // address as it is.
    out = UTL_sprintf(out, "\nshell $=node", reinterpret_cast<node*>(e->shell));
    return UTL_sprintf(out, "\nbody $=node", reinterpret_cast<node*>(e->body));
}

// A helper called directly by print_segment, not an escape, hence the label in place of the
// argument. BLE_create_segment gives a segment both ends, with a null halfedge, the null vector
// and tolerance 0, so a fresh segment does not take the null branch; a null end can come from
// copying a segment that had none.
char* print_seg_end(char* out, const BLE_seg_end* end, const char* label)
{
    if (end == nullptr) return UTL_sprintf(out, "null $s", label);
    return UTL_sprintf(out, "$s $v, he $=node ( tol $f )\n", label, end->pvec, end->he, end->tol);
}

char* print_segment(char* out, const char*, const UTL_arg& value)
{
    const auto* s = static_cast<const BLE_segment*>(value.pointer);
    out = UTL_sprintf(out, "BLE_segment $p\n", value.pointer);
    if (s == nullptr) return out;
    // `other` must stay an address like the chain links: a partner's `other` is this segment
    // again, and expanding it would never finish.
    out = UTL_sprintf(out, "next $p, previous $p, other $p\n", static_cast<const void*>(s->next),
                      static_cast<const void*>(s->previous), static_cast<const void*>(s->other));
    out = UTL_sprintf(out, "bcurve.start $BLE_cvec\n", static_cast<const void*>(s->bcurve.start));
    out = UTL_sprintf(out, "bcurve.end $BLE_cvec\n", static_cast<const void*>(s->bcurve.end));
    // `eph` should match the address in the header of the record that lists this segment. `vxt` is
    // printed as a bare number.
    out = UTL_sprintf(out, "eph $p, face_he $=node, vxt $d\n", static_cast<const void*>(s->eph), s->face_he, s->vxt);
    out = UTL_sprintf(out, "blend $=node, bound $=node\n", s->blend, s->bound);
    out = UTL_sprintf(out, "fbb $p, febb $p,", static_cast<const void*>(s->fbb), static_cast<const void*>(s->febb));
    // BLE_copy_segment clears `sbb` and `ebb`, so a copy shows null for these two even where its
    // source has them.
    out = UTL_sprintf(out, "sbb $p, ebb $p, xbb $p\n", static_cast<const void*>(s->sbb),
                      static_cast<const void*>(s->ebb), static_cast<const void*>(s->xbb));
    out = UTL_sprintf(out, "tolerance $f\n", s->tolerance);
    out = print_seg_end(out, s->start, "start");
    out = print_seg_end(out, s->end, "end");
    out = UTL_sprintf(out, "law $=node\n", s->law);
    return UTL_sprintf(out, "cliff $=node\n", s->cliff);
}

// A neighbour without a record is an ordinary case, as records link only to neighbours that have
// one. The halfedge is read through the record, so null needs its own branch.
char* print_neighbour(char* out, const char* label, const BLE_he_data* rec)
{
    if (rec == nullptr) return UTL_sprintf(out, "$s $p\n", label, static_cast<const void*>(nullptr));
    return UTL_sprintf(out, "$s $p ( $=node )\n", label, static_cast<const void*>(rec), rec->he);
}

// Segments listed by the halfedge record's printer.
constexpr int segment_print_limit = 20;

char* print_he_data(char* out, const char*, const UTL_arg& value)
{
    const auto* rec = static_cast<const BLE_he_data*>(value.pointer);
    out = UTL_sprintf(out, "BLE_he_data_p_t $p\n", value.pointer);
    if (rec == nullptr) return out;
    out = UTL_sprintf(out, "he $=node ( primary $l ), $s\n", rec->he, rec->primary, blended_text(rec));
    out = print_neighbour(out, "forward", rec->forward);
    out = print_neighbour(out, "backward", rec->backward);
    out = print_neighbour(out, "other", rec->other);
    out = UTL_sprintf(out, "first seg $p, ", static_cast<const void*>(rec->first));
    out = UTL_sprintf(out, "last seg $p\n", static_cast<const void*>(rec->last));
    out = UTL_sprintf(out, "intermediate segs:");
    int n = 0;
    // Lists addresses in chain order, to be looked up one by one with the segment printer. The
    // limit also ends the walk on a chain that loops: with 25 segments, 20 addresses are printed
    // and then the closing note.
    for (const BLE_segment* s = rec->first; s != nullptr && n < segment_print_limit; s = s->next, ++n)
        out = UTL_sprintf(out, "$p ", static_cast<const void*>(s));
    if (n == segment_print_limit) out = UTL_sprintf(out, "... too many segments");
    return UTL_sprintf(out, "\n");
}

// An escape entry states the size of its argument: 4 for an enumeration, and for a record the size
// of a pointer on the platform built for.
constexpr int pointer_size = static_cast<int>(sizeof(void*));

// The name is what follows `$` in a format string, and the kind decides whether the printer may
// read `value.integer` or `value.pointer`, so it must agree with the function beside it. The
// template's number is the enumeration's first value: 0 for the error codes, blend types, halfedge
// positions, entries and `sp_dir`, 1 for the other thirteen.
constexpr UTL_escape_entry printers[] = {
    {"BLE_error_code", &print_with_value<error_code_names, 0>, 4, UTL_kind_integer},
    {"BLE_type", &print_with_value<type_names, 0>, 4, UTL_kind_integer},
    {"BLE_x_type", &print_with_value<x_type_names, 1>, 4, UTL_kind_integer},
    {"BLE_interval_type", &print_with_value<interval_type_names, 1>, 4, UTL_kind_integer},
    {"BLE_bound_type", &print_with_value<bound_type_names, 1>, 4, UTL_kind_integer},
    {"BLE_face_type", &print_with_value<face_type_names, 1, unknown_face_type>, 4, UTL_kind_integer},
    {"BLE_aff_enum", &print_with_value<aff_names, 1>, 4, UTL_kind_integer},
    {"BLE_convexity_enum", &print_with_value<convexity_names, 1>, 4, UTL_kind_integer},
    {"BLE_fbb_enum", &print_with_value<fbb_names, 1>, 4, UTL_kind_integer},
    {"BLE_sbb_enum", &print_with_value<sbb_names, 1>, 4, UTL_kind_integer},
    {"BLE_ebb_enum", &print_with_value<ebb_names, 1>, 4, UTL_kind_integer},
    {"BLE_febb_enum", &print_with_value<febb_names, 1>, 4, UTL_kind_integer},
    {"BLE_vxe_enum", &print_with_value<vxe_names, 1>, 4, UTL_kind_integer},
    {"BLE_fp_enum", &print_with_value<fp_names, 1>, 4, UTL_kind_integer},
    {"BLE_create_enum", &print_with_value<create_names, 1, unknown_vertex_type>, 4, UTL_kind_integer},
    {"BLE_he_position", &print_with_value<he_position_names, 0>, 4, UTL_kind_integer},
    {"BLE_entry", &print_with_value<entry_names, 0>, 4, UTL_kind_integer},
    {"BLE_sp_dir", &print_with_value<sp_dir_names, 0>, 4, UTL_kind_integer},
    {"BLE_cvec", &print_cvec, pointer_size, UTL_kind_pointer},
    {"BLE_parameters", &print_parameters, pointer_size, UTL_kind_pointer},
    {"BLE_x_pnt", &print_x_pnt, pointer_size, UTL_kind_pointer},
    {"BLE_interval", &print_interval, pointer_size, UTL_kind_pointer},
    {"BLE_boundary", &print_boundary, pointer_size, UTL_kind_pointer},
    {"BLE_sheet_pos", &print_sheet_pos, pointer_size, UTL_kind_pointer},
    {"BLE_shell_list", &print_shell_list, pointer_size, UTL_kind_pointer},
    {"BLE_segment", &print_segment, pointer_size, UTL_kind_pointer},
};
// 18 enumerations and 8 records; the halfedge record's entry is in the array below and is not
// counted.
static_assert(std::size(printers) == 26);

// An array of its own, because one call adds a whole array and other printers have to be added
// between the segment's entry and this one.
constexpr UTL_escape_entry he_data_printer[] = {
    {"BLE_he_data", &print_he_data, pointer_size, UTL_kind_pointer},
};

}  // namespace

// The halfedge-type and point-pair printers come between the segment's and
// the halfedge record's.
void BLE_register_printers()
{
    UTL_printf_add_escapes(printers);
    BLE__register_he_pair_printers();
    UTL_printf_add_escapes(he_data_printer);
}
