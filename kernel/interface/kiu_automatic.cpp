// KIU_AUTOMATIC: conversion of older-interface arguments, the token sets and
// the validators of tokens, integers, strings, reals, vectors and boxes.
//
// Invariants:
//  - the shared working pools (tags, lists, directions, outputs) are used
//    only by the outermost routine, each filled from its start by every
//    conversion;
//  - arrays of node pointers are sized by the size of a node pointer;
//  - every validator raises `KIU_error` at its first fault and so never
//    returns after one; a type outside its kind is reported (class 2) and
//    otherwise ignored.
#include "kernel/interface/kiu_args.h"

#include "kernel/data/ds_traverse.h"
#include "kernel/data/lis.h"
#include "kernel/data/mod_services.h"
#include "kernel/base/err.h"
#include "kernel/interface/kiu.h"
#include "kernel/check/gch.h"
#include "kernel/maths/mat.h"
#include "kernel/maths/res.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Turns argument records from the caller's form, tags and flat arrays, into node pointers and
// geometry types, checks them against numbered kinds, and turns node results back into tags.
// `KIU_convert_args` has to run before `KIU_validate_args`, because the validators of tags, lists,
// vectors and boxes read the `working` pointers that conversion fills. On the way out
// `KIU_provide_outputs` supplies null-filled node arrays and `KIU_convert_outputs` later reads
// them, making lists permanent before their tags leave. A constant table of token sets drives the
// token checks, and four pool counters are the mutable state shared between calls.
const char* const module_name = "KIU";
const char* const file_label = "KIU_AUTOMATIC";

// ---------------------------------------------------------------------------
// Token sets
// ---------------------------------------------------------------------------

constexpr int no_base = INT_MIN;  // a set without a base value

// Both ends are inclusive. The pair 0, 0 cannot serve as a real range, since `in_set` takes it as
// the end of the list.
struct token_range {
    int low;
    int high;
};

// A set is a list of ranges with a base, or the union of sets `first_part`
// to `last_part` (plus `extra`, accepted always).
struct token_set {
    int number;
    const char* name;
    // Failure code that `KIU_vld_cod` raises for a value outside the set. A union reports its own
    // code, not that of a part: 5666 raises 900 when checked against set 22 but 110 when checked
    // against set 30.
    int failure;
    // The value just outside the ranges that is accepted only when nulls are allowed; set 10 takes
    // 5000 only then, but 5001 to 5011 always.
    int base;
    // Unused slots are zero-initialised and so end the list. Set 44 fills all four, in which case
    // the end of the array stops the scan; a fifth range would need a larger array.
    token_range ranges[4];
    // Non-zero makes the set a union, and its own `ranges` and `base` are then not consulted. The
    // parts are set numbers, not table positions, and must be consecutive.
    int first_part = 0;
    int last_part = 0;
    int extra = no_base;
};

// Rows must stay in ascending order of `number` without gaps, because `find_set` computes the
// position from the number and does not compare the field. A gap inside a set, such as 4 in set 32
// (1 to 3, 5 to 18), needs separate ranges.
constexpr token_set token_sets[] = {
    {2, "KI_cod_logical", 908, no_base, {{0, 1}}},
    {3, "KI_cod_ty", 30, no_base, {}, 4, 18, 13000},
    {4, "KI_cod_tyen", 30, 1000, {{1001, 1003}}},
    {5, "KI_cod_tyge", 30, 2000, {{2001, 2004}}},
    {6, "KI_cod_typt", 30, 2500, {{2501, 2501}}},
    {7, "KI_cod_tycu", 30, 3000, {{3001, 3009}}},
    {8, "KI_cod_tysu", 30, 4000, {{4001, 4011}}},
    {9, "KI_cod_tybl", 30, 4600, {{4601, 4605}}},
    {10, "KI_cod_tyto", 30, 5000, {{5001, 5011}}},
    {11, "KI_cod_tyas", 30, 5050, {{5051, 5051}}},
    {12, "KI_cod_tyin", 30, 5070, {{5071, 5071}}},
    {13, "KI_cod_tyad", 30, 6000, {{6001, 6003}, {6005, 6005}}},
    {14, "KI_cod_tyat", 30, 7000, {{7001, 7002}}},
    {15, "KI_cod_tyfe", 30, 12000, {{12001, 12009}}},
    {16, "KI_cod_rada", 30, 8000, {{8001, 8006}, {8013, 8015}, {8017, 8028}}},
    {17, "KI_cod_tyua", 30, 9000, {{9001, 9999}}},
    {18, "KI_cod_tyli", 30, 10000, {{10001, 10003}}},
    {19, "KI_cod_rq", 350, no_base, {}, 20, 21},
    {20, "KI_cod_rqac", 350, 5800, {{5801, 5807}}},
    {21, "KI_cod_rqap", 350, 5900, {{5901, 5907}}},
    {22, "KI_cod_en", 900, no_base, {}, 23, 31},
    {23, "KI_cod_enve", 900, 5100, {{5101, 5104}}},
    {24, "KI_cod_ened", 900, 5300, {{5301, 5308}}},
    {25, "KI_cod_enlo", 900, 5400, {{5401, 5403}}},
    {26, "KI_cod_ensh", 900, 5500, {{5501, 5504}}},
    {27, "KI_cod_enby", 900, 5600, {{5601, 5605}}},
    {28, "KI_cod_enwr", 900, 5620, {{5621, 5622}}},
    {29, "KI_cod_ense", 900, 5640, {{5641, 5642}}},
    {30, "KI_cod_enst", 110, 5660, {{5661, 5665}}},
    {31, "KI_cod_encl", 900, 5700, {{5701, 5703}}},
    {32, "KI_cod_slip", 38, 0, {{1, 3}, {5, 18}}},
    {33, "KI_cod_slmp", 38, 0, {{1, 2}}},
    {34, "KI_cod_slab", 38, 0, {{1, 3}}},
    {35, "KI_cod_sler", 38, 13100, {{13101, 13107}}},
    {36, "KI_cod_slst", 38, 13200, {{13201, 13206}}},
    {37, "KI_cod_sllo", 38, 13300, {{13301, 13307}}},
    {38, "KI_cod_rtlo", 900, 13400, {{13401, 13403}}},
    {39, "KI_cod_slfi", 38, 13500, {{13501, 13501}}},
    {40, "KI_cod_slcp", 38, 13600, {{13601, 13603}}},
    {41, "KI_cod_slba", 38, 13650, {{13651, 13654}}},
    {42, "KI_cod_slle", 38, 13680, {{13681, 13682}}},
    {43, "KI_cod_slpk", 30, 13690, {{13691, 13692}}},
    {44, "KI_cod_rrop", 350, 0, {{1, 9}, {11, 13}, {15, 15}, {18, 53}}},
    {45, "KI_cod_papr", 989, 13700, {{13701, 13746}}},
    {46, "KI_cod_rtst", 900, 13800, {{13801, 13810}, {13812, 13840}}},
    {47, "KI_cod_srop", 38, 13900, {{13901, 13913}}},
    {48, "KI_cod_maop", 38, 14000, {{14001, 14010}}},
    {49, "KI_cod_oufo", 38, 14100, {{14101, 14104}, {14120, 14121}}},
    {50, "KI_cod_atop", 38, 14200, {{14201, 14203}}},
    {51, "KI_cod_mdop", 38, 14300, {{14301, 14302}, {14304, 14304}}},
    {52, "KI_cod_bbev", 38, 14400, {{14401, 14409}}},
    {53, "KI_cod_bbop", 38, 14500, {{14501, 14503}}},
    {54, "KI_cod_cicl", 38, 14610, {{14611, 14614}}},
    {55, "KI_cod_clop", 38, 14700, {{14701, 14710}}},
    {56, "KI_cod_cfcl", 38, 14800, {{14801, 14813}}},
    {57, "KI_cod_imop", 38, 14900, {{14901, 14903}}},
    {58, "KI_cod_idop", 38, 15000, {{15001, 15004}}},
    {59, "KI_cod_rtto", 900, 15100, {{15101, 15116}}},
    {60, "KI_cod_byty", 38, 15200, {{15201, 15205}}},
    {61, "KI_cod_padi", 38, 15300, {{15301, 15301}}},
    {62, "KI_cod_rtcl", 900, 15400, {{15401, 15407}}},
    {63, "KI_cod_rtmd", 900, 15500, {{15501, 15502}}},
    {64, "KI_cod_mdfa", 900, 15600, {{15601, 15606}}},
    {65, "KI_cod_rtkn", 900, 15700, {{15701, 15702}}},
    {66, "KI_cod_cbop", 38, 15800, {{15801, 15802}}},
    {67, "KI_cod_boop", 38, 15900, {{15901, 15915}}},
    {68, "KI_cod_blec", 38, 16000, {{16001, 16014}}},
    {69, "KI_cod_blcc", 38, 16050, {{16051, 16074}}},
    {70, "KI_cod_inop", 38, 16100, {{16101, 16105}}},
    {71, "KI_cod_crop", 38, 16200, {{16201, 16202}}},
    {72, "KI_cod_sicl", 38, 14650, {{14651, 14653}}},
    {73, "KI_cod_tsop", 38, 16300, {{16301, 16303}}},
    {74, "KI_cod_rtts", 900, 16400, {{16401, 16406}}},
    {75, "KI_cod_idty", 38, 16500, {{16501, 16503}}},
    {76, "KI_cod_chop", 38, 16600, {{16601, 16611}}},
    {77, "KI_cod_sltr", 38, 16700, {{16701, 16703}}},
    {78, "KI_cod_shop", 38, 16800, {{16801, 16801}}},
    {79, "KI_cod_loch", 38, 16900, {{16901, 16903}}},
    {80, "KI_cod_rtof", 38, 17000, {{17001, 17005}, {17009, 17009}, {17013, 17018}}},
    {81, "KI_cod_pfop", 38, 17100, {{17101, 17101}}},
    {82, "KI_cod_rttl", 900, 17200, {{17201, 17204}}},
    {83, "KI_cod_trsh", 38, 17300, {{17301, 17306}}},
    {84, "KI_cod_fxft", 38, 17400, {{17401, 17421}}},
    {85, "KI_cod_fxfe", 38, 17450, {{17451, 17473}}},
};
// Catches a row added or dropped without a change to the limits, but not two rows swapped.
static_assert(std::size(token_sets) == KIU_last_token_set - KIU_first_token_set + 1);

// Returns null for a number outside the limits, which the public callers turn into false, null, 0
// or a report.
const token_set* find_set(int number)
{
    if (number < KIU_first_token_set || number > KIU_last_token_set) return nullptr;
    return &token_sets[number - KIU_first_token_set];
}

// Membership test for plain sets and unions. A union passes `allow_null` down, so with nulls
// allowed set 3 also accepts the base of each part: 5000 passes through set 10, whereas without
// nulls it is refused and 5001 still passes.
bool in_set(const token_set& set, int value, bool allow_null)
{
    if (set.first_part != 0) {
        if (set.extra != no_base && value == set.extra) return true;
        for (int part = set.first_part; part <= set.last_part; ++part) {
            // The result of `find_set` is dereferenced unchecked, so the part numbers in the table
            // have to name existing sets. A part may not lead back to its own union, or the
            // recursion would not end.
            if (in_set(*find_set(part), value, allow_null)) return true;
        }
        return false;
    }
    if (allow_null && set.base != no_base && value == set.base) return true;
    for (const token_range& range : set.ranges) {
        // The logical set's range 0 to 1 is not mistaken for the end, because its high value is
        // non-zero.
        if (range.low == 0 && range.high == 0) break;
        if (value >= range.low && value <= range.high) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Shared working pools of the outermost routine
// ---------------------------------------------------------------------------

node* tag_pool[KIU_pool_size];
node* list_pool[KIU_pool_size];
vector direction_pool[KIU_pool_size];
// Kept apart from the input pools and reset only by `KIU_provide_outputs`, so providing outputs
// does not overwrite the inputs converted for the same routine.
node* output_pool[KIU_pool_size];  // the node outputs, tags and lists alike
// Counts elements already handed out, not arguments: after tag arguments of 3 and 5 entries the
// second starts at 3 and the counter stands at 8.
int tag_pool_used = 0;
int list_pool_used = 0;
int direction_pool_used = 0;
int output_pool_used = 0;

// Working storage of `count` elements: from the pool while the routine is
// outermost and the pool has room, else temporary memory.
template <class T>
T* working_storage(T* pool, int& used, int count, bool nested)
{
    // A request is served whole or not at all. One that does not fit leaves the counter alone, so
    // a later, smaller request can still come from the pool. Nested routines take the other
    // branch, since the outermost routine may still be using its pool entries.
    if (!nested && used + count <= KIU_pool_size) {
        T* storage = pool + used;
        used += count;
        return storage;
    }
    return static_cast<T*>(DS_alloc(static_cast<int>(sizeof(T)) * count, 2, nullptr));
}

// Reports at the mild level and comes back, so each validator returns straight after it and the
// argument goes untested.
void report_bad_type(const char* routine, const char* message)
{
    ERR_report(module_name, file_label, routine, ERR_mild_internal, 0, message);
}

// The node of a tag argument's value; dead, null (unless allowed) and mark
// tags raise 22.
node* node_of_argument_tag(int value, bool allow_null, const char* name, int index)
{
    // Zero with nulls allowed is the one case that yields a null node. Zero without that
    // permission is not looked up but falls into the error below.
    if (value == 0 && allow_null) return nullptr;
    node* n = value != 0 ? DS_node_of_tag(value) : nullptr;
    // Type 0 stands in for a missing node so that the test below can be written without reading
    // through null.
    const int type = n != nullptr ? DS_node_type(n) : 0;
    if (n == nullptr || type == MARK_nt || type == PMARK_nt) {
        KIU_error(2, KI_not_a_tag, name, index, NULL_INT, nullptr, value,
                  "Dead or null tag #$d in $s [$d]", value, name, index);
    }
    // Reached only with a live node that is not a mark, because `KIU_error` unwinds.
    return n;
}

// Needs a non-null node. The node type is tested first, because `list_type` may be read only once
// the node is known to be a list.
bool is_tag_list(node* n)
{
    return DS_node_type(n) == LIST_nt && reinterpret_cast<LIST_s*>(n)->list_type == LIS_tag_type;
}

// A node is a position inside the size box when each coordinate is at most
// half the modelling size, or exceeds it by a relative amount of at most
// `RES_relative`.
bool inside_size_box(const vector& v)
{
    const double half = RES_size() * 0.5;
    for (double c : {v.x, v.y, v.z}) {
        const double a = std::fabs(c);
        // The first test also guards the division: `a` exceeds `half` there and so is not zero.
        // The excess is measured relative to the coordinate: with a half size of 500, a coordinate
        // of 625 gives 1 - 500/625 = 0.2, which is then compared with `RES_relative`.
        if (a > half && 1.0 - half / a > RES_relative) return false;
    }
    return true;
}

// Drops components below `RES_small` before they are squared, so that they add nothing to the
// magnitude tested for vector type 171.
double component_or_zero(double c)
{
    return std::fabs(c) < RES_small ? 0.0 : c;
}

}  // namespace

// ---------------------------------------------------------------------------
// Token sets
// ---------------------------------------------------------------------------

bool KIU_token_in_set(int set_number, int value, bool allow_null)
{
    const token_set* set = find_set(set_number);
    return set != nullptr && in_set(*set, value, allow_null);
}

const char* KIU_token_set_name(int set_number)
{
    const token_set* set = find_set(set_number);
    return set != nullptr ? set->name : nullptr;
}

// Returns 0 for an unknown set.
int KIU_token_set_failure(int set_number)
{
    const token_set* set = find_set(set_number);
    return set != nullptr ? set->failure : 0;
}

// Checks the values in order and raises at the first one outside the set, with its zero-based
// index. A count of zero or less passes, though the set number is still checked.
void KIU_vld_cod(int set_number, int count, const int* values, bool allow_null, const char* name)
{
    const token_set* set = find_set(set_number);
    if (set == nullptr) {
        report_bad_type("KIU_vld_cod", "Arg type not a KI_cod_...");
        return;
    }
    for (int i = 0; i < count; ++i) {
        if (in_set(*set, values[i], allow_null)) continue;
        KIU_error(4, set->failure, name, i, NULL_INT, nullptr, NULL_INT,
                  "$s [$d] = %$d which is not a $s", name, i, values[i], set->name);
    }
}

// Maps a type token to a node type or to a wider class. Base tokens are mapped as well, so 2500
// gives `POINT_nt` just as 2501 does, and 5050 gives `ASSEMBLY_nt` like 5008 and 5051. Keep it in
// step with the type token sets 4 to 18 when a token is added.
int KIU_node_class_of_token(int token)
{
    auto between = [token](int low, int high) { return token >= low && token <= high; };
    switch (token) {
    case 1000: case 13000: return ENTITY_cl;
    case 1001: case 2000: return GEOMETRY_cl;
    case 1002: case 5000: return TOPOLOGY_cl;
    case 1003: case 6000: return ASSOCIATED_DATA_cl;
    case 2001: case 2500: case 2501: return POINT_nt;
    case 2002: case 3000: return CURVE_cl;
    // 4007 has no node type of its own here and is answered with the general surface class, like
    // the range 4600 to 4605 below.
    case 2003: case 4000: case 4007: return SURFACE_cl;
    case 2004: return TRANSFORM_nt;
    case 3001: return LINE_nt;
    case 3002: return CIRCLE_nt;
    case 3003: return ELLIPSE_nt;
    case 3004: return INTERSECTION_nt;
    case 3005: return PARACURVE_nt;
    case 3006: case 3007: case 3008: return PE_CURVE_nt;
    case 3009: return TRIMMED_CURVE_nt;
    case 4001: return PLANE_nt;
    case 4002: return CYLINDER_nt;
    case 4003: return CONE_nt;
    case 4004: return SPHERE_nt;
    case 4005: return TORUS_nt;
    case 4006: return PARASURF_nt;
    case 4008: return OFFSET_SURF_nt;
    case 4009: return SWEPT_SURF_nt;
    case 4010: return SPUN_SURF_nt;
    case 4011: return PE_SURF_nt;
    case 5001: return VERTEX_nt;
    case 5002: return EDGE_nt;
    case 5003: return LOOP_nt;
    case 5004: return FACE_nt;
    case 5005: return SHELL_nt;
    case 5006: return BODY_nt;
    case 5007: case 5070: case 5071: return INSTANCE_nt;
    case 5008: case 5050: case 5051: return ASSEMBLY_nt;
    case 5009: return WORLD_nt;
    case 5010: return HALFEDGE_nt;
    case 5011: return REGION_nt;
    case 6001: case 9000: return ATTRIBUTE_nt;
    case 6002: return LIST_nt;
    case 6003: return ATTRIB_DEF_nt;
    case 6005: return FEATURE_nt;
    default: break;
    }
    if (between(4600, 4605)) return SURFACE_cl;
    // Leaves out 8007 to 8012 and 8016, the same gaps as in token set 16.
    if (between(7000, 7002) || between(8000, 8006) || between(8013, 8015) || between(8017, 8028)) {
        return ATTRIBUTE_nt;
    }
    if (between(10000, 10003)) return LIST_nt;
    if (between(12000, 12009)) return FEATURE_nt;
    ERR_report(module_name, file_label, "KIU_node_class_of_token", ERR_mild_internal, 0,
               ">%d< not a KI_cod_ty", token);
    // Gives callers a definite value after the report, which comes back at this level.
    return 1;
}

// ---------------------------------------------------------------------------
// Value validators
// ---------------------------------------------------------------------------

void KIU_vld_int(int type, int count, const int* values, bool allow_null, const char* name)
{
    if (type < 104 || type > 112) {
        report_bad_type("KIU_vld_int", "Arg type not a KIU_int_...");
        return;
    }
    for (int i = 0; i < count; ++i) {
        const int v = values[i];
        switch (type) {
        case 106:
            if (v != 3 && v != 4) {
                KIU_error(2, 135, name, i, NULL_INT, nullptr, NULL_INT,
                          "$s [$d] = $d which is not 3 or 4", name, i, v);
            }
            break;
        case 108:
        case 109:
            // With nulls allowed 0 passes and -1 raises; without them both raise. Types 108 and
            // 109 share the test and differ only in the failure code, 29 or 109.
            if (v < 0 || (v == 0 && !allow_null)) {
                KIU_error(2, type == 108 ? 29 : 109, name, i, NULL_INT, nullptr, NULL_INT,
                          "$s [$d] = $d which is <= 0", name, i, v);
            }
            break;
        case 110:
            // The two conditions exclude each other through `allow_null`, and each has its own
            // code: -1 raises 902 when nulls are allowed and 903 when they are not, while 0 raises
            // only 903.
            if (allow_null && v < 0) {
                KIU_error(2, 902, name, i, NULL_INT, nullptr, NULL_INT,
                          "$s [$d] = $d which is negative", name, i, v);
            }
            if (!allow_null && v <= 0) {
                KIU_error(2, 903, name, i, NULL_INT, nullptr, NULL_INT,
                          "$s [$d] = $d which is less than or equal to 0", name, i, v);
            }
            break;
        case 111:
            if (v < 2) {
                KIU_error(2, 132, name, i, NULL_INT, nullptr, NULL_INT,
                          "$s [$d] = $d which is less than 2", name, i, v);
            }
            break;
        default:  // 104, 105, 107, 112: no test
            // Leaves the whole function, not just the switch: the type is the same for every
            // element, so there is nothing further to look at.
            return;
        }
    }
}

// The string is measured by `count`, not by a terminator, so a null character inside the count is
// a fault. For the three characters a, newline, b the error names index 1 and character code 10.
void KIU_vld_chr(int type, int count, const char* values, const char* name)
{
    int code = 0;
    switch (type) {
    // Type 86 accepts any characters, so the array is not read at all.
    case 86: return;
    case 87: code = 565; break;
    case 88: code = 11; break;
    case 89: code = 561; break;
    case 90: code = 1002; break;
    default:
        report_bad_type("KIU_vld_chr", "Arg type not a KIU_chr_...");
        return;
    }
    for (int i = 0; i < count; ++i) {
        const char c = values[i];
        // Only null, newline and carriage return are refused; other control characters, a tab for
        // instance, pass.
        if (c != '\0' && c != '\n' && c != '\r') continue;
        KIU_error(2, code, name, i, NULL_INT, nullptr, NULL_INT, "Non-printable character <$d> at $s [$d]",
                  static_cast<int>(c), name, i);
    }
}

void KIU_vld_dbl(int type, int count, const double* values, bool allow_null, const char* name)
{
    if (type < 91 || type > 103 || type == 93) {
        report_bad_type("KIU_vld_dbl", "Arg type not a KIU_dbl_...");
        return;
    }
    // Of the accepted real types only 96, 99 and 100 have a limit; the rest return before the
    // array is read.
    if (type != 96 && type != 99 && type != 100) return;
    for (int i = 0; i < count; ++i) {
        const double v = values[i];
        if (type == 100) {
            // Written as a negated comparison so that a NaN, for which every comparison is false,
            // is refused along with zero and negative values. Type 100 does not look at
            // `allow_null`.
            if (!(v > 0.0)) {
                KIU_error(2, 40, name, i, NULL_INT, nullptr, NULL_INT,
                          "$s [$d] = $f which is less than or equal to 0.0", name, i, v);
            }
        } else if (allow_null) {
            // With nulls allowed the tolerance plays no part: zero and positive values below
            // `RES_linear` are both accepted.
            if (v < 0.0) {
                KIU_error(2, type == 96 ? 14 : 18, name, i, NULL_INT, nullptr, NULL_INT,
                          "$s [$d] = $f which is negative", name, i, v);
            }
        } else if (!(v > RES_linear())) {
            KIU_error(2, type == 96 ? 15 : 16, name, i, NULL_INT, nullptr, NULL_INT,
                      "$s [$d] = $f which is less than RES_linear", name, i, v);
        }
    }
}

// Through `KIU_validate_args`, types 168 to 170 arrive here as the directions computed by
// `KIU_convert_args`, and the other types as the caller's own vectors.
void KIU_vld_vec(int type, int count, const vector* values, bool allow_null, const char* name)
{
    if (type < 167 || type > 174) {
        report_bad_type("KIU_vld_vec", "Arg type not a KIU_vec_...");
        return;
    }
    for (int i = 0; i < count; ++i) {
        const vector v = values[i];
        switch (type) {
        case 168:
        case 169:
        case 170:
            // An exact test without tolerance, so a very short vector passes. Type 168 raises 25,
            // types 169 and 170 raise 31.
            if (v.x == 0.0 && v.y == 0.0 && v.z == 0.0) {
                KIU_error(2, type == 168 ? 25 : 31, name, i, NULL_INT, nullptr, NULL_INT,
                          "$s [$d] = $v which is exactly zero", name, i, v);
            }
            break;
        case 171: {
            // With nulls allowed a vector of this type is not tested at all, whatever its length.
            if (allow_null) break;
            const double x = component_or_zero(v.x);
            const double y = component_or_zero(v.y);
            const double z = component_or_zero(v.z);
            // Compares squares and so needs no square root. A magnitude equal to `RES_linear`
            // counts as too short.
            if (RES_linear_squared() >= x * x + y * y + z * z) {
                KIU_error(2, 31, name, i, NULL_INT, nullptr, NULL_INT,
                          "$s [$d] = $v which has a magnitude less than RES_linear", name, i, v);
            }
            break;
        }
        case 172:
            if (!inside_size_box(v)) {
                KIU_error(2, 911, name, i, NULL_INT, nullptr, NULL_INT,
                          "$s [$d] = $v which is not a good pvec", name, i, v);
            }
            break;
        default:  // 167, 173, 174: no test
            return;
        }
    }
}

// Runs the geometry check inside a handler and treats any non-zero result as a bad box, so the
// caller sees failure 909 whatever the particular fault was.
void KIU_vld_box(const box& b, const char* name)
{
    const int fault = GCH_check_handler(module_name, "KIU_vld_box", [&] { return GCH__box(b, 0); });
    if (fault != 0) {
        KIU_error(2, 909, name, 0, NULL_INT, nullptr, NULL_INT, "Bad box $b in $s", b, name);
    }
}

// Hands each argument to the validator of its kind, in argument order, so when several arguments
// are at fault the first is the one reported. For tokens, integers, strings and reals `working`
// must already be set by whoever built the record, because `KIU_convert_args` does not touch those
// kinds.
void KIU_validate_args(int n_inputs, const KIU_arg_descriptor* descriptors,
                       const KIU_arg_record* records)
{
    for (int a = 0; a < n_inputs; ++a) {
        const KIU_arg_descriptor& d = descriptors[a];
        const KIU_arg_record& r = records[a];
        const bool allow_null = d.allow_null != 0;
        switch (d.kind) {
        case KIU_kind_token:
            KIU_vld_cod(d.type, r.count, static_cast<const int*>(r.working), allow_null, d.name);
            break;
        case KIU_kind_int:
            KIU_vld_int(d.type, r.count, static_cast<const int*>(r.working), allow_null, d.name);
            break;
        case KIU_kind_tag:
            // Passes the caller's tags next to the converted nodes; both arrays have `count`
            // entries and match index by index.
            KIU_vld_tag(d.type, r.count, static_cast<node* const*>(r.working),
                        static_cast<const int*>(r.caller), d.allow_empty_list != 0, d.name);
            break;
        case KIU_kind_list:
            KIU_vld_list(d.type, r.count, static_cast<node* const*>(r.working),
                         static_cast<const int*>(r.caller), d.name);
            break;
        case KIU_kind_string:
            KIU_vld_chr(d.type, r.count, static_cast<const char*>(r.working), d.name);
            break;
        case KIU_kind_real:
            KIU_vld_dbl(d.type, r.count, static_cast<const double*>(r.working), allow_null, d.name);
            break;
        case KIU_kind_vector:
            KIU_vld_vec(d.type, r.count, static_cast<const vector*>(r.working), allow_null, d.name);
            break;
        case KIU_kind_box:
            // Reads a single box and ignores `count`, so `working` must not be null.
            KIU_vld_box(*static_cast<const box*>(r.working), d.name);
            break;
        // Kinds without a validator pass unchecked.
        default:
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Conversion
// ---------------------------------------------------------------------------

void KIU_convert_args(int n_inputs, const KIU_arg_descriptor* descriptors, KIU_arg_record* records,
                      bool nested)
{
    // Reset even for a nested routine, though such a routine takes no pool storage. The output
    // counter is left to `KIU_provide_outputs`.
    tag_pool_used = 0;
    list_pool_used = 0;
    direction_pool_used = 0;
    for (int a = 0; a < n_inputs; ++a) {
        const KIU_arg_descriptor& d = descriptors[a];
        KIU_arg_record& r = records[a];
        switch (d.kind) {
        case KIU_kind_tag:
        case KIU_kind_list: {
            if (r.count <= 0) break;
            const bool is_list = d.kind == KIU_kind_list;
            // Storage already supplied in the record is kept, and must hold `count` node pointers.
            if (r.working == nullptr) {
                r.working = is_list ? working_storage(list_pool, list_pool_used, r.count, nested)
                                    : working_storage(tag_pool, tag_pool_used, r.count, nested);
            }
            const int* tags = static_cast<const int*>(r.caller);
            node** nodes = static_cast<node**>(r.working);
            // All tags of the argument are looked up before any list is expanded, so a dead tag in
            // the last place raises before lists are built for the earlier ones.
            for (int i = 0; i < r.count; ++i) {
                nodes[i] = node_of_argument_tag(tags[i], d.allow_null != 0, d.name, i);
            }
            if (!is_list) break;
            for (int i = 0; i < r.count; ++i) {
                node* n = nodes[i];
                if (n == nullptr) continue;
                // After this branch each non-null entry is a temporary pointer list, whichever
                // form the caller used: a tag list is converted entry by entry, and anything else,
                // including a list of another type, becomes the single entry of a new list.
                if (is_tag_list(n)) {
                    const bool tree = d.type == 144;
                    // The marks used to find cycles need an open traversal. Each top-level list
                    // gets its own, so marks from one tree do not affect the next. Only type 144
                    // descends into sublists.
                    if (tree) DS_traverse_start();
                    nodes[i] = reinterpret_cast<node*>(KIU_convert_tag_list(
                        reinterpret_cast<LIST_s*>(n), d.allow_null_entries != 0, tree, d.name, false));
                    if (tree) DS_traverse_end();
                } else {
                    LIST_s* wrapped = LIS_create(LIS_pointer_type, LIS_temporary);
                    LIS_append_pointer(wrapped, n);
                    nodes[i] = reinterpret_cast<node*>(wrapped);
                }
            }
            break;
        }
        case KIU_kind_vector: {
            if (d.type < 168 || d.type > 170) {
                // Vectors that need no scaling are shared with the caller, not copied, so writing
                // through `working` would change the caller's array.
                r.working = r.caller;
                break;
            }
            if (r.count <= 0) break;
            vector* out = working_storage(direction_pool, direction_pool_used, r.count, nested);
            const vector* in = static_cast<const vector*>(r.caller);
            // The result goes to separate storage, leaving the caller's vectors as they were
            // given.
            for (int i = 0; i < r.count; ++i) out[i] = MAT_normalise_scaled(in[i]);
            r.working = out;
            break;
        }
        case KIU_kind_box: {
            // Interface layout: low x, low y, low z, high x, high y, high z.
            const double* corners = static_cast<const double*>(r.caller);
            // Storage for the box must already be in the record. Corners 1, 2, 3, 4, 5, 6 become x
            // from 1 to 4, y from 2 to 5 and z from 3 to 6.
            box* b = static_cast<box*>(r.working);
            *b = box{{corners[0], corners[3]}, {corners[1], corners[4]}, {corners[2], corners[5]}};
            break;
        }
        default:
            break;
        }
    }
}

void KIU_provide_outputs(int n_outputs, const KIU_arg_descriptor* descriptors, KIU_arg_record* records,
                         bool nested)
{
    output_pool_used = 0;
    for (int a = 0; a < n_outputs; ++a) {
        const KIU_arg_descriptor& d = descriptors[a];
        KIU_arg_record& r = records[a];
        if (d.kind != KIU_kind_tag && d.kind != KIU_kind_list) continue;
        // Skips empty outputs and those whose record already brings storage; such storage is not
        // cleared here.
        if (r.count <= 0 || r.working != nullptr) continue;
        node** nodes = working_storage(output_pool, output_pool_used, r.count, nested);
        // Pool and temporary memory may hold old pointers. With the entries nulled, an output the
        // routine does not set is later converted to tag 0.
        for (int i = 0; i < r.count; ++i) nodes[i] = nullptr;
        r.working = nodes;
    }
}

// Builds a new temporary pointer list with one entry for each entry of `tag_list`, which is itself
// left unchanged, so positions stay the same. With `tree` set, entries that are tag lists are
// replaced by their own converted lists, recursively; otherwise they stay as plain nodes.
// `in_tree` only selects the failure code for a bad entry: 510 at the top, 1004 below it.
LIST_s* KIU_convert_tag_list(LIST_s* tag_list, bool allow_null_entries, bool tree, const char* name,
                             bool in_tree)
{
    LIST_s* converted = LIS_create(LIS_pointer_type, LIS_temporary);
    const int list_tag = DS_tag_of_node(tag_list);
    // List entries count from 1, unlike the argument arrays, and the error below reports that
    // number.
    for (int i = 1; i <= tag_list->list_length; ++i) {
        int value = 0;
        LIS_copy_entries(&value, tag_list, i, 1);
        node* n = nullptr;
        // A zero entry passes as null only with permission. A non-zero tag that finds no node is
        // an error even then.
        if (value != 0 || !allow_null_entries) {
            n = value != 0 ? DS_node_of_tag(value) : nullptr;
            if (n == nullptr) {
                KIU_error(2, in_tree ? 1004 : 510, name, i, i, nullptr, list_tag,
                          "Dead or null tag #$d in list #$d, entry $d in $s", value, list_tag, i, name);
            }
        }
        if (tree && n != nullptr && is_tag_list(n)) {
            node* self = reinterpret_cast<node*>(tag_list);
            // A list is marked when its first sublist is met and stays marked while its entries
            // are processed, so the marked lists are those on the path from the root. If A holds B
            // and B holds A, converting A marks it, and inside B the entry A is found marked and
            // raises 1006. A list that holds itself is caught the same way.
            if (!DS_traverse_is_set(self, NULL_INT)) DS_traverse_set(self, NULL_INT);
            if (DS_traverse_is_set(n, NULL_INT)) {
                KIU_error(2, 1006, name, i, i, n, DS_tag_of_node(n), "Cyclic reference to $=node in $s", n,
                          name);
            }
            n = reinterpret_cast<node*>(
                KIU_convert_tag_list(reinterpret_cast<LIST_s*>(n), false, true, name, true));
        }
        LIS_append_pointer(converted, n);
    }
    if (tree) {
        node* self = reinterpret_cast<node*>(tag_list);
        // Removing the mark allows the same sublist to appear twice side by side, in which case it
        // is converted twice; only a list inside itself is refused. The test is needed because a
        // list without sublists was never marked.
        if (DS_traverse_is_set(self, NULL_INT)) DS_traverse_unset(self, NULL_INT);
    }
    return converted;
}

namespace {

// Makes a list permanent and, when it has no owner, attaches it to the
// session's current partition.
void keep_list(LIST_s* list)
{
    if (DS_node_permanence(list) != DS_permanent) LIS_make_permanent(list);
    if (list->owner == nullptr) {
        MOD_attach_to_partition(reinterpret_cast<node*>(list), DS_roll_data()->current_partition);
    }
}

int tag_for_output(node* n)
{
    if (n == nullptr) return 0;
    // A list must outlive the call before its tag is given out, so it is made permanent first.
    // Other nodes are passed on as they are, and null becomes tag 0.
    if (DS_node_type(n) == LIST_nt) keep_list(reinterpret_cast<LIST_s*>(n));
    return DS_tag_of_node(n);
}

}  // namespace

// Builds a permanent tag list from a pointer list, keeping order and length. For a list of an
// edge, a pointer list and a null, the result holds the edge's tag, the tag of a newly built tag
// list, and 0. The input may be freed on the way, so callers must go on with the returned list
// only.
LIST_s* KIU_node_list_to_tags(LIST_s* pointer_list)
{
    LIST_s* tags = LIS_create(LIS_tag_type, LIS_permanent);
    MOD_attach_to_partition(reinterpret_cast<node*>(tags), DS_roll_data()->current_partition);
    for (int i = 1; i <= pointer_list->list_length; ++i) {
        node* entry = LIS_pointer_at(pointer_list, i);
        if (entry != nullptr && DS_node_type(entry) == LIST_nt) {
            LIST_s* sub = reinterpret_cast<LIST_s*>(entry);
            if (sub->list_type == LIS_pointer_type) {
                // The sublist is converted before its entry is written, because the parent has to
                // store the tag of the new list; the old sublist may be gone after this call.
                entry = reinterpret_cast<node*>(KIU_node_list_to_tags(sub));
            } else if (sub->list_type >= LIS_real_type && sub->list_type <= LIS_tag_type) {
                // A sublist that holds values or tags needs no conversion, but it must be
                // permanent before its tag is stored.
                keep_list(sub);
            }
        }
        const int value = entry != nullptr ? DS_tag_of_node(entry) : 0;
        LIS_insert_entries(tags, &value, NULL_INT, 1, LIS_insert_mode);
    }
    // Frees the input only if it is permanent and nobody owns it. A temporary list or one with an
    // owner is left alone.
    if (pointer_list->owner == nullptr && DS_node_permanence(pointer_list) == DS_permanent) {
        LIS_free(pointer_list);
    }
    return tags;
}

// Writes results to the caller's arrays for tags, lists and boxes; other kinds are not handled
// here. `count` must be final by now, since exactly that many tags are written, and `working` may
// be null only for an empty tag or list output.
void KIU_convert_outputs(int n_outputs, const KIU_arg_descriptor* descriptors,
                         KIU_arg_record* records)
{
    for (int a = 0; a < n_outputs; ++a) {
        const KIU_arg_descriptor& d = descriptors[a];
        KIU_arg_record& r = records[a];
        switch (d.kind) {
        case KIU_kind_tag:
        case KIU_kind_list: {
            node** nodes = static_cast<node**>(r.working);
            int* tags = static_cast<int*>(r.caller);
            for (int i = 0; i < r.count; ++i) {
                node* n = nodes[i];
                // Pointer lists mean nothing to the caller, so for list outputs they are rebuilt
                // as tag lists before the tag is taken.
                if (d.kind == KIU_kind_list && n != nullptr && DS_node_type(n) == LIST_nt &&
                    reinterpret_cast<LIST_s*>(n)->list_type == LIS_pointer_type) {
                    n = reinterpret_cast<node*>(KIU_node_list_to_tags(reinterpret_cast<LIST_s*>(n)));
                }
                tags[i] = tag_for_output(n);
            }
            break;
        }
        case KIU_kind_box: {
            const box* b = static_cast<const box*>(r.working);
            double* corners = static_cast<double*>(r.caller);
            // The reverse of the reordering in `KIU_convert_args`: all low values first, then all
            // high values.
            const double values[6] = {b->x.low, b->y.low, b->z.low, b->x.high, b->y.high, b->z.high};
            std::memcpy(corners, values, sizeof values);
            break;
        }
        default:
            break;
        }
    }
}

// Puts outputs into an empty state. Array outputs only have their count set to 0, with the
// caller's memory untouched, while single outputs are overwritten with a zero of their kind and
// keep their count.
void KIU_clear_outputs(int n_outputs, const KIU_arg_descriptor* descriptors, KIU_arg_record* records)
{
    for (int a = 0; a < n_outputs; ++a) {
        const KIU_arg_descriptor& d = descriptors[a];
        KIU_arg_record& r = records[a];
        if (!d.single) {
            r.count = 0;
            continue;
        }
        // A single output that the caller did not ask for has no address to write to.
        if (r.caller == nullptr) continue;
        switch (d.kind) {
        // A token output keeps its present value; it does not fall into the integer zero of the
        // default case.
        case KIU_kind_token: break;
        case KIU_kind_string: *static_cast<char*>(r.caller) = '\0'; break;
        case KIU_kind_real: *static_cast<double*>(r.caller) = 0.0; break;
        case KIU_kind_vector: *static_cast<vector*>(r.caller) = vector{0.0, 0.0, 0.0}; break;
        // Clears the six doubles of the interface layout, since `caller` points at those and not
        // at a `box`.
        case KIU_kind_box: std::memset(r.caller, 0, 6 * sizeof(double)); break;
        // Covers tags, lists and integers, each a single `int` on the caller's side, where 0 is
        // also the null tag.
        default: *static_cast<int*>(r.caller) = 0; break;
        }
    }
}
