// The boolean module's constant decision tables (module "BOO"): what
// becomes of a face in an operation, and how two region states combine.
// Nothing writes them; every lookup checks its indices first.
#include "kernel/intersect/boo.h"

#include "kernel/base/err.h"
#include "kernel/data/ds.h"

#include <array>

namespace {

constexpr const char* boo_file = "BOO_TABLES";

// Indexed by operation (0-2), location class (1-4), body index (0-1), own
// side class (1-4), other side class (1-4), in that order of significance.
constexpr std::array<int, 384> face_outcomes = {
    // operation 0, location 1, body 0 (rows: own class 1-4)
    4, 4, 4, 4,  4, 4, 4, 4,  4, 4, 4, 4,  4, 4, 4, 4,
    // operation 0, location 1, body 1 (rows: own class 1-4)
    4, 4, 4, 4,  4, 4, 4, 4,  4, 4, 4, 4,  4, 4, 4, 4,
    // operation 0, location 2, body 0 (rows: own class 1-4)
    1, 1, 1, 1,  2, 2, 2, 2,  3, 3, 3, 3,  4, 4, 4, 4,
    // operation 0, location 2, body 1 (rows: own class 1-4)
    1, 1, 1, 1,  2, 2, 2, 2,  3, 3, 3, 3,  4, 4, 4, 4,
    // operation 0, location 3, body 0 (rows: own class 1-4)
    0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
    // operation 0, location 3, body 1 (rows: own class 1-4)
    1, 2, 3, 4,  2, 2, 4, 4,  3, 4, 3, 4,  4, 4, 4, 4,
    // operation 0, location 4, body 0 (rows: own class 1-4)
    0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
    // operation 0, location 4, body 1 (rows: own class 1-4)
    1, 2, 3, 4,  2, 2, 4, 4,  3, 4, 3, 4,  4, 4, 4, 4,
    // operation 1, location 1, body 0 (rows: own class 1-4)
    4, 4, 4, 4,  3, 3, 3, 3,  2, 2, 2, 2,  0, 0, 0, 0,
    // operation 1, location 1, body 1 (rows: own class 1-4)
    0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
    // operation 1, location 2, body 0 (rows: own class 1-4)
    0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
    // operation 1, location 2, body 1 (rows: own class 1-4)
    1, 1, 1, 1,  2, 2, 2, 2,  3, 3, 3, 3,  4, 4, 4, 4,
    // operation 1, location 3, body 0 (rows: own class 1-4)
    0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
    // operation 1, location 3, body 1 (rows: own class 1-4)
    0, 1, 1, 0,  2, 1, 2, 0,  3, 3, 1, 0,  4, 3, 2, 0,
    // operation 1, location 4, body 0 (rows: own class 1-4)
    0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
    // operation 1, location 4, body 1 (rows: own class 1-4)
    0, 1, 1, 0,  2, 1, 2, 0,  3, 3, 1, 0,  4, 3, 2, 0,
    // operation 2, location 1, body 0 (rows: own class 1-4)
    1, 1, 1, 1,  2, 2, 2, 2,  3, 3, 3, 3,  4, 4, 4, 4,
    // operation 2, location 1, body 1 (rows: own class 1-4)
    1, 1, 1, 1,  2, 2, 2, 2,  3, 3, 3, 3,  4, 4, 4, 4,
    // operation 2, location 2, body 0 (rows: own class 1-4)
    0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
    // operation 2, location 2, body 1 (rows: own class 1-4)
    0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
    // operation 2, location 3, body 0 (rows: own class 1-4)
    0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
    // operation 2, location 3, body 1 (rows: own class 1-4)
    1, 1, 1, 1,  1, 2, 1, 2,  1, 1, 3, 3,  1, 2, 3, 4,
    // operation 2, location 4, body 0 (rows: own class 1-4)
    0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
    // operation 2, location 4, body 1 (rows: own class 1-4)
    1, 1, 1, 1,  1, 2, 1, 2,  1, 1, 3, 3,  1, 2, 3, 4,
};

constexpr int combine_table[5][5] = {
    {0, 0, 2, 3, 4},
    {0, 1, 2, 3, 4},
    {2, 2, 2, 4, 4},
    {3, 3, 4, 3, 4},
    {4, 4, 4, 4, 4},
};

constexpr int combine_alt_table[5][5] = {
    {0, 0, 2, 0, 4},
    {0, 1, 2, 1, 4},
    {2, 2, 2, 2, 4},
    {3, 3, 4, 3, 4},
    {4, 4, 4, 4, 4},
};

// A state outside 0 to 3, negative ones included, reads as 4.
int state_index(int state)
{
    return state >= 0 && state <= 3 ? state : 4;
}

bool in(int value, int low, int high)
{
    return value >= low && value <= high;
}

bool solid_region_of(const SHELL_s* shell)
{
    return shell != nullptr && shell->region != nullptr && shell->region->type == 'S';
}

}  // namespace

int BOO__face_outcome_table(const BOO_operation_record* op, int own_class, int location_class,
                            int other_class, int body_index)
{
    const int operation = op != nullptr ? op->operation : -1;
    if (!in(operation, 0, 2) || !in(location_class, 1, 4) || !in(body_index, 0, 1) || !in(own_class, 1, 4) ||
        !in(other_class, 1, 4)) {
        ERR_report("BOO", boo_file, "BOO__face_outcome_table", ERR_severe, BOO_report_code,
                   "face outcome asked for operation $d, location $d, body $d, classes $d and $d", operation,
                   location_class, body_index, own_class, other_class);
        return 0;
    }
    const int index = (((operation * 4 + (location_class - 1)) * 2 + body_index) * 4 + (own_class - 1)) * 4 +
                      (other_class - 1);
    return face_outcomes[static_cast<std::size_t>(index)];
}

int BOO__face_side_class(const FACE_s* face)
{
    return 1 + (solid_region_of(face->shell) ? 2 : 0) + (solid_region_of(face->front_shell) ? 1 : 0);
}

int BOO__face_outcome(FACE_s* face, int body_index, const BOO_operation_record* op)
{
    auto* g = static_cast<BOO_g_face*>(DS_find_ephemeral(face, BOO_g_face_ephemeral));
    if (g == nullptr) {
        ERR_report("BOO", boo_file, "BOO__face_outcome", ERR_severe, BOO_report_code,
                   "face has no boolean face data");
        return 1;
    }
    if (g->state != 2) return g->state;
    const int entry = BOO__face_outcome_table(op, BOO__face_side_class(face), g->location_class,
                                              g->other_side_class, body_index);
    if (entry == 0) {
        g->state = 1;
        g->other_side_class = 1;
        return 1;
    }
    g->state = 0;
    g->other_side_class = entry;
    return entry;
}

void BOO__sides_after_operation(unsigned char sides[2], int location_class, int body_index,
                                const BOO_operation_record* op)
{
    const int entry = BOO__face_outcome_table(op, 2, location_class, location_class == 1 ? 4 : 1, body_index);
    if (entry == 0) return;
    if (entry == 3 || entry == 4) sides[0] = 1;
    if (entry == 2 || entry == 4) sides[1] = 1;
}

int BOO__combine_states(int first, int second)
{
    return combine_table[state_index(first)][state_index(second)];
}

int BOO__combine_states_alt(int first, int second)
{
    return combine_alt_table[state_index(first)][state_index(second)];
}
