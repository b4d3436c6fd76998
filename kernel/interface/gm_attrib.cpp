// GM_ATTRIB: interface functions over attribute definitions (finding one by
// name, its callbacks and their on-flags) and over attributes (making an
// empty one on an entity, its owner and definition, and reading and
// replacing the values of its fields).
//
// Definitions live in the session's chain from the session start; the
// system ones ("ZEL/RADA_COLOUR" and the rest) are never deleted. The field
// functions form one family: a field is named by its 0-based number, holds
// values of one type (its definition's field-type byte) and is replaced as a
// whole. Enquiries are light; setters, creation and callback changes heavy.
#include "kernel/interface/gmu.h"

#include "kernel/data/ass.h"
#include "kernel/model/ass.h"

#include <cstring>
#include <vector>

namespace {

// Public class tokens, passed to GMU_check_tag_arg together with the node type or class code that
// the tag has to match.
constexpr int GM_CLASS_entity = 1000;
constexpr int GM_CLASS_attrib = 1003;
constexpr int GM_CLASS_attdef = 6003;

// Field-type bytes of an ATTRIB_DEF.
constexpr int int_field = 1;
// Bytes 4, 5 and 6 get no constant of their own. They are tested together in vector_field, because
// fields of all three types are read and written as GM_VECTOR_t values.
constexpr int real_field = 2;
constexpr int char_field = 3;
constexpr int axis_field = 7;

int type_of(const node* n) { return DS_node_type(n); }

// Raises a mild error straight from a body and hands its code back, so a body can end with a
// single return. The check steps use GMU_defer_error instead, since they can only answer true or
// false.
GM_ERROR_code_t raise(GM_ERROR_code_t code, int argno, int argindex = -1)
{
    return GMU_raise_error_fn(code, GM_ERROR_mild, argno, argindex, 0);
}

// This check and the next one report their fault against argument 1, so they suit only functions
// whose first argument is the tag in question. GM_ATTRIB_create_empty takes its definition second
// and calls GMU_check_tag_arg itself.
bool check_attrib(int attrib) { return GMU_check_tag_arg(attrib, ATTRIBUTE_nt, GM_CLASS_attrib, 1, false, -1); }
bool check_attdef(int attdef) { return GMU_check_tag_arg(attdef, ATTRIB_DEF_nt, GM_CLASS_attdef, 1, false, -1); }

// Gives null both for a tag without a node and for a node of another type. The bodies call it
// again after the check step, because checking may be off, and have to test the result before they
// use the definition or the fields.
ATTRIBUTE_s* attribute_of(int attrib)
{
    node* n = DS_node_of_tag(attrib);
    // The null test comes first so that type_of is never given a null node, and the cast is
    // reached only once the node type is known to be ATTRIBUTE_nt.
    return n != nullptr && type_of(n) == ATTRIBUTE_nt ? reinterpret_cast<ATTRIBUTE_s*>(n) : nullptr;
}

bool vector_field(int type) { return type == 4 || type == 5 || type == 6; }

// What one member of the field family accepts, and the argument numbers
// its errors carry: 5013 (field number), 5014 from the argument checks,
// 5014 from the body's own test of the type (reached with checking off),
// and 22 from the body for an attribute tag without a node.
struct field_kind {
    // A plain function pointer, to which lambdas without captures convert, so the kinds below can
    // be constexpr.
    bool (*accepts)(int type);
    // Used by the enquiries in the check step and in the body alike. The setters do not read it:
    // set_field raises this error with argument number 0.
    int number_argno;
    // Taken when field_fault_of runs in the check step, that is with in_body false.
    int type_argno;
    // Taken when in_body is true. With vectors_kind, for example, a wrong type is reported on
    // argument 2 by the check step but with 0 by the body.
    int body_type_argno;
    // Read by ask_array only; ask_nth and set_field name argument 1 directly. Among the kinds
    // below, axes_kind alone replaces the default, with 0.
    int missing_argno = 1;
};

// The five whole-field kinds serve the enquiry and the setter of their value type, though a setter
// uses nothing but `accepts`. The numbers stand in the order of the members: field number, type,
// type in the body and, for axes, missing node.
constexpr field_kind ints_kind{[](int t) { return t == int_field; }, 2, 2, 2};
constexpr field_kind doubles_kind{[](int t) { return t == real_field; }, 0, 0, 0};
constexpr field_kind string_kind{[](int t) { return t == char_field; }, 0, 0, 0};
constexpr field_kind vectors_kind{vector_field, 2, 2, 0};
constexpr field_kind axes_kind{[](int t) { return t == axis_field; }, 2, 2, 2, 0};
// The single-value enquiries have kinds of their own because their argument numbers differ from
// the whole-field ones. A bad field number is reported on argument 2 by GM_ATTRIB_ask_ints, but
// with 0 by GM_ATTRIB_ask_nth_int.
constexpr field_kind nth_int_kind{[](int t) { return t == int_field; }, 0, 2, 2};
constexpr field_kind nth_double_kind{[](int t) { return t == real_field; }, 2, 2, 2};
constexpr field_kind nth_vector_kind{vector_field, 2, 2, 0};
constexpr field_kind nth_axis_kind{[](int t) { return t == axis_field; }, 2, 2, 2};

// The index of an enquiry that reads the whole field.
constexpr int no_index = -32764;

// A fault of a field enquiry: its code and argument number; code 0 when
// the field may be read.
struct field_fault {
    GM_ERROR_code_t code = 0;
    int argno = 0;
};

// The field checks of an enquiry: 5013 for a field number outside the
// definition, 5014 for a field of another type, and with an index 29 when
// the field holds no value at it. `in_body` gives a wrong type the body's
// argument number.
field_fault field_fault_of(const ATTRIBUTE_s* a, int field_no, const field_kind& kind, int index = no_index,
                           bool in_body = false)
{
    // The number has to be tested first, since the type and length lookups below rely on it naming
    // a field of the definition. With three fields, 0 to 2 pass and 3 is refused.
    if (field_no < 0 || field_no >= ASS_n_fields(a->definition)) return {GM_ERROR_bad_field_number, kind.number_argno};
    if (!kind.accepts(ASS_field_type(a, field_no))) {
        return {GM_ERROR_field_of_wrong_type, in_body ? kind.body_type_argno : kind.type_argno};
    }
    // Valid indices run from 0 to one below the length: a field of three values takes 0, 1 and 2,
    // and an empty field refuses even index 0. The 3 is the position of `index` among the
    // arguments of the single-value enquiries.
    if (index != no_index && (index < 0 || index >= ASS_field_length(a, field_no))) return {GM_ERROR_bad_index, 3};
    return {};
}

// The argument checks of an enquiry (checking on): the attribute, then its
// field; false after deferring the fault.
bool check_enquiry(int attrib, int field_no, const field_kind& kind, int index = no_index)
{
    // The tag has to pass before its node is looked up, so a call with both a bad tag and a bad
    // field number reports the tag.
    if (!check_attrib(attrib)) return false;
    const ATTRIBUTE_s* a = attribute_of(attrib);
    if (a == nullptr) return true;  // the body reports the missing node
    const field_fault fault = field_fault_of(a, field_no, kind, index);
    if (fault.code == 0) return true;
    // Deferred rather than raised, because this runs in the check step, whose answer is a bool and
    // cannot carry the code.
    GMU_defer_error(fault.code, GM_ERROR_mild, fault.argno, -1, 0);
    return false;
}

// Each interface function hands GMU_call a descriptor and a table of argument names. The names
// stand in the order of the function's parameters, so a change of signature has to be repeated
// here.
GMU_fn_descriptor find_descriptor;
GMU_arg_name find_args[] = {"name", "attdef"};
GMU_fn_descriptor register_callbacks_descriptor;
GMU_arg_name register_callbacks_args[] = {"attdef", "callbacks"};
GMU_fn_descriptor ask_callbacks_descriptor;
GMU_arg_name ask_callbacks_args[] = {"attdef", "callbacks"};
GMU_fn_descriptor set_flags_descriptor;
GMU_arg_name set_flags_args[] = {"attdef", "flags"};
GMU_fn_descriptor ask_flags_descriptor;
GMU_arg_name ask_flags_args[] = {"attdef", "flags"};
GMU_fn_descriptor create_empty_descriptor;
GMU_arg_name create_empty_args[] = {"entity", "attdef", "attrib"};
GMU_fn_descriptor ask_owner_descriptor;
GMU_arg_name ask_owner_args[] = {"attrib", "owner"};
GMU_fn_descriptor ask_attdef_descriptor;
GMU_arg_name ask_attdef_args[] = {"attrib", "attdef"};
// The whole-field enquiries share one implementation, so their descriptors and names are picked by
// `which`: 0 ints, 1 doubles, 2 string, 3 vectors, 4 axes. The string row is padded with an empty
// name because the table is four wide; its enquiry passes an argument count of 3.
GMU_fn_descriptor ask_array_descriptor[5];
GMU_arg_name ask_array_args[5][4] = {{"attrib", "field_no", "n_ints", "ints"},
                                     {"attrib", "field_no", "n_doubles", "doubles"},
                                     {"attrib", "field_no", "string", ""},
                                     {"attrib", "field_no", "n_vectors", "vectors"},
                                     {"attrib", "field_no", "n_axes", "axes"}};
// Here `which` runs 0 int, 1 double, 2 vector, 3 axis. There is no string member, so from 2
// upwards the numbers differ from those of the whole-field tables.
GMU_fn_descriptor ask_nth_descriptor[4];
GMU_arg_name ask_nth_args[4][4] = {{"attrib", "field_no", "index", "value"},
                                   {"attrib", "field_no", "index", "value"},
                                   {"attrib", "field_no", "index", "value"},
                                   {"attrib", "field_no", "index", "value"}};
// Numbered like the whole-field enquiries, so row 2 is the string in both families.
GMU_fn_descriptor set_descriptor[5];
GMU_arg_name set_args[5][4] = {
    {"attrib", "field_no", "n_ints", "$GMU_int_array(ints, n_ints)"},
    {"attrib", "field_no", "n_doubles", "$GMU_double_array (doubles,n_doubles)"},
    {"attrib", "field_no", "string", ""},
    {"attrib", "field_no", "n_vectors", "$GMU_VECTOR_array (vectors,n_vectors)"},
    {"attrib", "field_no", "n_axes", "$GMU_AXIS1_sf_array (axes,n_axes)"}};

// A field enquiry that hands back a copy of all values: `count` values of
// `value_bytes` each, in interface-owned memory tracked by the call.
GM_ERROR_code_t ask_array(int which, const char* name, int argument_count, const field_kind& kind,
                          int attrib, int field_no, int* count, void** values, int value_bytes,
                          int extra_bytes)
{
    // GMU_call is given four steps: journalling the arguments, checking them, the body, and
    // journalling the results. The check step can be switched off, so the body may not lean on it
    // and repeats the tests it needs before it touches the field.
    return GMU_call(
        ask_array_descriptor[which], name, argument_count, ask_array_args[which], false,
        GMU_steps{[&] {
                      GMU_journal_tag(attrib);
                      GMU_journal_int(field_no);
                  },
                  [&] { return check_enquiry(attrib, field_no, kind); },
                  [&]() -> GM_ERROR_code_t {
                      // Cleared before the first test, so a refused attribute or field leaves a
                      // zero count and a null array. Either pointer may be null, and that result
                      // is then left out.
                      if (count != nullptr) *count = 0;
                      if (values != nullptr) *values = nullptr;
                      const ATTRIBUTE_s* a = attribute_of(attrib);
                      if (a == nullptr) return raise(GM_ERROR_not_an_entity, kind.missing_argno);
                      // Read only what the field holds, with checking off too.
                      if (const field_fault f = field_fault_of(a, field_no, kind, no_index, true); f.code != 0) {
                          return raise(f.code, f.argno);
                      }
                      int n = 0;
                      // A null buffer asks for the count alone. That count sizes the copy which
                      // the second ASS_read_field fills.
                      ASS_read_field(&n, a, field_no, nullptr);
                      if (count != nullptr) *count = n;
                      // An empty field is a success with a null array, so callers have to allow
                      // for null even when the code is 0. For GM_ATTRIB_ask_string this means that
                      // an empty string comes back as a null pointer, not as a lone terminator.
                      if (n <= 0 || values == nullptr) return 0;
                      // The extra bytes are added once, not per value: a string of five characters
                      // takes 5 * 1 + 1 = 6 bytes, and three ints of 4 bytes take 3 * 4 + 0 = 12.
                      void* copy = GMU_memory_alloc(n * value_bytes + extra_bytes, true);
                      if (copy == nullptr) return GMU_raise_deferred_error();
                      ASS_read_field(&n, a, field_no, copy);
                      // Clears the spare bytes behind the last value. For a string of five
                      // characters that is byte 5, which makes the copy a terminated C string.
                      if (extra_bytes > 0) std::memset(static_cast<char*>(copy) + n * value_bytes, 0, extra_bytes);
                      *values = copy;
                      return 0;
                  },
                  [&] {
                      if (count != nullptr) GMU_journal_int(*count);
                  }});
}

// A field enquiry of one value at `index` (axes counted once per axis),
// copied into `value`.
GM_ERROR_code_t ask_nth(int which, const char* name, const field_kind& kind, int attrib, int field_no,
                        int index, void* value, int value_bytes)
{
    // The value is moved as raw bytes, so `value_bytes` has to be both the size of one value as
    // ASS_read_field writes it and the size of the caller's object. The wrappers keep to this by
    // passing the size of the type their pointer names.
    return GMU_call(
        ask_nth_descriptor[which], name, 4, ask_nth_args[which], false,
        GMU_steps{[&] {
                      GMU_journal_tag(attrib);
                      GMU_journal_int(field_no);
                      GMU_journal_int(index);
                  },
                  [&] { return check_enquiry(attrib, field_no, kind, index); },
                  [&]() -> GM_ERROR_code_t {
                      const ATTRIBUTE_s* a = attribute_of(attrib);
                      if (a == nullptr) return raise(GM_ERROR_not_an_entity, 1);
                      // Reads outside the field are refused with checking
                      // off too, rather than read past the value node.
                      if (const field_fault f = field_fault_of(a, field_no, kind, index, true); f.code != 0) {
                          return raise(f.code, f.argno);
                      }
                      // The field is read whole into a scratch buffer and the wanted value copied
                      // out of it; for doubles of 8 bytes, index 2 starts at byte 16. The cost
                      // therefore grows with the field, and a caller that wants many of its values
                      // does better with the whole-field enquiry.
                      int n = 0;
                      ASS_read_field(&n, a, field_no, nullptr);
                      std::vector<unsigned char> all(static_cast<std::size_t>(n) * value_bytes);
                      ASS_read_field(&n, a, field_no, all.data());
                      std::memcpy(value, all.data() + static_cast<std::size_t>(index) * value_bytes, value_bytes);
                      return 0;
                  },
                  [] {}});
}

// A field setter: the field's values replaced by `count` values.
template <class CheckArray>
GM_ERROR_code_t set_field(int which, const char* name, const field_kind& kind, int attrib, int field_no,
                          int count, const void* values, CheckArray check_array)
{
    // The check step covers the tag and then, only if that passes, the caller's array through
    // `check_array`. The field number and type are tested in the body alone, so those two faults
    // are found in the same place with checking on or off.
    return GMU_call(
        set_descriptor[which], name, 4, set_args[which], true,
        GMU_steps{[&] {
                      GMU_journal_tag(attrib);
                      GMU_journal_int(field_no);
                      GMU_journal_int(count);
                  },
                  [&] { return check_attrib(attrib) && check_array(); },
                  [&]() -> GM_ERROR_code_t {
                      ATTRIBUTE_s* a = attribute_of(attrib);
                      // A tag without a node and a tag of another node type both arrive here as
                      // null, and a setter raises the wrong-entity code for either. The enquiries
                      // raise GM_ERROR_not_an_entity in the same place.
                      if (a == nullptr) return raise(GM_ERROR_wrong_entity, 1);
                      if (field_no < 0 || field_no >= ASS_n_fields(a->definition)) {
                          return raise(GM_ERROR_bad_field_number, 0);
                      }
                      if (!kind.accepts(ASS_field_type(a, field_no))) return raise(GM_ERROR_field_of_wrong_type, 0);
                      // The old values are not merged with the new ones: a field of five ints set
                      // with two holds two afterwards. A count below zero is passed on as 0, the
                      // same as an empty array.
                      ASS_set_field(a, field_no, count > 0 ? count : 0, values);
                      return 0;
                  },
                  [] {}});
}

// The definition of an ATTRIB_DEF tag for the callback functions: 22 for no
// node, 10 for another node type (argument 1); null after raising.
ATTRIB_DEF_s* definition_or_raise(int attdef, GM_ERROR_code_t* raised)
{
    // The node is looked up here rather than through a helper like attribute_of, because the two
    // faults need different codes and a null alone could not tell them apart. On success `raised`
    // is left untouched, which is why the callers start it at 0.
    node* n = DS_node_of_tag(attdef);
    if (n == nullptr) {
        *raised = raise(GM_ERROR_not_an_entity, 1);
        return nullptr;
    }
    if (type_of(n) != ATTRIB_DEF_nt) {
        *raised = raise(GM_ERROR_wrong_entity, 1);
        return nullptr;
    }
    return reinterpret_cast<ATTRIB_DEF_s*>(n);
}

} // namespace

// An unknown, empty or null name is no error: the call succeeds with tag 0, so a caller has to
// look at the tag and not only at the code. `attdef` itself is written without a test and must not
// be null.
GM_ERROR_code_t GM_ATTDEF_find(const char* name, int* attdef)
{
    return GMU_call(find_descriptor, "GM_ATTDEF_find", 2, find_args, false,
                    GMU_steps{[&] { GMU_journal_string(name); }, [] { return true; },
                              [&]() -> GM_ERROR_code_t {
                                  // A null name names no definition.
                                  const int length = name != nullptr ? static_cast<int>(std::strlen(name)) : 0;
                                  // The length goes along without the terminator. A length of 0
                                  // skips the search, so the lookup is never handed a null name.
                                  ATTRIB_DEF_s* found = length > 0 ? ASS_find_attdef_by_name(name, length) : nullptr;
                                  *attdef = found != nullptr ? DS_tag_of_node(found) : 0;
                                  return 0;
                              },
                              [&] { GMU_journal_tag(*attdef); }});
}

// Hands over all six callbacks at once. To change one, a caller reads the set with
// GM_ATTDEF_ask_callbacks, alters that member and registers the whole structure again. The
// on-flags are not touched here; they have their own setter.
GM_ERROR_code_t GM_ATTDEF_register_callbacks(int attdef, GM_ATTDEF_callbacks_sf callbacks)
{
    return GMU_call(register_callbacks_descriptor, "GM_ATTDEF_register_callbacks", 2, register_callbacks_args,
                    true,
                    GMU_steps{[&] { GMU_journal_tag(attdef); }, [&] { return check_attdef(attdef); },
                              [&]() -> GM_ERROR_code_t {
                                  GM_ERROR_code_t raised = 0;
                                  ATTRIB_DEF_s* d = definition_or_raise(attdef, &raised);
                                  if (d == nullptr) return raised;
                                  // The order split, merge, delete, copy, transmit, receive is
                                  // shared with GM_ATTDEF_ask_callbacks and with both flag
                                  // functions, so a change has to be made in all four. The casts
                                  // only store the pointers under a common type; a callback has to
                                  // be cast back to its own type before it is called.
                                  const DS_routine functions[6] = {
                                      reinterpret_cast<DS_routine>(callbacks.split_fn),
                                      reinterpret_cast<DS_routine>(callbacks.merge_fn),
                                      reinterpret_cast<DS_routine>(callbacks.delete_fn),
                                      reinterpret_cast<DS_routine>(callbacks.copy_fn),
                                      reinterpret_cast<DS_routine>(callbacks.transmit_fn),
                                      reinterpret_cast<DS_routine>(callbacks.receive_fn)};
                                  ASS_set_callbacks(d, functions);
                                  return 0;
                              },
                              [] {}});
}

GM_ERROR_code_t GM_ATTDEF_ask_callbacks(int attdef, GM_ATTDEF_callbacks_sf* callbacks)
{
    return GMU_call(ask_callbacks_descriptor, "GM_ATTDEF_ask_callbacks", 2, ask_callbacks_args, false,
                    GMU_steps{[&] { GMU_journal_tag(attdef); }, [&] { return check_attdef(attdef); },
                              [&]() -> GM_ERROR_code_t {
                                  GM_ERROR_code_t raised = 0;
                                  ATTRIB_DEF_s* d = definition_or_raise(attdef, &raised);
                                  if (d == nullptr) return raised;
                                  DS_routine functions[6] = {};
                                  ASS_ask_callbacks(d, functions);
                                  // The positions mirror the array built in
                                  // GM_ATTDEF_register_callbacks. Exchanging two of them would
                                  // hand the caller, say, the merge function as the split
                                  // function.
                                  callbacks->split_fn = reinterpret_cast<GM_ATTDEF_callback_t>(functions[0]);
                                  callbacks->merge_fn = reinterpret_cast<GM_ATTDEF_callback_t>(functions[1]);
                                  callbacks->delete_fn = reinterpret_cast<GM_ATTDEF_callback_t>(functions[2]);
                                  callbacks->copy_fn = reinterpret_cast<GM_ATTDEF_callback_t>(functions[3]);
                                  callbacks->transmit_fn = reinterpret_cast<GM_ATTDEF_callback_t>(functions[4]);
                                  callbacks->receive_fn = reinterpret_cast<GM_ATTDEF_callback_t>(functions[5]);
                                  return 0;
                              },
                              [] {}});
}

GM_ERROR_code_t GM_ATTDEF_set_callback_flags(int attdef, GM_ATTDEF_callback_flags_sf flags)
{
    return GMU_call(set_flags_descriptor, "GM_ATTDEF_set_callback_flags", 2, set_flags_args, true,
                    GMU_steps{[&] { GMU_journal_tag(attdef); }, [&] { return check_attdef(attdef); },
                              [&]() -> GM_ERROR_code_t {
                                  GM_ERROR_code_t raised = 0;
                                  ATTRIB_DEF_s* d = definition_or_raise(attdef, &raised);
                                  if (d == nullptr) return raised;
                                  // Only the value 1 turns a callback on; 0 and any other value,
                                  // such as 2, turn it off. All six flags are written, so a caller
                                  // changing one has to pass the present state of the other five.
                                  const bool on[6] = {flags.split_on == 1, flags.merge_on == 1, flags.delete_on == 1,
                                                      flags.copy_on == 1, flags.transmit_on == 1, flags.receive_on == 1};
                                  ASS_set_callback_flags(d, on);
                                  return 0;
                              },
                              [] {}});
}

GM_ERROR_code_t GM_ATTDEF_ask_callback_flags(int attdef, GM_ATTDEF_callback_flags_sf* flags)
{
    return GMU_call(ask_flags_descriptor, "GM_ATTDEF_ask_callback_flags", 2, ask_flags_args, false,
                    GMU_steps{[&] { GMU_journal_tag(attdef); }, [&] { return check_attdef(attdef); },
                              [&]() -> GM_ERROR_code_t {
                                  GM_ERROR_code_t raised = 0;
                                  ATTRIB_DEF_s* d = definition_or_raise(attdef, &raised);
                                  if (d == nullptr) return raised;
                                  bool on[6] = {};
                                  ASS_ask_callback_flags(d, on);
                                  // Each bool becomes 0 or 1, the values the setter tests for, so
                                  // a structure read here can be altered in one member and passed
                                  // back to GM_ATTDEF_set_callback_flags.
                                  flags->split_on = on[0];
                                  flags->merge_on = on[1];
                                  flags->delete_on = on[2];
                                  flags->copy_on = on[3];
                                  flags->transmit_on = on[4];
                                  flags->receive_on = on[5];
                                  return 0;
                              },
                              [] {}});
}

// The attribute is made first and attached second, because it is the attach call that decides
// whether the entity may carry it. No field values are given here; the GM_ATTRIB_set functions
// fill them in afterwards.
GM_ERROR_code_t GM_ATTRIB_create_empty(int entity, int attdef, int* attrib)
{
    return GMU_call(
        create_empty_descriptor, "GM_ATTRIB_create_empty", 3, create_empty_args, true,
        GMU_steps{[&] {
                      GMU_journal_tag(entity);
                      GMU_journal_tag(attdef);
                  },
                  [&] {
                      // The definition is looked at only once the entity has passed, so a call
                      // with two bad tags reports argument 1.
                      return GMU_check_tag_arg(entity, ENTITY_cl, GM_CLASS_entity, 1, false, -1) &&
                             GMU_check_tag_arg(attdef, ATTRIB_DEF_nt, GM_CLASS_attdef, 2, false, -1);
                  },
                  [&]() -> GM_ERROR_code_t {
                      // Only the existence of the owner is tested in the body. Whether its type
                      // may carry this attribute is left to ASS_attach_attrib, whose refusal is
                      // turned into an error below.
                      node* owner = DS_node_of_tag(entity);
                      if (owner == nullptr) return raise(GM_ERROR_not_an_entity, 1);
                      node* d = DS_node_of_tag(attdef);
                      if (d == nullptr) return raise(GM_ERROR_not_an_entity, 2);
                      if (type_of(d) != ATTRIB_DEF_nt) return raise(GM_ERROR_wrong_entity, 1);
                      ATTRIBUTE_s* a = ASS_make_attrib(reinterpret_cast<ATTRIB_DEF_s*>(d));
                      // A result of 1 means attached, and 3 is reported as an attribute that
                      // already exists. Other results are reported as a wrong entity.
                      const int attached = ASS_attach_attrib(owner, a);
                      if (attached == 1) {
                          *attrib = DS_tag_of_node(a);
                          return 0;
                      }
                      // After a refused attach the new attribute has no owner and its tag has not
                      // been given out, so nothing else could delete it later.
                      ASS_delete_attrib(a);
                      return raise(attached == 3 ? GM_ERROR_existing_attrib : GM_ERROR_wrong_entity, 1);
                  },
                  [&] { GMU_journal_tag(*attrib); }});
}

// An attribute without an owner is a success with tag 0, not an error, so callers have to test the
// tag before using it.
GM_ERROR_code_t GM_ATTRIB_ask_owner(int attrib, int* owner)
{
    return GMU_call(ask_owner_descriptor, "GM_ATTRIB_ask_owner", 2, ask_owner_args, false,
                    GMU_steps{[&] { GMU_journal_tag(attrib); }, [&] { return check_attrib(attrib); },
                              [&]() -> GM_ERROR_code_t {
                                  const ATTRIBUTE_s* a = attribute_of(attrib);
                                  if (a == nullptr) return raise(GM_ERROR_not_an_entity, 1);
                                  *owner = a->owner != nullptr ? DS_tag_of_node(a->owner) : 0;
                                  return 0;
                              },
                              [&] { GMU_journal_tag(*owner); }});
}

// The definition is used without a null test: this code relies on an attribute having one, as the
// field checks do when they count its fields.
GM_ERROR_code_t GM_ATTRIB_ask_attdef(int attrib, int* attdef)
{
    return GMU_call(ask_attdef_descriptor, "GM_ATTRIB_ask_attdef", 2, ask_attdef_args, false,
                    GMU_steps{[&] { GMU_journal_tag(attrib); }, [&] { return check_attrib(attrib); },
                              [&]() -> GM_ERROR_code_t {
                                  const ATTRIBUTE_s* a = attribute_of(attrib);
                                  if (a == nullptr) return raise(GM_ERROR_not_an_entity, 0);
                                  *attdef = DS_tag_of_node(a->definition);
                                  return 0;
                              },
                              [&] { GMU_journal_tag(*attdef); }});
}

// This wrapper and the four after it choose the table row, the field kind and the value size. The
// three have to agree with each other and with the type of the output pointer, which the cast to
// void** hides from the compiler.
GM_ERROR_code_t GM_ATTRIB_ask_ints(int attrib, int field_no, int* n_ints, int** ints)
{
    return ask_array(0, "GM_ATTRIB_ask_ints", 4, ints_kind, attrib, field_no, n_ints,
                     reinterpret_cast<void**>(ints), sizeof(int), 0);
}

GM_ERROR_code_t GM_ATTRIB_ask_doubles(int attrib, int field_no, int* n_doubles, double** doubles)
{
    return ask_array(1, "GM_ATTRIB_ask_doubles", 4, doubles_kind, attrib, field_no, n_doubles,
                     reinterpret_cast<void**>(doubles), sizeof(double), 0);
}

GM_ERROR_code_t GM_ATTRIB_ask_string(int attrib, int field_no, char** string)
{
    // The caller is not given the length, but ask_array still needs somewhere to put it, and
    // journals it from here after the body.
    int length = 0;
    // One byte more than the characters, for the terminator.
    return ask_array(2, "GM_ATTRIB_ask_string", 3, string_kind, attrib, field_no, &length,
                     reinterpret_cast<void**>(string), 1, 1);
}

// Fields of type byte 4, 5 or 6 all pass, and the result does not say which of them the field was.
GM_ERROR_code_t GM_ATTRIB_ask_vectors(int attrib, int field_no, int* n_vectors, GM_VECTOR_t** vectors)
{
    return ask_array(3, "GM_ATTRIB_ask_vectors", 4, vectors_kind, attrib, field_no, n_vectors,
                     reinterpret_cast<void**>(vectors), sizeof(GM_VECTOR_t), 0);
}

GM_ERROR_code_t GM_ATTRIB_ask_axes(int attrib, int field_no, int* n_axes, GM_AXIS1_sf_t** axes)
{
    return ask_array(4, "GM_ATTRIB_ask_axes", 4, axes_kind, attrib, field_no, n_axes,
                     reinterpret_cast<void**>(axes), sizeof(GM_AXIS1_sf_t), 0);
}

// `value` is written only on success in this and the other single-value enquiries; a refused call
// leaves the caller's object as it was.
GM_ERROR_code_t GM_ATTRIB_ask_nth_int(int attrib, int field_no, int index, int* value)
{
    return ask_nth(0, "GM_ATTRIB_ask_nth_int", nth_int_kind, attrib, field_no, index, value, sizeof(int));
}

GM_ERROR_code_t GM_ATTRIB_ask_nth_double(int attrib, int field_no, int index, double* value)
{
    return ask_nth(1, "GM_ATTRIB_ask_nth_double", nth_double_kind, attrib, field_no, index, value,
                   sizeof(double));
}

GM_ERROR_code_t GM_ATTRIB_ask_nth_vector(int attrib, int field_no, int index, GM_VECTOR_t* value)
{
    return ask_nth(2, "GM_ATTRIB_ask_nth_vector", nth_vector_kind, attrib, field_no, index, value,
                   sizeof(GM_VECTOR_t));
}

GM_ERROR_code_t GM_ATTRIB_ask_nth_axis(int attrib, int field_no, int index, GM_AXIS1_sf_t* value)
{
    return ask_nth(3, "GM_ATTRIB_ask_nth_axis", nth_axis_kind, attrib, field_no, index, value,
                   sizeof(GM_AXIS1_sf_t));
}

// The values travel on as a void pointer, so it is the type test of the kind that keeps ints out
// of a field of doubles. The 4 passed to the array check in this and the other array setters is
// the position of the array argument.
GM_ERROR_code_t GM_ATTRIB_set_ints(int attrib, int field_no, int n_ints, const int* ints)
{
    return set_field(0, "GM_ATTRIB_set_ints", ints_kind, attrib, field_no, n_ints, ints,
                     [&] { return GMU_check_int_array0(ints, n_ints, 4); });
}

GM_ERROR_code_t GM_ATTRIB_set_doubles(int attrib, int field_no, int n_doubles, const double* doubles)
{
    return set_field(1, "GM_ATTRIB_set_doubles", doubles_kind, attrib, field_no, n_doubles, doubles,
                     [&] { return GMU_check_double_array0(doubles, n_doubles, 4); });
}

GM_ERROR_code_t GM_ATTRIB_set_string(int attrib, int field_no, const char* string)
{
    // A null string counts as length 0 and so sets the field to no characters. The terminator is
    // not counted: "abc" is stored as three values, and GM_ATTRIB_ask_string adds a terminator
    // again when reading. The length is worked out here, so there is no caller's count to check.
    const int length = string != nullptr ? static_cast<int>(std::strlen(string)) : 0;
    return set_field(2, "GM_ATTRIB_set_string", string_kind, attrib, field_no, length, string,
                     [] { return true; });
}

GM_ERROR_code_t GM_ATTRIB_set_vectors(int attrib, int field_no, int n_vectors, const GM_VECTOR_t* vectors)
{
    return set_field(3, "GM_ATTRIB_set_vectors", vectors_kind, attrib, field_no, n_vectors, vectors,
                     [&] { return GMU_check_VECTOR_array0(vectors, n_vectors, 4); });
}

GM_ERROR_code_t GM_ATTRIB_set_axes(int attrib, int field_no, int n_axes, const GM_AXIS1_sf_t* axes)
{
    return set_field(4, "GM_ATTRIB_set_axes", axes_kind, attrib, field_no, n_axes, axes,
                     [&] { return GMU_check_AXIS1_sf_array0(axes, n_axes, 4); });
}

// Meant for callers inside the kernel: it gives the definition node rather than a tag and runs
// outside GMU_call, so nothing is journalled or checked. The result is null when no definition of
// this name is found.
ATTRIB_DEF_s* GMU_LOP_edge_empty_attdef()
{
    static constexpr char name[] = "ZEL/LOP/edge/empty";
    // sizeof counts the terminator of the array, so one is taken off: 19 bytes give a length of
    // 18.
    return ASS_find_attdef_by_name(name, static_cast<int>(sizeof name) - 1);
}
