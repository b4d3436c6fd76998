// FCT_RECORDS: blank faceter records and their debug print escapes.
//
// A blank net holds the defaults every stage starts from: no surface, kind
// unset, sense '+', periods and closed ranges null, no marks, threads still
// refinable. The `$fct_...` escapes print the records for diagnostics only;
// they are registered only while diagnostic output is on, and no logic
// depends on them. A record printer stops after its header for a null
// pointer and prints "***BAD POINTER***" for a stale one.

#include "kernel/facet/fct.h"

#include "kernel/base/null_values.h"
#include "kernel/base/utl.h"
#include "kernel/data/ds.h"

#include <cstring>

namespace {

// Indexed by the numeric su_type value, so the order of the strings is the contract. This table
// and su_type_idents have seven entries each and must stay in step: index 4 gives "Simple plane"
// here and "FCT_net_su_simple" there. A new surface type needs an entry at the same index in both,
// otherwise it prints as the fallback text or under another type's name.
constexpr const char* su_type_names[] = {"Unknown surface type", "Swept surface", "Spun surface",
                                         "General parametric cell net", "Simple plane", "Blend surface",
                                         "General parameteric tree"};
// Identifier spellings used by the full net dump, while FCT_su_type_name serves the readable names
// from the table above.
constexpr const char* su_type_idents[] = {"FCT_net_su_unset",  "FCT_net_su_swept",  "FCT_net_su_spun",
                                          "FCT_net_su_cells",  "FCT_net_su_simple", "FCT_net_su_blend",
                                          "FCT_net_su_tree"};
// Position in this table is the stored `where` value: 0 gives "inside facet" and 3 gives "outside
// facet".
constexpr const char* where_names[] = {"inside facet", "on edge", "at vertex", "outside facet"};
constexpr const char* colour_names[] = {"black", "red",       "amber",    "green",
                                        "purple", "moonlight", "twilight", "sunlight"};
// Read only by print_thread, with the thread's type as the index.
constexpr const char* thread_type_names[] = {"edge", "spike", "null"};
constexpr const char* const_parm_names[] = {"FCT_neither_parm", "FCT_first_parm", "FCT_second_parm"};

// The array is taken by reference so that N is deduced from the table itself, and adding a name
// widens the accepted range with no separate count to update. The caller picks the fallback text.
template <std::size_t N>
const char* name_of(const char* const (&names)[N], long long value, const char* bad)
{
    // Both ends are tested before indexing, because the value may come from a damaged record. With
    // the four where_names, 3 gives "outside facet", while 4 and -1 both give the fallback. The
    // cast of N keeps the comparison signed.
    return value >= 0 && value < static_cast<long long>(N) ? names[value] : bad;
}

// A pointer to a record of the net is worth reading only when the node store
// knows the block.
bool bad_pointer(char*& out, const void* p)
{
    // The 2 matches the second argument that FCT_new_net gives to DS_alloc, so change the two
    // together. When validation fails, the message is appended through the reference and `out`
    // moves on, which lets callers simply return `out`.
    if (DS_validate(p, 2)) return false;
    out = UTL_sprintf(out, "***BAD POINTER***\n");
    return true;
}

// Shared by each printer that shows an evaluation in full. It writes no header and reads `f` at
// once, so callers must have ruled out null. Like the printers, it returns the position after the
// text it wrote, and the next write has to start from there.
char* print_fvec_body(char* out, const fct_fvec* f)
{
    out = UTL_sprintf(out, "   pvec      : $v\n   u, v      : $f $f\n", f->pvec, f->u, f->v);
    out = UTL_sprintf(out, "   scales    : $f $f\n   Pu        : $v\n   Pv        : $v\n", f->u_scale, f->v_scale,
                      f->Pu, f->Pv);
    out = UTL_sprintf(out, "   singular  : $c\n   normal    : $v\n", f->singular, f->normal);
    // Second derivatives are optional and held by pointer, so a missing set prints as "null"
    // rather than being followed.
    if (f->derivs == nullptr) return UTL_sprintf(out, "   derivs    : null\n");
    return UTL_sprintf(out, "   derivs    : $v $v $v\n", f->derivs->Puu, f->derivs->Puv, f->derivs->Pvv);
}

// The '+' (parameters) and '*' (position) forms of an evaluation.
bool brief_fvec(char*& out, const char* flags, const fct_fvec* f)
{
    // Returns true when it has written the brief form, and the caller must then skip its full
    // dump. False means neither flag was present and `out` is untouched. If both flags are given,
    // '+' wins: "+*" prints "(u v)" and not the position.
    const bool parms = std::strchr(flags, '+') != nullptr;
    const bool position = std::strchr(flags, '*') != nullptr;
    if (!parms && !position) return false;
    // Null is handled only after a flag has been seen, so a null record prints "(null)" in brief
    // form, while without flags the caller still gets to print its own header.
    if (f == nullptr)
        out = UTL_sprintf(out, "(null)");
    else if (parms)
        out = UTL_sprintf(out, "($f $f)", f->u, f->v);
    else
        out = UTL_sprintf(out, "$v", f->pvec);
    return true;
}

// Adapts the public name lookup to the escape callback signature. The integer argument is narrowed
// to int first, and the range check happens inside the lookup.
char* print_su_type(char* out, const char*, const UTL_arg& value)
{
    return UTL_sprintf(out, "$s", FCT_su_type_name(static_cast<int>(value.integer)));
}

char* print_where(char* out, const char*, const UTL_arg& value)
{
    return UTL_sprintf(out, "$s", FCT_where_name(static_cast<int>(value.integer)));
}

char* print_colour(char* out, const char*, const UTL_arg& value)
{
    return UTL_sprintf(out, "$s", FCT_colour_name(static_cast<int>(value.integer)));
}

char* print_fvec(char* out, const char* flags, const UTL_arg& value)
{
    const auto* f = static_cast<const fct_fvec*>(value.pointer);
    // The brief form is tried before the header so that it yields inline text with no newline,
    // usable in the middle of a message.
    if (brief_fvec(out, flags, f)) return out;
    out = UTL_sprintf(out, "FCT fvec: $p\n", f);
    return f == nullptr ? out : print_fvec_body(out, f);
}

// Brief forms describe the line as "from owner at place to owner at place", with '+' choosing
// parameters and '*' positions; as in brief_fvec, '+' takes precedence. Without either flag it
// gives a multi-line dump of both ends.
char* print_line(char* out, const char* flags, const UTL_arg& value)
{
    const auto* l = static_cast<const fct_line*>(value.pointer);
    const bool parms = std::strchr(flags, '+') != nullptr;
    const bool position = std::strchr(flags, '*') != nullptr;
    if (parms || position) {
        if (l == nullptr) return UTL_sprintf(out, "(null)");
        if (parms)
            return UTL_sprintf(out, "from $p at ($f $f) to $p at ($f $f)", l->start_owner, l->start->u,
                               l->start->v, l->end_owner, l->end->u, l->end->v);
        return UTL_sprintf(out, "from $p at $v to $p at $v", l->start_owner, l->start->pvec, l->end_owner,
                           l->end->pvec);
    }
    out = UTL_sprintf(out, "FCT line: $p\n", l);
    if (l == nullptr) return out;
    out = UTL_sprintf(out, "   start owner : $p\n", l->start_owner);
    // In the full form either end may be missing. Its owner is still printed and only the
    // evaluation block is left out.
    if (l->start != nullptr) out = print_fvec_body(out, l->start);
    out = UTL_sprintf(out, "   end owner   : $p\n", l->end_owner);
    if (l->end != nullptr) out = print_fvec_body(out, l->end);
    return out;
}

char* print_x_locn(char* out, const char* flags, const UTL_arg& value)
{
    const auto* x = static_cast<const fct_x_locn*>(value.pointer);
    // The evaluation is embedded in the record, so a null `x` has to be turned into a null fvec
    // explicitly. Taking the member's address from a null record would not be a valid way to get
    // one.
    if (brief_fvec(out, flags, x != nullptr ? &x->fvec : nullptr)) return out;
    out = UTL_sprintf(out, "FCT intersection location: $p\n", x);
    if (x == nullptr) return out;
    out = print_fvec_body(out, &x->fvec);
    // The a and b sides each pair a `where` code with a `what` pointer. The pointer is printed as
    // an address and not followed.
    return UTL_sprintf(out, "   a where     : $s\n   a what      : $p\n   b where     : $s\n   b what      : $p\n",
                       FCT_where_name(x->a_where), x->a_what, FCT_where_name(x->b_where), x->b_what);
}

char* print_loop_data(char* out, const char*, const UTL_arg& value)
{
    const auto* d = static_cast<const fct_loop_data*>(value.pointer);
    out = UTL_sprintf(out, "FCT loop data: $p\n", d);
    if (d == nullptr) return out;
    out = UTL_sprintf(out, "   refine_threads : $l\n   scale          : $f\n", d->refine_threads, d->scale);
    // The record has no loop field printed here; its loop is found by asking the data store which
    // entity owns this ephemeral block. The net and thread printers find their face and edge in
    // the same way.
    return UTL_sprintf(out, "   loop           : $p\n", DS_owner_of_ephemeral(d));
}

// Linked records such as the surface and the facet are shown as addresses only, so a dump stays
// one record long and cannot run round the linked structure. To see a neighbour, print it with its
// own escape.
char* print_net(char* out, const char*, const UTL_arg& value)
{
    const auto* n = static_cast<const fct_net*>(value.pointer);
    out = UTL_sprintf(out, "FCT net: $p\n", n);
    // The order matters: the null test short-circuits the store check, and both come before the
    // first field is read. The header is already written by then, so even a rejected pointer shows
    // its address. The other printers that call bad_pointer follow the same sequence.
    if (n == nullptr || bad_pointer(out, n)) return out;
    out = UTL_sprintf(out, "   refined          : $l\n   surface          : $p\n   su_error         : $f\n",
                      n->refined, n->surface, n->su_error);
    out = UTL_sprintf(out, "   sense            : $c\n   u_period         : $f\n   v_period         : $f\n",
                      n->sense, n->u_period, n->v_period);
    out = UTL_sprintf(out, "   uu               : $i\n   vv               : $i\n", n->uu, n->vv);
    out = UTL_sprintf(out, "   closed_uu        : $i\n   closed_vv        : $i\n", n->closed_uu, n->closed_vv);
    // Prints the identifier form, with "unknown" for an out-of-range value, where FCT_su_type_name
    // would return "bad".
    out = UTL_sprintf(out, "   su_type          : $s\n   su_data          : $p\n   facet            : $p\n",
                      name_of(su_type_idents, n->su_type, "unknown"), n->su_data, n->facet);
    out = UTL_sprintf(out, "   net marks        : $p $p\n   facet marks      : $p $p\n", n->net_start_mark,
                      n->net_end_mark, n->facet_start_mark, n->facet_end_mark);
    out = UTL_sprintf(out, "   tri marks        : $p $p\n", n->tri_start_mark, n->tri_end_mark);
    out = UTL_sprintf(out, "   neighbours       : $d\n   total_neighbours : $d\n   temporary_knots  : $l\n",
                      n->neighbours, n->total_neighbours, n->temporary_knots);
    out = UTL_sprintf(out, "   rectangle_data   : $p\n   trim marks       : $p $p\n", n->rectangle_data,
                      n->trim_start_mark, n->trim_end_mark);
    out = UTL_sprintf(out, "   purple_facets    : $l\n   refine_threads   : $l\n", n->purple_facets,
                      n->refine_threads);
    out = UTL_sprintf(out, "   easy_face        : $l\n", n->easy_face);
    return UTL_sprintf(out, "\n       face   : $p\n", DS_owner_of_ephemeral(n));
}

char* print_facet(char* out, const char*, const UTL_arg& value)
{
    const auto* f = static_cast<const fct_facet*>(value.pointer);
    out = UTL_sprintf(out, "FCT facet: $p\n", f);
    if (f == nullptr || bad_pointer(out, f)) return out;
    out = UTL_sprintf(out, "   net           : $p\n   next          : $p\n   prev          : $p\n", f->net,
                      f->next, f->prev);
    out = UTL_sprintf(out, "   loop          : $p\n   colour        : $s\n   normal        : $v\n", f->loop,
                      FCT_colour_name(f->colour), f->normal);
    out = UTL_sprintf(out, "   centroid      : $v\n   p_box         : ($i,$i)\n", f->centroid, f->p_box[0],
                      f->p_box[1]);
    return UTL_sprintf(out, "   may_be_coarse : $l\n   imprinted     : $l\n   maximum_cosine: $f\n",
                       f->may_be_coarse, f->imprinted, f->maximum_cosine);
}

char* print_loop(char* out, const char*, const UTL_arg& value)
{
    const auto* l = static_cast<const fct_loop*>(value.pointer);
    out = UTL_sprintf(out, "FCT loop: $p\n", l);
    if (l == nullptr || bad_pointer(out, l)) return out;
    return UTL_sprintf(out, "   facet    : $p\n   next     : $p\n   prev     : $p\n   halfedge : $p\n", l->facet,
                       l->next, l->prev, l->halfedge);
}

char* print_halfedge(char* out, const char* flags, const UTL_arg& value)
{
    const auto* h = static_cast<const fct_halfedge*>(value.pointer);
    // The brief form of a halfedge is that of its vertex's evaluation. A halfedge with no vertex
    // prints "(null)", just as a null halfedge does.
    if (std::strchr(flags, '+') != nullptr || std::strchr(flags, '*') != nullptr) {
        if (h == nullptr || h->vertex == nullptr) return UTL_sprintf(out, "(null)");
        // The result can be ignored because the enclosing test has already found one of the two
        // flags, so brief_fvec is certain to write.
        brief_fvec(out, flags, &h->vertex->fvec);
        return out;
    }
    out = UTL_sprintf(out, "FCT halfedge: $p\n", h);
    if (h == nullptr || bad_pointer(out, h)) return out;
    out = UTL_sprintf(out, "   loop       : $p\n   backward   : $p\n   forward    : $p\n", h->loop, h->backward,
                      h->forward);
    out = UTL_sprintf(out, "   other      : $p\n   vertex     : $p\n   knot       : $p\n", h->other, h->vertex,
                      h->knot);
    return UTL_sprintf(out, "   fin_index  : $d\n   unproc_sil : $l\n", h->fin_index, h->unproc_sil);
}

char* print_vertex(char* out, const char* flags, const UTL_arg& value)
{
    const auto* v = static_cast<const fct_vertex*>(value.pointer);
    // As in print_x_locn, the embedded evaluation is passed as null when the vertex is null.
    if (brief_fvec(out, flags, v != nullptr ? &v->fvec : nullptr)) return out;
    out = UTL_sprintf(out, "FCT vertex: $p\n", v);
    if (v == nullptr || bad_pointer(out, v)) return out;
    out = print_fvec_body(out, &v->fvec);
    return UTL_sprintf(out, "   indices   : $p\n   imprinted : $l\n", v->indices, v->imprinted);
}

char* print_thread(char* out, const char*, const UTL_arg& value)
{
    const auto* t = static_cast<const fct_thread*>(value.pointer);
    out = UTL_sprintf(out, "FCT thread: $p\n", t);
    if (t == nullptr || bad_pointer(out, t)) return out;
    out = UTL_sprintf(out, "   first_knot : $p\n   last_knot  : $p\n   max_ctol   : $f\n", t->first_knot,
                      t->last_knot, t->max_ctol);
    out = UTL_sprintf(out, "   vx marks   : $p $p\n   n_knots    : $d\n   type       : $s\n", t->vx_start_mark,
                      t->vx_end_mark, t->n_knots, name_of(thread_type_names, t->type, "bad"));
    out = UTL_sprintf(out, "   forward_spike  : $p\n   backward_spike : $p\n   fin count  : $d\n",
                      t->forward_spike, t->backward_spike, t->fin_count);
    // The fins are part of the thread record, so they are printed in full, numbered from 0: a
    // fin_count of 2 gives fins 0 and 1, and a count of 0 gives none.
    for (int k = 0; k < t->fin_count; ++k) {
        const fct_fin& fin = t->fins[k];
        out = UTL_sprintf(out, "\n    Thread fin number $d:\n", k);
        out = UTL_sprintf(out, "    net         : $p\n    halfedge    : $p\n    p_box       : ($i,$i)\n", fin.net,
                          fin.halfedge, fin.p_box[0], fin.p_box[1]);
        out = UTL_sprintf(out, "    min scales  : $f $f\n    const parm  : $s\n    same_sense  : $l\n",
                          fin.min_u_scale, fin.min_v_scale, name_of(const_parm_names, fin.const_parm, "bad"),
                          fin.same_sense);
    }
    // Spike threads get no edge line; any other type value, including one that printed as "bad",
    // has its owner looked up and shown as the edge.
    if (t->type != FCT_thread_spike) out = UTL_sprintf(out, "      - edge      : $p\n", DS_owner_of_ephemeral(t));
    return out;
}

// Here the flags do not replace the whole dump, unlike in print_vertex. The header and knot fields
// are printed regardless, and '+' or '*' only shortens each evaluation in the loop below.
char* print_knot(char* out, const char* flags, const UTL_arg& value)
{
    const auto* k = static_cast<const fct_knot*>(value.pointer);
    out = UTL_sprintf(out, "FCT knot: $p\n", k);
    if (k == nullptr || bad_pointer(out, k)) return out;
    out = UTL_sprintf(out, "   thread      : $p\n   next        : $p\n   prev        : $p\n", k->thread, k->next,
                      k->prev);
    out = UTL_sprintf(out, "   t           : $f\n   ctol        : $f\n   point_index : $d\n   permanent   : $l\n",
                      k->t, k->ctol, k->point_index, k->permanent);
    // A knot does not carry its own evaluation count. It holds one entry in `evals` for each fin
    // of its thread, so the length comes from the thread, and a knot with no thread prints no
    // evaluations.
    const int n = k->thread != nullptr ? k->thread->fin_count : 0;
    for (int i = 0; i < n; ++i) {
        out = UTL_sprintf(out, "   fvec $d\n", i);
        // brief_fvec returns false without writing when no flag is set, and the full body is
        // printed in its place.
        if (!brief_fvec(out, flags, &k->evals[i].fvec)) out = print_fvec_body(out, &k->evals[i].fvec);
        out = UTL_sprintf(out, "   where       : $s\n   what        : $p\n", FCT_where_name(k->evals[i].where),
                          k->evals[i].what);
    }
    return out;
}

}  // namespace

// Returned by value, so each caller gets an independent copy with nothing to release; `derivs` is
// null and owns no storage.
fct_fvec FCT_null_fvec()
{
    // Value-initialising first means that a field not assigned below starts at zero instead of
    // being indeterminate.
    fct_fvec f{};
    f.pvec = null_vector;
    // Unset numbers use the NULL_DOUBLE marker instead of 0, since 0 can be a real parameter
    // value.
    f.u = f.v = NULL_DOUBLE;
    f.u_scale = f.v_scale = NULL_DOUBLE;
    f.Pu = f.Pv = null_vector;
    f.singular = 'X';
    f.normal = null_vector;
    f.derivs = nullptr;
    return f;
}

// The net lives in a block from the node store, not from `new`, so it must not be released with
// `delete`. The print code relies on this too: bad_pointer asks that store about the block before
// a net is read.
fct_net* FCT_new_net()
{
    auto* net = static_cast<fct_net*>(DS_alloc(sizeof(fct_net), 2, nullptr));
    net->sense = '+';
    // A null period has to be set explicitly, because NULL_DOUBLE is a marker value and not
    // something a plain zero would stand for.
    net->u_period = net->v_period = NULL_DOUBLE;
    net->closed_uu = net->closed_vv = null_interval;
    // Code that later attaches a surface must set the kind as well; until then a dump shows
    // FCT_net_su_unset.
    net->su_type = FCT_net_su_unset;
    net->refine_threads = true;
    return net;
}

// This lookup and the two below return string literals, which the caller must not free. They
// accept any int and give "bad" when it is out of range, so they never return null for these
// tables.
const char* FCT_su_type_name(int su_type) { return name_of(su_type_names, su_type, "bad"); }

const char* FCT_where_name(int where) { return name_of(where_names, where, "bad"); }

const char* FCT_colour_name(int colour) { return name_of(colour_names, colour, "bad"); }

// Ties each escape name to its printer. The kind given here must match the UTL_arg member the
// printer reads: `integer` for the first three, `pointer` for the rest. A mismatch would make the
// printer read the wrong member.
void FCT_register_print_escapes()
{
    // Taken from sizeof so that the registered argument size follows the platform: 8 on a 64-bit
    // build, 4 on a 32-bit one.
    constexpr int pointer_size = static_cast<int>(sizeof(void*));
    UTL_printf_add_escape("fct_su_type", print_su_type, 4, UTL_kind_integer);
    UTL_printf_add_escape("fct_where", print_where, 4, UTL_kind_integer);
    UTL_printf_add_escape("fct_colour", print_colour, 4, UTL_kind_integer);
    UTL_printf_add_escape("fct_fvec", print_fvec, pointer_size, UTL_kind_pointer);
    UTL_printf_add_escape("fct_line", print_line, pointer_size, UTL_kind_pointer);
    UTL_printf_add_escape("fct_x_locn", print_x_locn, pointer_size, UTL_kind_pointer);
    UTL_printf_add_escape("fct_loop_data", print_loop_data, pointer_size, UTL_kind_pointer);
    UTL_printf_add_escape("fct_net", print_net, pointer_size, UTL_kind_pointer);
    UTL_printf_add_escape("fct_facet", print_facet, pointer_size, UTL_kind_pointer);
    UTL_printf_add_escape("fct_loop", print_loop, pointer_size, UTL_kind_pointer);
    UTL_printf_add_escape("fct_halfedge", print_halfedge, pointer_size, UTL_kind_pointer);
    UTL_printf_add_escape("fct_vertex", print_vertex, pointer_size, UTL_kind_pointer);
    UTL_printf_add_escape("fct_thread", print_thread, pointer_size, UTL_kind_pointer);
    UTL_printf_add_escape("fct_knot", print_knot, pointer_size, UTL_kind_pointer);
}
