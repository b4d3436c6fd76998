// HID_PRINTERS: the debug printers of the hidden-line module's face and line
// classes and its crossing-point, line, face-occurrence and body-occurrence
// records, registered by the module start while diagnostics are on.
//
// A record printer prints its header line alone for a null pointer. Pointers
// to records print tagged with the record kind ("$(hid_line)p"), so that a
// reader can follow them to their own prints.
#include "kernel/facet/hid.h"

#include "kernel/base/utl_print_tables.h"

namespace {

// Turns hidden-line records and their class bytes into readable text for diagnostic prints.
// Registration hands one table of escapes to the print facility, which then reaches each printer
// through the escape's name in a format string. A printer takes the current output position,
// passes it through successive UTL_sprintf calls and returns the last one, so the order of the
// calls is the order of the text. Line prints use the class escapes registered here, so they
// depend on that registration. The name arrays are indexed by enum value, so their order must
// follow the enums in hid.h.
constexpr const char* face_class_names[] = {"HID__silhouette_face", "HID__front_face", "HID__back_face",
                                            "HID__edge_on_face",    "HID__rubber_face", "HID__unknown_face",
                                            "HID__unset_face"};
constexpr const char* line_class_names[] = {"HID__unknown_line", "HID__front_line", "HID__contour_left_line",
                                            "HID__contour_right_line", "HID__back_line"};
// Entry 0 stands for HID__block_no, 1 for HID__block_partial and 2 for HID__block_yes; the text is
// shortened, but the order still has to match.
constexpr const char* line_block_names[] = {"no", "partial", "yes"};
// Indexed by the HID_xpoint_ constants, which run from 0 to 3 without a gap.
constexpr const char* xpoint_kind_names[] = {"virtual", "line_end", "line_line_diff_occ", "line_line_same_occ"};

// Keeps only the low eight bits, since the class fields are single bytes: 0x102 gives 2, and -1
// gives 255, which lies past the end of all three class tables.
long long low_byte(const UTL_arg& value) { return static_cast<unsigned char>(value.integer); }

// The 0 beside the table is the value of its first name, so 1 prints HID__front_face, while 7 has
// no name and prints "bad".
char* print_face_class(char* out, const char*, const UTL_arg& value)
{
    return UTL_print_enum_or(out, {0, face_class_names}, low_byte(value), "bad");
}

char* print_line_class(char* out, const char*, const UTL_arg& value)
{
    return UTL_print_enum_or(out, {0, line_class_names}, low_byte(value), "bad");
}

// A byte above 2 prints a louder text than the other two class printers use, which makes a damaged
// block state stand out in a dump.
char* print_line_block(char* out, const char*, const UTL_arg& value)
{
    return UTL_print_enum_or(out, {0, line_block_names}, low_byte(value), "<corrupted enum>");
}

// Gives the various record pointers one common type, const void*, before they go to UTL_sprintf as
// arguments.
const void* as_pointer(const void* p) { return p; }

// Neighbours are printed as tagged addresses, not through $hid_xpoint: next and prev links point
// back at each other, so expanding them would never end.
char* print_xpoint(char* out, const char*, const UTL_arg& value)
{
    const auto* x = static_cast<const hid_xpoint*>(value.pointer);
    out = UTL_sprintf(out, "HID xpoint: $(hid_xpoint)p\n", x);
    // The header above prints only the pointer's value; every row below reads through it, so this
    // test must stay between them.
    if (x == nullptr) return out;
    out = UTL_sprintf(out, "   next_in_line : $(hid_xpoint)p\n", as_pointer(x->next_in_line));
    out = UTL_sprintf(out, "   prev_in_line : $(hid_xpoint)p\n", as_pointer(x->prev_in_line));
    out = UTL_sprintf(out, "   line         : $(hid_line)p\n", as_pointer(x->line));
    out = UTL_sprintf(out, "   before_vis   : $c\n", x->before_vis);
    out = UTL_sprintf(out, "   after_vis    : $c\n", x->after_vis);
    out = UTL_sprintf(out, "   cvec.pvec    : $v\n", x->crossing.pvec);
    out = UTL_sprintf(out, "   cvec.curve   : $p\n", as_pointer(x->crossing.curve));
    out = UTL_sprintf(out, "   next_at_point: $(hid_xpoint)p\n", as_pointer(x->next_at_point));
    // The kind is a full int and is looked up unreduced: 2 gives "line_line_diff_occ", while a
    // value without a name gives null, replaced below by "UNKNOWN".
    const char* kind = UTL_enum_name({0, xpoint_kind_names}, x->kind);
    out = UTL_sprintf(out, "   type         : $s\n", kind != nullptr ? kind : "UNKNOWN");
    out = UTL_sprintf(out, "   index        : $d\n", x->index);
    out = UTL_sprintf(out, "   blocked      : $l\n", x->blocked);
    return UTL_sprintf(out, "   output_from  : $l\n", x->output_from);
}

// A face occurrence with its face (0 when there is no occurrence).
char* print_face_occ_line(char* out, const char* label, const hid_face_occ* occ)
{
    // The label is itself the format string, so it must contain no $ escape of its own.
    out = UTL_sprintf(out, label);
    // The face is read only when there is an occurrence; otherwise both addresses print as null.
    return UTL_sprintf(out, "$(hid_face_occ)p     (face $p)\n", as_pointer(occ),
                       as_pointer(occ != nullptr ? occ->face : nullptr));
}

char* print_line(char* out, const char*, const UTL_arg& value)
{
    const auto* l = static_cast<const hid_line*>(value.pointer);
    out = UTL_sprintf(out, "HID line: $(hid_line)p\n", l);
    if (l == nullptr) return out;
    out = UTL_sprintf(out, "   image_box         : $b\n", l->image_box);
    out = print_face_occ_line(out, "   face_occ          : ", l->face_occ);
    out = print_face_occ_line(out, "   other_face_occ    : ", l->other_face_occ);
    out = UTL_sprintf(out, "   edge              : $p\n", as_pointer(l->edge));
    out = UTL_sprintf(out, "   first_xpoint      : $(hid_xpoint)p\n", as_pointer(l->first_xpoint));
    out = UTL_sprintf(out, "   last_xpoint       : $(hid_xpoint)p\n", as_pointer(l->last_xpoint));
    out = UTL_sprintf(out, "   type              : $c\n", l->type);
    // The edge links are shown only for a line of type 'E', so a print of another type has one row
    // fewer.
    if (l->type == 'E') {
        out = UTL_sprintf(out, "   next/prev on edge : $(hid_line)p  $(hid_line)p\n", as_pointer(l->next_on_edge),
                          as_pointer(l->prev_on_edge));
    }
    // These three rows go through the escapes registered below; the names after $ must match the
    // table's spelling.
    out = UTL_sprintf(out, "   class             : $hid_line_class\n", l->line_class);
    out = UTL_sprintf(out, "   face_class        : $hid_face_class\n", l->face_class);
    out = UTL_sprintf(out, "   other_face_class  : $hid_face_class\n", l->other_face_class);
    out = UTL_sprintf(out, "   smoothness        : $c\n", l->smoothness);
    out = UTL_sprintf(out, "   coi_sil           : $c\n", l->coi_sil);
    out = UTL_sprintf(out, "   other_coi_sil     : $c\n", l->other_coi_sil);
    // The cast makes the byte an int, so that $d receives a number and not a character type.
    out = UTL_sprintf(out, " topol_info          : $d\n", static_cast<int>(l->topol_info));
    // Blocking of a line has three states and needs the named escape, unlike the plain bool of a
    // crossing point.
    out = UTL_sprintf(out, " blocked             : $hid_line_block\n", l->blocked);
    out = UTL_sprintf(out, " obscured            : $l\n", l->obscured);
    out = UTL_sprintf(out, " in_grid             : $l\n", l->in_grid);
    return UTL_sprintf(out, " number              : $d\n", l->number);
}

// Shows the links and the head of the line list as addresses only, so the print stays the same
// length however many lines the face occurrence has.
char* print_face_occ(char* out, const char*, const UTL_arg& value)
{
    const auto* f = static_cast<const hid_face_occ*>(value.pointer);
    out = UTL_sprintf(out, "HID face occ: $(hid_face_occ)p\n", f);
    if (f == nullptr) return out;
    out = UTL_sprintf(out, "   next_of_all  : $(hid_face_occ)p\n", as_pointer(f->next_of_all));
    out = UTL_sprintf(out, "   prev_of_all  : $(hid_face_occ)p\n", as_pointer(f->prev_of_all));
    out = UTL_sprintf(out, "   image_box    : $b\n", f->image_box);
    out = UTL_sprintf(out, "   next_in_body : $(hid_face_occ)p\n", as_pointer(f->next_in_body));
    out = UTL_sprintf(out, "   body_occ     : $(hid_body_occ)p\n", as_pointer(f->body_occ));
    out = UTL_sprintf(out, "   lines        : $(hid_line)p\n", as_pointer(f->lines));
    out = UTL_sprintf(out, "   face         : $p\n", as_pointer(f->face));
    out = UTL_sprintf(out, "   obscured     : $l\n", f->obscured);
    return UTL_sprintf(out, "   pending_grid : $l\n", f->pending_grid);
}

// The view prints through "$view_defn", which belongs to whoever supplies
// the view record; until it is registered the print marks it unknown.
char* print_body_occ(char* out, const char*, const UTL_arg& value)
{
    // The table registers this printer with the pointer kind, which is why the pointer member of
    // the argument is the one read here.
    const auto* b = static_cast<const hid_body_occ*>(value.pointer);
    out = UTL_sprintf(out, "HID body occ: $(hid_body_occ)p\n", b);
    if (b == nullptr) return out;
    out = UTL_sprintf(out, "   next_of_all        : $(hid_body_occ)p\n", as_pointer(b->next_of_all));
    out = UTL_sprintf(out, "   body               : $p\n", as_pointer(b->body));
    out = UTL_sprintf(out, "   transform          : $p\n", as_pointer(b->transform));
    out = UTL_sprintf(out, "   occ_num            : $d\n", b->occ_num);
    out = UTL_sprintf(out, "   view               : $view_defn\n", b->view);
    out = UTL_sprintf(out, "   next_similar       : $(hid_body_occ)p\n", as_pointer(b->next_similar));
    out = UTL_sprintf(out, "   blocked_by_similar : $l\n", b->blocked_by_similar);
    out = UTL_sprintf(out, "   next_blocked       : $(hid_body_occ)p\n", as_pointer(b->next_blocked));
    return UTL_sprintf(out, "   face_occs          : $(hid_face_occ)p\n", as_pointer(b->face_occs));
}

// Argument size of the record escapes: they take the address of a record, not the record itself,
// so it is 8 where pointers have 64 bits.
constexpr int pointer = static_cast<int>(sizeof(void*));

// Each row gives the escape name, its printer, the argument's size in bytes and its kind. The kind
// must agree with the member the printer reads: integer for the class bytes, pointer for the
// records. A renamed escape must also be changed in every format string that uses it, such as
// those in print_line.
constexpr UTL_escape_entry printers[] = {
    {"hid_face_class", &print_face_class, 1, UTL_kind_integer},
    {"hid_line_class", &print_line_class, 1, UTL_kind_integer},
    {"hid_line_block", &print_line_block, 1, UTL_kind_integer},
    {"hid_xpoint", &print_xpoint, pointer, UTL_kind_pointer},
    {"hid_line", &print_line, pointer, UTL_kind_pointer},
    {"hid_face_occ", &print_face_occ, pointer, UTL_kind_pointer},
    {"hid_body_occ", &print_body_occ, pointer, UTL_kind_pointer},
};

}  // namespace

void HID_register_printers() { UTL_printf_add_escapes(printers); }
