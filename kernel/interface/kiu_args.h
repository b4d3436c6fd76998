// KIU argument handling of the older interface: the descriptors of a
// routine's arguments, their conversion to and from kernel values, their
// validation and the token sets of token arguments.
//
// Every older-interface routine (`STAMOD`, `STOMOD`) describes its
// arguments in static descriptor tables and passes their values as argument
// records. On entry the inputs are converted (tags to nodes, tag lists to
// lists of nodes, directions to unit vectors, boxes to the kernel's layout)
// and, when argument checking is on, validated: the first fault raises
// `KIU_error`, which unwinds. On a normal exit the outputs are converted
// back (nodes to tags); after a failure they are cleared.
#pragma once

#include "kernel/data/ds.h"

// ---------------------------------------------------------------------------
// Descriptors and records
// ---------------------------------------------------------------------------

// Argument kinds.
inline constexpr int KIU_kind_token = 0;
inline constexpr int KIU_kind_int = 1;
inline constexpr int KIU_kind_tag = 2;
inline constexpr int KIU_kind_list = 3;
inline constexpr int KIU_kind_opaque = 4;  // neither converted nor validated
inline constexpr int KIU_kind_string = 5;
inline constexpr int KIU_kind_real = 6;
inline constexpr int KIU_kind_vector = 7;
inline constexpr int KIU_kind_box = 8;

// Ranges of the argument types within their kinds.
inline constexpr int KIU_first_token_set = 2;
inline constexpr int KIU_last_token_set = 85;
inline constexpr int KIU_first_tag_type = 114;
inline constexpr int KIU_last_tag_type = 166;

inline constexpr int KIU_arg_name_size = 33;  // 32 characters and the terminator

// One argument of a routine, in argument order.
struct KIU_arg_descriptor {
    char name[KIU_arg_name_size];
    int kind;
    int type;                          // within the kind; a token set number for kind 0
    unsigned char single;              // one value rather than an array
    unsigned char allow_null;          // null tag accepted; lenient value tests
    unsigned char allow_null_entries;  // a tag list may hold null tags
    unsigned char allow_empty_list;    // a tag naming a list may name an empty one
};

// The values of one argument. `caller` is what the application passed;
// `working` what the routine works on (the caller's values, or storage the
// conversion provides).
struct KIU_arg_record {
    int count = 0;  // values; characters for a string
    void* caller = nullptr;
    void* working = nullptr;
};

// The argument tables and flags of one routine.
struct KIU_routine_descriptor {
    const char* name;
    int n_inputs;
    const KIU_arg_descriptor* inputs;
    int n_outputs;
    const KIU_arg_descriptor* outputs;
    bool light;     // temporary memory is cleared only every 101st exit
    bool nestable;  // may run while an interface function runs
};

// Entries of each shared working pool of the outermost routine.
inline constexpr int KIU_pool_size = 100;

// ---------------------------------------------------------------------------
// Conversion (kiu_automatic.cpp)
// ---------------------------------------------------------------------------

// Converts the inputs for the routine's work: tags become nodes, tag lists
// temporary lists of nodes, directions (types 168 to 170) unit vectors and
// boxes the kernel's layout. `nested` is true when an older-interface
// routine encloses this one (its working arrays then come from temporary
// memory, never from the shared pools). A dead or null tag raises 22.
void KIU_convert_args(int n_inputs, const KIU_arg_descriptor* descriptors, KIU_arg_record* records,
                      bool nested);

// Gives every tag and list output with values and no working array of its
// own an array of that many node pointers, all null: from one shared block
// of `KIU_pool_size` entries, filled from its start at each call, while it
// lasts when the routine is outermost; otherwise (`nested`, or past the
// block) from temporary memory.
void KIU_provide_outputs(int n_outputs, const KIU_arg_descriptor* descriptors, KIU_arg_record* records,
                         bool nested);

// Turns output nodes into tags (temporary lists made permanent and attached
// to the current partition first) and working boxes into the interface
// layout.
void KIU_convert_outputs(int n_outputs, const KIU_arg_descriptor* descriptors,
                         KIU_arg_record* records);

// Clears the outputs after a failure: a single value to zero (a string's
// first character, a box's six values; a token keeps its value), an array
// output's count to 0.
void KIU_clear_outputs(int n_outputs, const KIU_arg_descriptor* descriptors, KIU_arg_record* records);

// A new temporary pointer list of the nodes of a tag list. `tree`: sub-lists
// of tags are converted in turn (a cycle raises 1006); `in_tree` names the
// code of a dead tag (1004 inside a tree, else 510).
LIST_s* KIU_convert_tag_list(LIST_s* tag_list, bool allow_null_entries, bool tree, const char* name,
                             bool in_tree);

// A new permanent tag list of the nodes of a pointer list, attached to the
// current partition; nested pointer lists become nested tag lists.
LIST_s* KIU_node_list_to_tags(LIST_s* pointer_list);

// ---------------------------------------------------------------------------
// Validation (kiu_automatic.cpp: tokens, integers, strings, reals, vectors
// and boxes; kiu_validate.cpp: tags and lists). Each raises `KIU_error` at
// the first fault; a type outside its kind is reported (class 2) instead.
// ---------------------------------------------------------------------------

void KIU_validate_args(int n_inputs, const KIU_arg_descriptor* descriptors,
                       const KIU_arg_record* records);

void KIU_vld_cod(int set_number, int count, const int* values, bool allow_null, const char* name);
void KIU_vld_int(int type, int count, const int* values, bool allow_null, const char* name);
void KIU_vld_chr(int type, int count, const char* values, const char* name);
void KIU_vld_dbl(int type, int count, const double* values, bool allow_null, const char* name);
void KIU_vld_vec(int type, int count, const vector* values, bool allow_null, const char* name);
void KIU_vld_box(const box& b, const char* name);
void KIU_vld_tag(int type, int count, node* const* nodes, const int* tags, bool allow_empty_list,
                 const char* name);
void KIU_vld_list(int type, int count, node* const* lists, const int* tags, const char* name);

// The node type or class a tag or list argument type stands for (1, which
// no live node has, for a type outside 114 to 166).
int KIU_node_class_of_arg_type(int type);

// ---------------------------------------------------------------------------
// Token sets (kiu_automatic.cpp)
// ---------------------------------------------------------------------------

// Whether `value` belongs to token set `set_number` (2 to 85); a set's base
// value is accepted only with `allow_null`.
bool KIU_token_in_set(int set_number, int value, bool allow_null);

// The set's name ("KI_cod_tyen") and failure code; null and 0 outside 2..85.
const char* KIU_token_set_name(int set_number);
int KIU_token_set_failure(int set_number);

// The node type or class a token of `KI_cod_ty` stands for; any other value
// is reported (class 2) and answers 1.
int KIU_node_class_of_token(int token);
