// GMU_CHECK: the argument checks of the interface functions.
//
// A check never raises. When it finds a fault it defers one interface error
// (`GMU_defer_error`) naming the argument's 1-based position and, for an
// array, the failing entry, and answers false; the frame then raises the
// deferred error. Checks stop at the first failing entry, so the deferred
// error always names the first fault found.
//
// The array checks come in pairs per element type: `GMU_check_<TYPE>_array`
// wants at least one element, `GMU_check_<TYPE>_array0` accepts none. Their
// reports go through the error report with classes 5 and 2, which never
// unwind.
//
// The checks of token ranges, records and entity arrays kept beside them
// (most without a caller here) defer their codes with severity mild; a
// count is checked (negative, or entries and no array: 9999) before any
// entry is read, so no check reads past its arrays. The token converters
// at the end defer 5014 for an unknown value only while arguments are
// checked.
#include "kernel/interface/gmu.h"

#include "kernel/check/gch.h"
#include "kernel/data/mod_services.h"
#include "kernel/geometry/qsu.h"

#include <initializer_list>

namespace {

// The three reports of one array check; all static strings, as the error
// report keeps their addresses.
struct array_messages {
    // The routine name handed to the error report, built by GMU__MESSAGES, for example
    // GMU_check_BOX_array0. It tells the two checks of a pair apart in the report.
    const char* routine;
    const char* bad_length;    // "<TYPE>array $p has unexpected length $d"
    const char* null_array;    // "<TYPE> array has a null array pointer"
    const char* bad_entry;     // "<TYPE> array $p (entry $d) is invalid"
};

// A test answers true for a good element. On false it must already have deferred its own error,
// because check_array only writes a report after a failing test and defers nothing itself. A null
// test accepts every element.
template <class T>
using element_test = bool (*)(const T& element, int argno, int argindex);

// Judges count and pointer without reading an element, so it also serves arrays whose element type
// is unknown here. Length is tested before the pointer: a null array with n = 0 is a length fault
// when empty is refused, and passes when allow_empty is set.
bool check_array_shape(const array_messages& messages, const void* array, int n, int argno,
                       bool allow_empty)
{
    // With n = 0 the condition is false for an array0 check and true for an array check; n = -1
    // fails both.
    if (allow_empty ? n < 0 : n <= 0) {
        ERR_report("GMU", "GMU_CHECK", messages.routine, ERR_warning, 0, messages.bad_length, array,
                   n);
        GMU_defer_error(GM_ERROR_invalid_object, GM_ERROR_mild, argno, -1, 0);
        return false;
    }
    // Only reached with an acceptable count, so n is 0 or more here. A null pointer matters only
    // when there are elements to read.
    if (n > 0 && array == nullptr) {
        ERR_report("GMU", "GMU_CHECK", messages.routine, ERR_mild_internal, 0, messages.null_array);
        GMU_defer_error(GM_ERROR_invalid_object, GM_ERROR_mild, argno, -1, 0);
        return false;
    }
    return true;
}

// Shape first, then the elements in order. The shape test has to pass before the loop, since the
// loop indexes the array with no further guard.
template <class T>
bool check_array(const array_messages& messages, const T* array, int n, int argno, bool allow_empty,
                 element_test<T> test)
{
    if (!check_array_shape(messages, array, n, argno, allow_empty)) return false;
    // Element types without a test are finished once the shape is good; calling through the null
    // pointer below would be undefined.
    if (test == nullptr) return true;
    for (int i = 0; i < n; ++i) {
        // The test receives the zero-based index i and defers the error with it. The report that
        // follows adds the array address and the same index, so for a fault in the third element
        // both say 2.
        if (!test(array[i], argno, i)) {
            ERR_report("GMU", "GMU_CHECK", messages.routine, ERR_mild_internal, 0, messages.bad_entry,
                       static_cast<const void*>(array), i);
            return false;
        }
    }
    return true;
}

// Always answers false, so a test can write "condition || defer_invalid_entry(...)" or return it
// directly, and defer and fail in one expression.
bool defer_invalid_entry(int argno, int argindex)
{
    GMU_defer_error(GM_ERROR_invalid_object, GM_ERROR_mild, argno, argindex, 0);
    return false;
}

// Only the byte values 0 and 1 count as logicals. A value such as 2 is refused although C++ would
// treat it as true in a condition.
bool is_logical(unsigned char byte)
{
    return byte == 0 || byte == 1;
}

bool test_LOGICAL(const GM_LOGICAL_t& value, int argno, int argindex)
{
    if (is_logical(value)) return true;
    GMU_defer_error(GM_ERROR_not_a_logical, GM_ERROR_mild, argno, argindex, 0);
    return false;
}

// Reversed or not comparable (a NaN end) fails.
bool interval_in_order(double low, double high)
{
    // Equal ends pass, so an interval of zero length is in order. The test must stay in the form
    // low <= high: writing it as !(low > high) would let a NaN end through.
    return low <= high;
}

bool test_INTERVAL(const GM_INTERVAL_t& value, int argno, int argindex)
{
    return interval_in_order(value.low, value.high) || defer_invalid_entry(argno, argindex);
}

// This and the following wrappers exist as separate functions because element_test takes its
// element by const reference while the GMU_check functions take it by value; the two function
// types do not convert into each other.
bool test_BOX(const GM_BOX_t& value, int argno, int argindex)
{
    return GMU_check_BOX(value, argno, argindex);
}

bool test_UVBOX(const GM_UVBOX_t& value, int argno, int argindex)
{
    return GMU_check_UVBOX(value, argno, argindex);
}

bool test_VECTOR1(const GM_VECTOR1_t& value, int argno, int argindex)
{
    return GMU_check_VECTOR1(value, argno, argindex);
}

bool test_AXIS1_sf(const GM_AXIS1_sf_t& value, int argno, int argindex)
{
    return GMU_check_AXIS1_sf(value, argno, argindex);
}

bool test_AXIS2_sf(const GM_AXIS2_sf_t& value, int argno, int argindex)
{
    return GMU_check_AXIS2_sf(value, argno, argindex);
}

bool test_PARAM_sf(const GM_PARAM_sf& value, int argno, int argindex)
{
    return GMU_check_PARAM_sf(value, argno, argindex);
}

// The null tests of the types whose elements may hold any value: their array checks look at shape
// only. The names must keep the form test_<name>, since GMU__DEFINE_ARRAY_CHECK pastes them
// together.
constexpr element_test<int> test_int = nullptr;
constexpr element_test<double> test_double = nullptr;
constexpr element_test<char> test_char = nullptr;
constexpr element_test<GMU_string_t> test_string = nullptr;
constexpr element_test<GM_VECTOR_t> test_VECTOR = nullptr;
constexpr element_test<GM_UV_t> test_UV = nullptr;
constexpr element_test<GMU_pointer_t> test_POINTER = nullptr;
constexpr element_test<GM_ERROR_sf> test_ERROR_sf = nullptr;

// Both ends are inclusive. The token checks and converters below rely on this, so a range is
// written with its last valid value, not one past it.
bool in_range(int value, int low, int high)
{
    return value >= low && value <= high;
}

// The interface class tokens the checks accept.
bool is_class_token(int token)
{
    // The ranges leave gaps that are refused: 5008 and 5010 are accepted but 5009 is not, and 6004
    // fails between 6003 and 6005. A new class token has to be added here before GMU_check_class
    // will accept it.
    return in_range(token, 501, 522) || in_range(token, 1000, 1003) || in_range(token, 2002, 2004) ||
           token == 2501 || in_range(token, 3001, 3009) || in_range(token, 4001, 4011) ||
           in_range(token, 5001, 5008) || in_range(token, 5010, 5012) || token == 6002 ||
           token == 6003 || token == 6005;
}

// Of these tokens, the mark one is tested on its own at the start of GMU_check_tag_arg; the others
// select the cases of class_token_refusal.
constexpr int GM_CLASS_mark = 506;
constexpr int GM_CLASS_pmark = 507;
constexpr int GM_CLASS_partition = 508;
constexpr int GM_CLASS_entity = 1000;
constexpr int GM_CLASS_geom = 1001;
constexpr int GM_CLASS_fin = 5010;

// The code a tag's class token refuses the node with, or 0.
int class_token_refusal(const node* n, int class_token)
{
    // Adds the conditions that the node type or class alone does not express. GMU_check_tag_arg
    // calls it only after DS_validate has accepted the node, and the casts below depend on that: n
    // must really be a partition or a halfedge when the token says so. Tokens without a case add
    // no condition.
    switch (class_token) {
    case GM_CLASS_pmark:
        // The first partition is refused before the rollback mode is looked at, so a node in it
        // gives GM_ERROR_not_an_entity in either mode. Elsewhere the node is accepted only while
        // partition rollback is on.
        if (DS_is_first_partition(DS_partition_of_node(n))) return GM_ERROR_not_an_entity;
        return DS_partition_rollback_mode() ? 0 : GM_ERROR_mark_not_started;
    case GM_CLASS_partition:
        return DS_is_first_partition(reinterpret_cast<const PARTITION_s*>(n)) ? GM_ERROR_not_an_entity
                                                                              : 0;
    case GM_CLASS_entity: {
        // Partitions, pmarks and marks have tags too, but are refused where the entity class is
        // asked for.
        const int type = DS_node_type(n);
        return type == PARTITION_nt || type == PMARK_nt || type == MARK_nt ? GM_ERROR_wrong_entity : 0;
    }
    case GM_CLASS_geom:
        return DS_node_type(n) == TRANSFORM_nt ? GM_ERROR_wrong_entity : 0;
    case GM_CLASS_fin: {
        const auto* fin = reinterpret_cast<const HALFEDGE_s*>(n);
        // A halfedge is accepted as a fin only when it is attached to both a loop and an edge; one
        // with either pointer null is refused.
        return fin->loop != nullptr && fin->edge != nullptr ? 0 : GM_ERROR_wrong_entity;
    }
    default:
        return 0;
    }
}

// A token outside [low, high] defers 5014 on `argno`.
bool check_token_in(int token, int low, int high, int argno)
{
    // The entry index is always deferred as -1, so a caller checking a token inside an array
    // element names the argument but not the element.
    if (in_range(token, low, high)) return true;
    GMU_defer_error(GM_ERROR_field_of_wrong_type, GM_ERROR_mild, argno, -1, 0);
    return false;
}

// The shape of parallel arrays of n entries: a negative count, or a
// null array with entries, defers 9999.
bool check_arrays_shape(int n, std::initializer_list<const void*> arrays, int argno)
{
    // With n = 0 every array may be null. With n = 3 a single null among several arrays is enough
    // to fail, so callers can index all of them up to n afterwards.
    bool sound = n >= 0;
    for (const void* array : arrays) sound = sound && (n == 0 || array != nullptr);
    if (sound) return true;
    GMU_defer_error(GM_ERROR_invalid_object, GM_ERROR_mild, argno, -1, 0);
    return false;
}

// The node of an entity's tag: null for 0, for a tag that names nothing and
// for an internal node's high tag.
node* entity_of_tag(int tag_value)
{
    // The range is tested before the lookup, so zero, negative and too high values never reach
    // DS_node_of_tag.
    if (tag_value <= 0 || tag_value > DS_highest_tag()) return nullptr;
    return DS_node_of_tag(tag_value);
}

// Defers `code` for entry `index` of the array, with its tag.
bool defer_entry(GM_ERROR_code_t code, int argno, int index, int tag_value)
{
    // Always answers false, so callers can return it directly. Unlike defer_invalid_entry it
    // passes on the offending tag value as well.
    GMU_defer_error(code, GM_ERROR_mild, argno, index, tag_value);
    return false;
}

// Every entry's value of `key` must equal `expected` (or the first entry's
// when `compare_to_first`); a null value fails when `null_fails`.
template <class Key>
bool check_same(int n, const int* entries, int argno, GM_ERROR_code_t code, bool null_fails,
                const void* expected, bool compare_to_first, Key key)
{
    // The shared loop of the one-body, one-owner and one-partition checks, which differ in the
    // key, the error code and the treatment of null. It compares key results by address. An empty
    // array passes, since no entry can disagree.
    if (!check_arrays_shape(n, {entries}, argno)) return false;
    for (int i = 0; i < n; ++i) {
        node* entry = entity_of_tag(entries[i]);
        // The key is called only for a live node, so the key functions need not handle null.
        const void* value = entry != nullptr ? key(entry) : nullptr;
        // An entry that names no entity fails whatever null_fails says; the flag concerns only a
        // null key. With null_fails unset, null is an ordinary value: entries whose keys are all
        // null agree, while a mix of null and non-null fails at the first that differs.
        if (entry == nullptr || (null_fails && value == nullptr))
            return defer_entry(code, argno, i, entries[i]);
        // The first entry sets the reference and is not compared. For keys A, A, B the error is
        // therefore deferred for index 2, even if the first entry is the odd one out in the
        // caller's eyes.
        if (i == 0 && compare_to_first) {
            expected = value;
            continue;
        }
        if (value != expected) return defer_entry(code, argno, i, entries[i]);
    }
    return true;
}

// Each entry passes `test` run under the geometry check handler, else 999.
template <class Test>
bool check_attachable(int n, const int* entries, int argno, const char* routine, Test test)
{
    // Each entry is tested in its own handler call, so a fault is tied to that entry's index and
    // tag.
    if (!check_arrays_shape(n, {entries}, argno)) return false;
    for (int i = 0; i < n; ++i) {
        node* entry = entity_of_tag(entries[i]);
        // Starts false so that a tag naming no entity fails, and so does a test cut short before
        // it stores its answer.
        bool passed = false;
        if (entry != nullptr) {
            // A test that answers false without a fault report fails too.
            const int fault = GCH_check_handler("GMU", routine, [&] {
                passed = test(entry);
                return passed;
            });
            // Both signs are needed: the test must have answered true and the handler must have
            // returned no fault. A true answer together with a non-zero fault still fails.
            passed = passed && fault == 0;
        }
        if (!passed) return defer_entry(GM_ERROR_invalid_geometry, argno, i, entries[i]);
    }
    return true;
}

// An unknown value of a converter: the range's first value, and 5014 while
// arguments are checked.
int unknown_value(int first)
{
    // The position is deferred as 0 because a converter does not know which argument its value
    // came from. The caller gets a usable number or token back in either case and cannot tell from
    // the result alone that the input was unknown.
    if (GMU_arg_checking) GMU_defer_error(GM_ERROR_field_of_wrong_type, GM_ERROR_mild, 0, -1, 0);
    return first;
}

}  // namespace

// ---------------------------------------------------------------------------
// Started, tag and token checks
// ---------------------------------------------------------------------------

bool GMU_check_started()
{
    // Position 0 and index -1 are passed because this fault belongs to no argument.
    if (GMU_modeller_started()) return true;
    GMU_defer_error(GM_ERROR_modeller_not_started, GM_ERROR_mild, 0, -1, 0);
    return false;
}

// The central tag check that the array and record checks go through. It narrows in steps: the tag
// must name a node, the node must be an entity, its type or class must match, and
// class_token_refusal must raise no objection. The order decides which code is deferred. Callers
// checking a single tag pass -1 as argindex.
bool GMU_check_tag_arg(int tag_value, int node_type_or_class, int class_token, int argno,
                       bool allow_null, int argindex)
{
    // While partition rollback is off, a mark argument is accepted without being looked up, so a
    // true answer here does not prove that the tag names anything.
    if (!DS_partition_rollback_mode() && class_token == GM_CLASS_mark) return true;

    int code = 0;
    node* n = DS_node_of_tag(tag_value);
    if (n == nullptr) {
        // allow_null covers the value 0 only. Another value that names no node is refused even
        // where null is allowed.
        if (tag_value == 0 && allow_null) return true;
        code = GM_ERROR_not_an_entity;
    } else if (tag_value > DS_highest_tag()) {
        code = GM_ERROR_not_an_entity;  // a high tag names an internal node, not an entity
    } else if (!DS_validate(n, node_type_or_class)) {
        code = GM_ERROR_wrong_entity;
    } else {
        code = class_token_refusal(n, class_token);
    }
    if (code == 0) return true;
    GMU_defer_error(code, GM_ERROR_mild, argno, argindex, tag_value);
    return false;
}

bool GMU_check_tag_array(const int* tags, int n, int node_type_or_class, int class_token, int argno,
                         bool allow_null_entries, bool allow_empty)
{
    // The three ways an array is malformed share one error with index -1. A null pointer is fine
    // when n is 0 and empty is allowed.
    if (n < 0 || (n == 0 && !allow_empty) || (n > 0 && tags == nullptr)) {
        GMU_defer_error(GM_ERROR_invalid_object, GM_ERROR_mild, argno, -1, 0);
        return false;
    }
    for (int i = 0; i < n; ++i) {
        // The same argno goes to every entry, with i as the failing index; GMU_check_tag_arg has
        // deferred the error by the time false is returned.
        if (!GMU_check_tag_arg(tags[i], node_type_or_class, class_token, argno, allow_null_entries, i)) {
            return false;
        }
    }
    return true;
}

bool GMU_check_class(int token, int argno)
{
    if (is_class_token(token)) return true;
    GMU_defer_error(GM_ERROR_unknown_class, GM_ERROR_mild, argno, -1, 0);
    return false;
}

bool GMU_check_class_array(const int* tokens, int n, int argno)
{
    // An empty array passes, with or without a pointer. A bad token is deferred by
    // GMU_check_class, which gives the argument position but no entry index.
    if (n < 0 || (n > 0 && tokens == nullptr)) {
        GMU_defer_error(GM_ERROR_invalid_object, GM_ERROR_mild, argno, -1, 0);
        return false;
    }
    for (int i = 0; i < n; ++i) {
        if (!GMU_check_class(tokens[i], argno)) return false;
    }
    return true;
}

bool GMU_check_distinct(const int* values, int n)
{
    // A negative count is answered as not distinct and takes the same error as a duplicate; counts
    // 0 and 1 have no pair to compare and pass.
    bool distinct = n >= 0;
    for (int i = 0; distinct && i < n; ++i) {
        // Compares each value with the later ones only, so each pair is met once. The cost grows
        // with the square of n: 4 values need at most 6 comparisons, 1000 need 499500.
        for (int j = i + 1; j < n; ++j) {
            if (values[i] == values[j]) {
                distinct = false;
                break;
            }
        }
    }
    if (!distinct) GMU_defer_error(GM_ERROR_duplicate_array_item, GM_ERROR_mild, 0, -1, 0);
    return distinct;
}

bool GMU_check_token_array(const int* tokens, int n, int argno)
{
    // Unlike GMU_check_class_array, this refuses an empty array. Shape faults and bad tokens give
    // different codes, both without an entry index.
    if (n <= 0 || tokens == nullptr) {
        GMU_defer_error(GM_ERROR_invalid_object, GM_ERROR_mild, argno, -1, 0);
        return false;
    }
    for (int i = 0; i < n; ++i) {
        if (!in_range(tokens[i], 18540, 18542)) {
            GMU_defer_error(GM_ERROR_field_of_wrong_type, GM_ERROR_mild, argno, -1, 0);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Token ranges, logicals and the records built of them
// ---------------------------------------------------------------------------

bool GMU_check_transmit_format(int token, int argno)
{
    return check_token_in(token, 18220, 18223, argno);
}

bool GMU_check_token_1823x(int token, int argno)
{
    return check_token_in(token, 18230, 18232, argno);
}

bool GMU_check_token_1824x(int token, int argno)
{
    return check_token_in(token, 18240, 18241, argno);
}

bool GMU_check_token_1826x(int token, int argno)
{
    return check_token_in(token, 18260, 18262, argno);
}

bool GMU_check_token_pair_and_tag(int first, int second, int tag_value, int argno)
{
    // The && chain stops at the first failure, so a bad first token hides a bad second one and at
    // most one error is deferred. The tag may not be null.
    return check_token_in(first, 21020, 21023, argno) && check_token_in(second, 21030, 21032, argno) &&
           GMU_check_tag_arg(tag_value, ENTITY_cl, GM_CLASS_entity, argno, false, -1);
}

bool GMU_check_token_triple(int first, int second, int third, int argno)
{
    return check_token_in(first, 21040, 21042, argno) && check_token_in(second, 21050, 21051, argno) &&
           check_token_in(third, 21060, 21061, argno);
}

bool GMU_check_two_logicals(GM_LOGICAL_t first, GM_LOGICAL_t second, int argno, int argindex)
{
    // The second logical is not looked at when the first fails, which keeps it to one deferred
    // error.
    return test_LOGICAL(first, argno, argindex) && test_LOGICAL(second, argno, argindex);
}

bool GMU_check_planes_and_edges(int plane_1, int plane_2, const GMU_tag_array edges[5], int argno)
{
    constexpr int GM_CLASS_plane = 4001;
    constexpr int GM_CLASS_edge = 5002;
    if (!GMU_check_tag_arg(plane_1, PLANE_nt, GM_CLASS_plane, argno, false, -1)) return false;
    if (!GMU_check_tag_arg(plane_2, PLANE_nt, GM_CLASS_plane, argno, false, -1)) return false;
    // The array parameter is really a pointer, so the 5 in its declaration is not enforced and
    // null has to be tested before the loop. The caller must supply five elements.
    if (edges == nullptr) {
        GMU_defer_error(GM_ERROR_invalid_object, GM_ERROR_mild, argno, -1, 0);
        return false;
    }
    for (int k = 0; k < 5; ++k) {
        // Each of the five edge lists may be empty, but a tag of 0 inside a list is refused. A
        // failing index counts within its own list and does not say which of the five it was.
        if (!GMU_check_tag_array(edges[k].tags, edges[k].n, EDGE_nt, GM_CLASS_edge, argno, false, true))
            return false;
    }
    return true;
}

bool GMU_check_tags_token_record(const GMU_tags_token_record& record, int argno)
{
    // The members are tested in a fixed order: the single logical, the tags, the token, then the
    // pair of logicals. That order decides which error is deferred when several members are bad.
    if (!test_LOGICAL(record.logical, argno, -1)) return false;
    for (int tag_value : record.tags) {
        if (!GMU_check_tag_arg(tag_value, ENTITY_cl, GM_CLASS_entity, argno, false, -1)) return false;
    }
    return check_token_in(record.token, 8500, 8505, argno) &&
           GMU_check_two_logicals(record.logicals[0], record.logicals[1], argno, -1);
}

bool GMU_check_curve_records(const GMU_curve_records& record, int argno)
{
    constexpr int GM_CLASS_curve = 2002;
    constexpr int GM_CLASS_bcurve = 3005;
    if (!check_token_in(record.token, 18490, 18492, argno)) return false;
    if (!GMU_check_tag_arg(record.curve, CURVE_cl, GM_CLASS_curve, argno, false, -1)) return false;
    // The inner records are checked after the token and the curve, and before the b_curve. Their
    // faults carry the outer record's argno and no index.
    for (const GMU_tags_token_record& inner : record.records) {
        if (!GMU_check_tags_token_record(inner, argno)) return false;
    }
    return GMU_check_tag_arg(record.b_curve, B_CURVE_nt, GM_CLASS_bcurve, argno, false, -1);
}

bool GMU_check_eight_token_record(const GMU_eight_token_record& record, int argno, int argindex)
{
    // Only the logical carries argindex; a token fault is deferred without an index by
    // check_token_in.
    return check_token_in(record.first[0], 18410, 18411, argno) &&
           check_token_in(record.first[1], 18420, 18421, argno) &&
           check_token_in(record.first[2], 18430, 18431, argno) &&
           test_LOGICAL(record.logical, argno, argindex) &&
           check_token_in(record.last[0], 18440, 18442, argno) &&
           check_token_in(record.last[1], 18450, 18452, argno) &&
           check_token_in(record.last[2], 18460, 18461, argno) &&
           check_token_in(record.last[3], 18470, 18471, argno);
}

// ---------------------------------------------------------------------------
// Arrays of entities
// ---------------------------------------------------------------------------

bool GMU_check_edges_with_logicals(int n, const int* edges, const GM_LOGICAL_t* logicals, int argno)
{
    constexpr int GM_CLASS_edge = 5002;
    // One count governs both arrays, so with n above 0 neither may be null. Each edge is tested
    // just before its own logical, so a bad logical at entry 0 is found before a bad edge at entry
    // 1.
    if (!check_arrays_shape(n, {edges, logicals}, argno)) return false;
    for (int i = 0; i < n; ++i) {
        if (!GMU_check_tag_arg(edges[i], EDGE_nt, GM_CLASS_edge, argno, false, i)) return false;
        if (!test_LOGICAL(logicals[i], argno, -1)) return false;
    }
    return true;
}

bool GMU_check_sp_curves_with_intervals(int n, const int* sp_curves, const GM_INTERVAL_t* intervals,
                                        int argno)
{
    constexpr GM_CLASS_t GM_CLASS_spcurve = 3006;
    if (!check_arrays_shape(n, {sp_curves, intervals}, argno)) return false;
    for (int i = 0; i < n; ++i) {
        node* curve = entity_of_tag(sp_curves[i]);
        // The null test must come first, as the class is asked of the node. A dead tag, a node of
        // another class and a reversed interval all give the same error, with neither index nor
        // tag.
        if (curve == nullptr || GMU_ENTITY_ask_class(curve) != GM_CLASS_spcurve ||
            !interval_in_order(intervals[i].low, intervals[i].high)) {
            GMU_defer_error(GM_ERROR_invalid_object, GM_ERROR_mild, argno, -1, 0);
            return false;
        }
    }
    return true;
}

bool GMU_check_entities_of_one_body(int n, const int* entities, int argno)
{
    // Fewer than two entries cannot disagree, so the array is not read and a lone tag is not
    // validated. A negative count skips this shortcut and is deferred by the shape test in
    // check_same.
    if (n >= 0 && n < 2) return true;
    // A null body fails here, so two entities that both have no body do not count as sharing one.
    return check_same(n, entities, argno, GM_ERROR_wrong_entity_in_array, true, nullptr, true,
                      [](node* entity) -> const void* { return MOD_body_of_topol(entity); });
}

bool GMU_check_entries_with_one_owner(int n, const int* entries, int argno)
{
    // A null part is accepted as a value: entries that all have no part pass together, but one
    // with a part among them fails.
    return check_same(n, entries, argno, GM_ERROR_wrong_entity_in_array, false, nullptr, true,
                      [](node* entry) -> const void* { return MOD_part_of_entity(entry); });
}

bool GMU_check_entries_in_one_partition(int n, const int* entries, int entity, int argno)
{
    const auto partition = [](node* entry) -> const void* { return DS_partition_of_node(entry); };
    // An entity of 0 means that no reference was given, and the entries need only agree with the
    // first one.
    if (entity == 0) {
        return check_same(n, entries, argno, GM_ERROR_not_in_same_partition, false, nullptr, true,
                          partition);
    }
    // The reference is resolved before the array's shape is tested, so a dead reference is
    // reported even if the count is bad too. Its error carries the entity's tag and index -1, as
    // no entry is at fault.
    node* given = entity_of_tag(entity);
    if (given == nullptr) {
        GMU_defer_error(GM_ERROR_not_in_same_partition, GM_ERROR_mild, argno, -1, entity);
        return false;
    }
    return check_same(n, entries, argno, GM_ERROR_not_in_same_partition, false, partition(given),
                      false, partition);
}

bool GMU_check_curves_attachable(int n, const int* curves, int argno)
{
    return check_attachable(n, curves, argno, "GMU_check_curves_attachable",
                            [](node* curve) { return GCH_curve_attachable(curve); });
}

bool GMU_check_surfaces_attachable(int n, const int* surfaces, int argno)
{
    return check_attachable(n, surfaces, argno, "GMU_check_surfaces_attachable", [](node* surface) {
        // The class test comes first, so the continuity check is run only on nodes that are
        // surfaces.
        return DS_validate(surface, SURFACE_cl) && QSU_check_continuity(surface);
    });
}

// ---------------------------------------------------------------------------
// Token converters
// ---------------------------------------------------------------------------

int GMU_token_850x_to_number(int token)
{
    // Maps 8500 to 1 and 8505 to 6. An unknown token also gives 1, the same result as 8500.
    return in_range(token, 8500, 8505) ? token - 8499 : unknown_value(1);
}

int GMU_number_to_token_850x(int number)
{
    // The inverse of the converter above: 1 gives 8500 and 6 gives 8505, so known values survive a
    // round trip.
    return in_range(number, 1, 6) ? 8499 + number : unknown_value(8500);
}

int GMU_token_855x_to_number(int token)
{
    return in_range(token, 8550, 8552) ? token - 8549 : unknown_value(1);
}

int GMU_number_to_token_855x(int number)
{
    // Number 4 shares token 8551 with number 2. The mapping is therefore not one to one: 4 gives
    // 8551, which converts back to 2. The test has to precede the range test, which would treat 4
    // as unknown.
    if (number == 4) return 8551;
    return in_range(number, 1, 3) ? 8549 + number : unknown_value(8550);
}

// ---------------------------------------------------------------------------
// Element checks
// ---------------------------------------------------------------------------

bool GMU_check_VECTOR1(GM_VECTOR1_t vector, int argno, int argindex)
{
    // The unit test runs inside the assert handler, and anything but a true result from it defers
    // the error. The axis checks below reach this function too, so their faults carry this same
    // code.
    if (GCH_assert_handler("GMU", "GMU_check_VECTOR1",
                           [&] { return GCH_check_unit_vector(vector.x, vector.y, vector.z); })) {
        return true;
    }
    GMU_defer_error(GM_ERROR_not_a_unit_vector, GM_ERROR_mild, argno, argindex, 0);
    return false;
}

bool GMU_check_BOX(GM_BOX_t box, int argno, int argindex)
{
    // Equal bounds pass, so a box may be flat or a single point. One reversed direction is enough
    // to fail.
    if (box.low_x > box.high_x || box.low_y > box.high_y || box.low_z > box.high_z) {
        return defer_invalid_entry(argno, argindex);
    }
    return true;
}

bool GMU_check_UVBOX(GM_UVBOX_t box, int argno, int argindex)
{
    if (box.low_u > box.high_u || box.low_v > box.high_v) return defer_invalid_entry(argno, argindex);
    return true;
}

bool GMU_check_UV(GM_UV_t, int, int)
{
    // Any UV passes, the same answer the UV array checks give through their null test.
    return true;
}

bool GMU_check_ERROR_sf(GM_ERROR_sf, int, int)
{
    return true;
}

bool GMU_check_AXIS1_sf(GM_AXIS1_sf_t axis, int argno, int argindex)
{
    return GMU_check_VECTOR1(axis.axis, argno, argindex);
}

bool GMU_check_AXIS2_sf(GM_AXIS2_sf_t axes, int argno, int argindex)
{
    // Both directions must be unit vectors before they are tested against each other. For example,
    // (1,0,0) with (0,1,0) passes, while (1,0,0) with (1,0,0) passes both unit tests and then
    // fails as not orthogonal.
    if (!GMU_check_VECTOR1(axes.axis, argno, argindex)) return false;
    if (!GMU_check_VECTOR1(axes.ref_direction, argno, argindex)) return false;
    const vector axis{axes.axis.x, axes.axis.y, axes.axis.z};
    const vector ref{axes.ref_direction.x, axes.ref_direction.y, axes.ref_direction.z};
    if (GCH_assert_handler("GMU", "GMU_check_AXIS2_sf", [&] { return GCH_check_perpendicular(axis, ref); })) {
        return true;
    }
    GMU_defer_error(GM_ERROR_vectors_not_orthogonal, GM_ERROR_mild, argno, argindex, 0);
    return false;
}

bool GMU_check_PARAM_sf(GM_PARAM_sf param, int argno, int argindex)
{
    if (!interval_in_order(param.range.low, param.range.high)) return defer_invalid_entry(argno, argindex);

    bool forms_good = true;
    // Both forms are tested before the function gives up, so two bad forms lead to two calls of
    // GMU_defer_error. The flag holds the result until the loop is done.
    for (int form : {param.low_form, param.high_form}) {
        if (!in_range(form, GM_PARAM_form_first, GM_PARAM_form_last)) {
            GMU_defer_error(GM_ERROR_bad_request_code, GM_ERROR_mild, argno, -1, 0);
            forms_good = false;
        }
    }
    if (!forms_good) return false;
    // Bound and closure share one error, so the code does not say which of them was out of range.
    if (!in_range(param.bound, GM_PARAM_bound_first, GM_PARAM_bound_last) ||
        !in_range(param.closure, GM_PARAM_closure_first, GM_PARAM_closure_last)) {
        GMU_defer_error(GM_ERROR_bad_request_code, GM_ERROR_mild, argno, -1, 0);
        return false;
    }
    return test_LOGICAL(param.degenerate, argno, argindex);
}

bool GMU_check_AXIS2_box(GM_AXIS2_sf_t axes, GM_BOX_t box, int argno, int argindex)
{
    // The box is looked at only when the axes are good, so at most one of the two checks defers.
    return GMU_check_AXIS2_sf(axes, argno, argindex) && GMU_check_BOX(box, argno, argindex);
}

// ---------------------------------------------------------------------------
// Array checks
// ---------------------------------------------------------------------------

#define GMU__MESSAGES(name, suffix)                                                          \
    array_messages{"GMU_check_" #name "_" #suffix, #name "array $p has unexpected length $d", \
                   #name " array has a null array pointer", #name " array $p (entry $d) is invalid"}

// Defines both checks of a pair for one element type. The name selects the test by pasting and
// also goes into the messages, so test_<name> must exist above, even if only as a null pointer.
// The messages are static because the error report keeps the addresses of their strings.
#define GMU__DEFINE_ARRAY_CHECK(name, element)                                     \
    bool GMU_check_##name##_array(const element* array, int n, int argno)          \
    {                                                                              \
        static constexpr array_messages messages = GMU__MESSAGES(name, array);     \
        return check_array<element>(messages, array, n, argno, false, test_##name); \
    }                                                                              \
    bool GMU_check_##name##_array0(const element* array, int n, int argno)         \
    {                                                                              \
        static constexpr array_messages messages = GMU__MESSAGES(name, array0);    \
        return check_array<element>(messages, array, n, argno, true, test_##name);  \
    }

// Each line defines two functions, so adding a type needs a test above and one line here. Macro
// definitions are removed again after their last use.
GMU__DEFINE_ARRAY_CHECK(int, int)
GMU__DEFINE_ARRAY_CHECK(double, double)
GMU__DEFINE_ARRAY_CHECK(char, char)
GMU__DEFINE_ARRAY_CHECK(string, GMU_string_t)
GMU__DEFINE_ARRAY_CHECK(LOGICAL, GM_LOGICAL_t)
GMU__DEFINE_ARRAY_CHECK(VECTOR, GM_VECTOR_t)
GMU__DEFINE_ARRAY_CHECK(INTERVAL, GM_INTERVAL_t)
GMU__DEFINE_ARRAY_CHECK(BOX, GM_BOX_t)
GMU__DEFINE_ARRAY_CHECK(UVBOX, GM_UVBOX_t)
GMU__DEFINE_ARRAY_CHECK(UV, GM_UV_t)
GMU__DEFINE_ARRAY_CHECK(POINTER, GMU_pointer_t)
GMU__DEFINE_ARRAY_CHECK(VECTOR1, GM_VECTOR1_t)
GMU__DEFINE_ARRAY_CHECK(ERROR_sf, GM_ERROR_sf)
GMU__DEFINE_ARRAY_CHECK(AXIS1_sf, GM_AXIS1_sf_t)
GMU__DEFINE_ARRAY_CHECK(AXIS2_sf, GM_AXIS2_sf_t)
GMU__DEFINE_ARRAY_CHECK(PARAM_sf, GM_PARAM_sf)
#undef GMU__DEFINE_ARRAY_CHECK

// A size array's entries are never read, so only its shape is checked.
bool GMU_check_size_array(const void* array, int n, int argno)
{
    // The array comes as an untyped pointer, so check_array could not index it; the shape test is
    // called directly with the same kind of messages.
    static constexpr array_messages messages = GMU__MESSAGES(size, array);
    return check_array_shape(messages, array, n, argno, false);
}

bool GMU_check_size_array0(const void* array, int n, int argno)
{
    static constexpr array_messages messages = GMU__MESSAGES(size, array0);
    // Differs from the check above in accepting n = 0, in which case the pointer may be null as
    // well.
    return check_array_shape(messages, array, n, argno, true);
}
#undef GMU__MESSAGES
