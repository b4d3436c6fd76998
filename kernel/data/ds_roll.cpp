// DS_ROLL: roll-file rollback and the mark system. Both keep, for each mark,
// the frames changed since the mark before it, and move the whole model
// between marks on top of the change chains (ds_pm.cpp).
//
// One step's record, in both schemes: the new frames (address only, or the
// whole frame with roll forward), the deleted frames, the copies of changed
// frames as they were at the previous mark, and, with roll forward, the
// changed frames as they are now. The roll file keeps records in the
// rollback file (ds_rf.cpp); the mark system hands them to the application's
// mark callbacks (gmf_mark.h) and keeps its mark headers, newest first, in
// frustrum memory.
//
// Invariants:
// - only one scheme is live at a time;
// - after a mark is made the chains are folded (every frame [old]) and the
//   change count is 0; restored frames are [old] with their bulletin-board
//   byte, ephemeral ring and traversal bits cleared;
// - tags issued before a rollback are never issued again (the tag counters
//   are saved before and restored after every roll).
//
// States of the mark system: off --DS_mark_start--> on --DS_mark_stop or
// module stop--> off (every mark deleted).

#include <cstdint>
#include <cstring>

#include "kernel/data/ds.h"
#include "kernel/data/ds_pm_heads.h"
#include "kernel/base/err.h"
#include "kernel/base/null_values.h"
#include "kernel/base/pth.h"
#include "kernel/model/gmf.h"
#include "frustrum/fru.h"

namespace {

struct DS__mark_header {
    int id;
    DS__mark_header* newer;
    DS__mark_header* older;
    int records[5];  // by kind 1 to 4
    long long bytes[5];
};

struct DS__record_head {
    std::uint64_t address;
    std::uint64_t length;
};

int DS__roll_mark = NULL_INT;
bool DS__roll_forward = false;
bool DS__marks_on = false;
bool DS__mark_forward = false;
int DS__next_mark_id = 1;
DS__mark_header* DS__current = nullptr;
DS__mark_header* DS__new_header = nullptr;

bool DS__frustrum_mark_code(int code) { return code == 162 || code == 163 || code == 169 || code == 170; }

void DS__resignal(const char* routine, const char* message, int code)
{
    ERR_report("DS", "DS_ROLL", routine, ERR_resignal, code, message, code);
}

// Makes a restored frame [old] with its transient header state cleared. A
// chain head's link word names the first member of the chain it heads, and
// comes back as recorded, as it does when the log is undone.
void DS__make_old(DS_node_header* h)
{
    DS__set_kind(*h, DS_kind_old);
    DS__set_bb_byte(*h, 0);
    h->ring = nullptr;
    DS__set_eph_byte(*h, 0);
    DS__set_traversal_bits(*h, 0);
    if (DS__header_type(*h) != CHAIN_HEAD_nt) h->chain = nullptr;
}

// Writes the fields and tag of a saved copy image into the frame it copies.
void DS__restore_copy_image(const DS_node_header* image, long long length)
{
    DS_node_header* frame = image->ring;
    std::memcpy(frame + 1, image + 1, static_cast<std::size_t>(length - DS_header_size));
    frame->node_tag = image->node_tag;
    DS__make_old(frame);
    frame->chain = nullptr;  // its copy link
}

// Calls write(kind, frame, address_only, head_address) for every record of
// the current step, in the order new, deleted, copy, mod; stops at the first
// false.
template <class Write>
bool DS__write_step(bool forward, bool mark_system, Write&& write)
{
    for (DS_node_header* h = DS__pm_first(DS_new_chain); h != nullptr; h = h->chain)
        if (DS_header_kind(*h) == DS_kind_new && !write(1, h, !forward, h)) return false;
    for (int i = 0; DS_node_header* h = DS__pm_held_head(DS_new_chain, i); ++i)
        if (!write(1, h, !forward, h)) return false;
    for (DS_node_header* h = DS__pm_first(DS_del_chain); h != nullptr; h = h->chain)
        if (DS_header_kind(*h) == DS_kind_deleted && !write(3, h, false, h)) return false;
    for (int i = 0; DS_node_header* h = DS__pm_held_head(DS_del_chain, i); ++i)
        if (!write(3, h, false, h)) return false;
    for (DS_node_header* h = DS__pm_first(DS_copy_chain); h != nullptr; h = h->chain)
        if (DS_header_kind(*h) == DS_kind_copy && !write(4, h, false, mark_system ? h->ring : h)) return false;
    if (forward)
        for (DS_node_header* h = DS__pm_first(DS_copy_chain); h != nullptr; h = h->chain)
            if (DS_header_kind(*h) == DS_kind_copy && !write(2, h->ring, false, h->ring)) return false;
    return true;
}

void DS__free_mark_header(DS__mark_header* m)
{
    const int bytes = static_cast<int>(sizeof(DS__mark_header));
    void* memory = m;
    int status = 0;
    FMFREE(&bytes, &memory, &status);
}

void DS__delete_mark(DS__mark_header* m)
{
    if (GMF_mark_check(m->id, false)) GMF_mark_delete(m->id, false);
    if (m->newer != nullptr) m->newer->older = m->older;
    if (m->older != nullptr) m->older->newer = m->newer;
    if (DS__current == m) DS__current = m->older != nullptr ? m->older : m->newer;
    DS__free_mark_header(m);
}

void DS__delete_newer_than(DS__mark_header* m)
{
    while (m != nullptr && m->newer != nullptr) DS__delete_mark(m->newer);
}

void DS__delete_older_than(DS__mark_header* m)
{
    while (m != nullptr && m->older != nullptr) DS__delete_mark(m->older);
}

DS__mark_header* DS__add_new_mark()
{
    if (DS__new_header != nullptr) {
        ERR_report("DS", "DS_ROLL", "add_new_mark", ERR_warning, 0, "new_header_g = $p, calling FMFREE", DS__new_header);
        DS__free_mark_header(DS__new_header);
        DS__new_header = nullptr;
    }
    const int bytes = static_cast<int>(sizeof(DS__mark_header));
    void* memory = nullptr;
    int status = 0;
    FMALLO(&bytes, &memory, &status);
    if (memory == nullptr)
        ERR_report("DS", "DS_ROLL", "add_new_mark", ERR_exception, DS_code_out_of_memory,
                   "Couldn't get memory for roll mark!");
    auto* m = static_cast<DS__mark_header*>(memory);
    std::memset(m, 0, sizeof *m);
    m->id = DS__next_mark_id++;
    DS__new_header = m;
    return m;
}

void DS__read_image(int mark, DS__record_head& head, char* into)
{
    GMF_mark_read(mark, static_cast<int>(head.length), into, false);
}

// Reads the next record of `mark` and makes its node again, as an old
// node, at the address it had.
void recreate_node(int mark, DS__record_head& head)
{
    GMF_mark_read(mark, sizeof head, reinterpret_cast<char*>(&head), false);
    char* address = reinterpret_cast<char*>(static_cast<std::uintptr_t>(head.address));
    char* chunk = DS__SA_alloc_at(address, static_cast<long long>(head.length), DS_domain_node);
    if (chunk == nullptr)
        ERR_report("DS", "DS_ROLL", "DS_mark_goto", ERR_severe, 0, "allocation failed => memory full?");
    DS__read_image(mark, head, chunk);
    DS__make_old(reinterpret_cast<DS_node_header*>(chunk));
}

// Rolls back through the record of the current mark (the changes from the
// mark before it).
void DS__mark_step_back(DS__mark_header* m)
{
    GMF_mark_open(m->id, false, false);
    DS__record_head head{};
    for (int k = 0; k < m->records[1]; ++k) {
        GMF_mark_read(m->id, sizeof head, reinterpret_cast<char*>(&head), false);
        if (head.length > 0) GMF_mark_read(m->id, static_cast<int>(head.length), nullptr, false);
        DS__SA_free_chunk(reinterpret_cast<char*>(static_cast<std::uintptr_t>(head.address)), PTH_self());
    }
    for (int k = 0; k < m->records[3]; ++k) {
        recreate_node(m->id, head);
    }
    for (int k = 0; k < m->records[4]; ++k) {
        GMF_mark_read(m->id, sizeof head, reinterpret_cast<char*>(&head), false);
        char* image = static_cast<char*>(DS_alloc(static_cast<int>(head.length), 2, nullptr));
        DS__read_image(m->id, head, image);
        auto* copy = reinterpret_cast<DS_node_header*>(image);
        copy->ring = reinterpret_cast<DS_node_header*>(static_cast<std::uintptr_t>(head.address));
        DS__restore_copy_image(copy, static_cast<long long>(head.length));
        DS_free(image);
    }
    GMF_mark_close(m->id, false);
}

// Rolls forward through the record of the mark after the current one.
void DS__mark_step_forward(DS__mark_header* m)
{
    GMF_mark_open(m->id, false, false);
    DS__record_head head{};
    for (int k = 0; k < m->records[1]; ++k) {
        recreate_node(m->id, head);
    }
    for (int k = 0; k < m->records[3]; ++k) {
        GMF_mark_read(m->id, sizeof head, reinterpret_cast<char*>(&head), false);
        GMF_mark_read(m->id, static_cast<int>(head.length), nullptr, false);
        DS__SA_free_chunk(reinterpret_cast<char*>(static_cast<std::uintptr_t>(head.address)), PTH_self());
    }
    if (m->bytes[4] > 0) GMF_mark_read(m->id, static_cast<int>(m->bytes[4]), nullptr, false);
    for (int k = 0; k < m->records[2]; ++k) {
        GMF_mark_read(m->id, sizeof head, reinterpret_cast<char*>(&head), false);
        char* address = reinterpret_cast<char*>(static_cast<std::uintptr_t>(head.address));
        DS__read_image(m->id, head, address);
        DS__make_old(reinterpret_cast<DS_node_header*>(address));
    }
    GMF_mark_close(m->id, false);
}

// Back one roll-file frame: the current rollmark's changes are undone.
void DS__roll_step_back()
{
    DS__rf_start_reading(DS__roll_mark);
    DS__rf_seek_section(1);
    while (char* address = DS__rf_read_frame(1)) DS__SA_free_chunk(address, PTH_self());
    DS__rf_seek_section(3);
    while (char* chunk = DS__rf_read_frame(3)) DS__make_old(reinterpret_cast<DS_node_header*>(chunk));
    DS__rf_seek_section(4);
    while (char* chunk = DS__rf_read_frame(3)) {
        auto* copy = reinterpret_cast<DS_node_header*>(chunk);
        DS__restore_copy_image(copy, DS__chunk_bytes(chunk));
        DS__SA_free_to_list(DS_domain_log, chunk);
    }
    DS__rf_end_reading();
    DS__roll_mark = DS__rf_previous_rollmark(DS__roll_mark);
}

// Forward one roll-file frame: the next rollmark's changes are made again.
void DS__roll_step_forward()
{
    const int next = DS__rf_next_rollmark(DS__roll_mark);
    DS__rf_start_reading(next);
    DS__rf_seek_section(3);
    while (char* address = DS__rf_read_frame(1)) DS__SA_free_chunk(address, PTH_self());
    DS__rf_seek_section(1);
    while (char* chunk = DS__rf_read_frame(3)) DS__make_old(reinterpret_cast<DS_node_header*>(chunk));
    DS__rf_seek_section(2);
    while (char* address = DS__rf_read_frame(2)) DS__make_old(reinterpret_cast<DS_node_header*>(address));
    DS__rf_end_reading();
    DS__roll_mark = next;
}

bool DS__find_deltas(int target, int* steps, int** ids, int** directions)
{
    *steps = 0;
    DS__mark_header* c = DS__current;
    DS__mark_header* t = nullptr;
    bool newer = false;
    for (DS__mark_header* m = c; m != nullptr; m = m->newer)
        if (m->id == target) {
            t = m;
            newer = true;
            break;
        }
    if (t == nullptr)
        for (DS__mark_header* m = c; m != nullptr; m = m->older)
            if (m->id == target) t = m;
    if (t == nullptr) {
        ERR_report("DS", "DS_ROLL", "find_deltas", ERR_warning, 0, "Failed because mark is internally invalid");
        return false;
    }
    if (t == c) return true;
    int n = 0;
    if (!newer) {
        for (DS__mark_header* m = c; m != t; m = m->older) {
            if (!GMF_mark_check(m->id, false)) {
                ERR_report("DS", "DS_ROLL", "find_deltas", ERR_warning, 0, "Path to mark interrupted by Frustrum");
                DS__delete_older_than(m);
                return false;
            }
            ++n;
        }
    } else {
        if (!DS__mark_forward)
            ERR_report("DS", "DS_ROLL", "find_deltas", ERR_mild_internal, 0,
                       "Attempt to roll forward with option forward off.");
        for (DS__mark_header* m = c->newer; m != t->newer; m = m->newer) {
            if (!GMF_mark_check(m->id, false)) {
                ERR_report("DS", "DS_ROLL", "find_deltas", ERR_warning, 0, "Path to mark interrupted by Frustrum");
                DS__delete_newer_than(m->older);
                return false;
            }
            ++n;
        }
    }
    *ids = static_cast<int*>(DS_alloc(4 * n, 2, nullptr));
    *directions = static_cast<int*>(DS_alloc(4 * n, 2, nullptr));
    int k = 0;
    if (!newer) {
        for (DS__mark_header* m = c; m != t; m = m->older, ++k) {
            (*ids)[k] = m->id;
            (*directions)[k] = 0;
        }
        if (!DS__mark_forward) DS__delete_newer_than(c);
    } else {
        for (DS__mark_header* m = c->newer; m != t->newer; m = m->newer, ++k) {
            (*ids)[k] = m->id;
            (*directions)[k] = 1;
        }
    }
    *steps = n;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Start and stop
// ---------------------------------------------------------------------------

namespace {
// Routines of other modules that drop caches holding node addresses.
constexpr int DS__reset_routine_limit = 60;
DS_routine DS__reset_routines[DS__reset_routine_limit];
int DS__reset_routine_count = 0;
}  // namespace

bool DS_register_reset_routine(DS_routine routine)
{
    for (int k = 0; k < DS__reset_routine_count; ++k)
        if (DS__reset_routines[k] == routine) return true;
    if (DS__reset_routine_count == DS__reset_routine_limit) return false;
    DS__reset_routines[DS__reset_routine_count++] = routine;
    return true;
}

void DS__call_reset_routines()
{
    for (int k = 0; k < DS__reset_routine_count; ++k) DS__reset_routines[k]();
}

int DS__roll_init(int action)
{
    DS__call_reset_routines();
    if (action == 1) {
        if (DS__rf_init(1) == 3) return 3;
        DS__roll_mark = NULL_INT;
        DS__roll_forward = false;
        return 1;
    }
    DS__rf_init(2);
    if (DS__marks_on) {
        DS__marks_on = false;
        DS__set_change_count(NULL_INT);
        DS__delete_all_marks();
    }
    return 3;
}

bool DS__mark_system_on() { return DS__marks_on; }

// ---------------------------------------------------------------------------
// Roll file
// ---------------------------------------------------------------------------

int DS_roll_on(int size)
{
    if (size < 0x100000 || size > 0x40000000) {
        DS__set_state(12);
        return NULL_INT;
    }
    if (DS__marks_on)
        ERR_report("DS", "DS_ROLL", "DS_roll_on", ERR_exception, 161, "Starting old rollback while new rollback is live");
    DS__roll_mark = NULL_INT;
    if (!DS__rf_open_rollfile(0x100000, size)) return NULL_INT;
    return DS__rf_size();
}

bool DS_roll_off()
{
    ERR_hold_scope hold;
    const bool was_open = DS__rf_close_rollfile();
    if (was_open) {
        DS__pm_stop_logging(PTH_self());
        for (int list = 1; list <= 3; ++list) DS__HA_unkeep_hunks(list);
    }
    DS__roll_mark = NULL_INT;
    DS__set_change_count(NULL_INT);
    return was_open;
}

int DS_roll_mark(int* mark)
{
    DS__call_reset_routines();
    bool made = false;
    ERR_protect(
        [&] {
            ERR_hold_scope hold;
            const int id = DS__rf_begin_rollmark(DS__roll_mark);
            bool good = id != NULL_INT;
            if (good && DS__roll_mark != NULL_INT) {
                int section = 0;
                good = DS__write_step(DS__roll_forward, false,
                                      [&](int kind, DS_node_header* h, bool address_only, DS_node_header*) {
                                          if (kind != section) {
                                              DS__rf_begin_section(kind);
                                              section = kind;
                                          }
                                          return DS__rf_save_frame(h, address_only);
                                      });
            }
            if (id != NULL_INT) DS__rf_end_rollmark(good ? 1 : 2);
            if (!good) {
                *mark = NULL_INT;
                return 0;
            }
            DS__pm_commit(PTH_self());
            DS__roll_mark = id;
            DS__set_change_count(0);
            DS__SA_tidy(DS_domain_log, false);
            DS__HA_keep_hunks(DS_domain_node);
            *mark = id;
            made = true;
            return 0;
        },
        [&](const ERR_record& failure) {
            if (failure.code == 180) {
                DS__set_state(20);
                *mark = NULL_INT;
            } else {
                DS__resignal("DS_roll_mark", "resignalling unknown error $d", failure.code);
            }
            return 0;
        });
    return made ? 0 : DS_state();
}

// Whether every rollmark a roll from the current one to `mark` reads, and
// `mark` itself, still has its data in the roll file.
static bool DS__roll_path_kept(int mark)
{
    if (DS__rf_rollmark_state(mark) != 2) return false;
    const int steps = DS__rf_rollmark_distance(DS__roll_mark, mark);
    int at = DS__roll_mark;
    for (int k = 0; k > steps; --k) {
        if (DS__rf_rollmark_state(at) != 2) return false;
        at = DS__rf_previous_rollmark(at);
    }
    if (!DS__roll_forward) return true;
    for (int k = 0; k < steps; ++k) {
        at = DS__rf_next_rollmark(at);
        if (DS__rf_rollmark_state(at) != 2) return false;
    }
    return true;
}

bool DS_roll_to_mark(int mark)
{
    // A rollmark given up to the ring would write stale bytes over live
    // frames: nothing is undone unless every one the roll reads is kept.
    if (!DS__roll_path_kept(mark)) return false;
    DS__call_reset_routines();
    DS_temp_clear(nullptr);
    ERR_hold_scope hold;
    DS__set_change_count(NULL_INT);
    DS__save_tag_counters();
    const int steps = DS__rf_rollmark_distance(DS__roll_mark, mark);
    DS__pm_undo(PTH_self());
    DS__SA_tidy(DS_domain_log, false);
    for (int k = 0; k > steps; --k) DS__roll_step_back();
    if (DS__roll_forward)
        for (int k = 0; k < steps; ++k) DS__roll_step_forward();
    DS__restore_tag_table();
    DS__set_change_count(0);
    return true;
}

bool DS_roll_file_open() { return DS__rf_size() != NULL_INT; }

bool DS_set_roll_forward(bool on)
{
    if (DS_roll_file_open()) return false;
    DS__roll_forward = on;
    return true;
}

bool DS_roll_forward_on() { return DS__roll_forward; }

bool DS_at_roll_mark() { return DS__roll_mark != NULL_INT && DS_change_count() == 0; }

bool DS_roll_mark_valid(int mark) { return DS__rf_rollmark_state(mark) == 2; }

// ---------------------------------------------------------------------------
// The mark system
// ---------------------------------------------------------------------------

int DS_mark_start(bool roll_forward)
{
    DS__mark_forward = roll_forward;
    DS__marks_on = true;
    DS__next_mark_id = 1;
    DS__current = nullptr;
    return 1;
}

int DS_mark_create()
{
    // Caches that hold node addresses are cleared whenever a mark is made
    // or gone to, as for the roll file.
    DS__call_reset_routines();
    return ERR_protect(
        [&]() -> int {
            DS__mark_header* m = DS__add_new_mark();
            if (DS__current != nullptr) {
                GMF_mark_open(m->id, true, false);
                DS__write_step(DS__mark_forward, true,
                               [&](int kind, DS_node_header* h, bool address_only, DS_node_header* address) {
                                   const long long length = address_only ? 0 : DS__chunk_bytes(reinterpret_cast<char*>(h));
                                   const DS__record_head head{reinterpret_cast<std::uintptr_t>(address),
                                                              static_cast<std::uint64_t>(length)};
                                   GMF_mark_write(m->id, sizeof head, reinterpret_cast<const char*>(&head), false);
                                   if (length > 0)
                                       GMF_mark_write(m->id, static_cast<int>(length), reinterpret_cast<const char*>(h),
                                                      false);
                                   ++m->records[kind];
                                   m->bytes[kind] += static_cast<long long>(sizeof head) + length;
                                   return true;
                               });
                GMF_mark_close(m->id, false);
            }
            {
                ERR_hold_scope hold;
                DS__pm_commit(PTH_self());
            }
            DS__delete_newer_than(DS__current);
            m->older = DS__current;
            if (DS__current != nullptr) DS__current->newer = m;
            DS__current = m;
            DS__new_header = nullptr;
            DS__SA_tidy(DS_domain_log, false);
            DS__HA_keep_hunks(DS_domain_node);
            DS__set_change_count(0);
            return m->id;
        },
        [&](const ERR_record& failure) -> int {
            if (DS__new_header != nullptr) {
                GMF_mark_close(DS__new_header->id, true);
                GMF_mark_delete(DS__new_header->id, true);
                DS__free_mark_header(DS__new_header);
                DS__new_header = nullptr;
            }
            if (DS__frustrum_mark_code(failure.code)) return NULL_INT;
            DS__resignal("DS_mark_create", "resignalling unknown error $d", failure.code);
            return NULL_INT;
        });
}

int DS_mark_goto(int mark)
{
    DS__call_reset_routines();
    DS_temp_clear(nullptr);
    if (DS__current == nullptr) {
        ERR_report("DS", "DS_ROLL", "DS_mark_goto", ERR_warning, 0, "There are no marks set.");
        return 1;
    }
    DS__save_tag_counters();
    int steps = 0;
    int* ids = nullptr;
    int* directions = nullptr;
    const int found = ERR_protect([&] { return DS__find_deltas(mark, &steps, &ids, &directions) ? 1 : 0; },
                                  [&](const ERR_record& failure) {
                                      if (failure.code == 162 || failure.code == 163) {
                                          ERR_report("DS", "DS_ROLL", "DS_mark_goto", ERR_warning, 0,
                                                     "Frustrum failure when trying to roll.");
                                          return 2;
                                      }
                                      DS__resignal("DS_mark_goto", "resignalling unknown error $d", failure.code);
                                      return 2;
                                  });
    if (found != 1) return found == 0 ? 1 : 2;
    auto free_arrays = [&] {
        if (ids != nullptr) DS_free(ids);
        if (directions != nullptr) DS_free(directions);
        ids = directions = nullptr;
    };
    ERR_protect(
        [&] {
            ERR_hold_scope hold;
            DS__set_change_count(NULL_INT);
            DS__pm_undo(PTH_self());
            return 0;
        },
        [&](const ERR_record& failure) {
            free_arrays();
            DS__restore_tag_table();
            DS__resignal("DS_mark_goto", "resignalling unknown error $d", failure.code);
            return 0;
        });
    const int result = ERR_protect(
        [&] {
            for (int k = 0; k < steps; ++k) {
                if (directions[k] == 0) {
                    DS__mark_header* m = DS__current;
                    DS__mark_step_back(m);
                    DS__current = m->older;
                    if (!DS__mark_forward) DS__delete_newer_than(DS__current);
                } else {
                    DS__mark_header* m = DS__current->newer;
                    DS__current = m;
                    DS__mark_step_forward(m);
                }
            }
            return 0;
        },
        [&](const ERR_record& failure) {
            free_arrays();
            DS__restore_tag_table();
            if (DS__frustrum_mark_code(failure.code)) return 3;
            DS__resignal("DS_mark_goto", "resignalling unknown error $d", failure.code);
            return 3;
        });
    if (result != 0) return result;
    DS__restore_tag_table();
    free_arrays();
    DS__set_change_count(0);
    return 0;
}

int DS_mark_stop()
{
    if (!DS__marks_on)
        ERR_report("DS", "DS_ROLL", "DS_mark_stop", ERR_mild_interface, 0, "DS_mark_stop called when mark system is off");
    DS__marks_on = false;
    DS__set_change_count(NULL_INT);
    {
        ERR_hold_scope hold;
        DS__pm_stop_logging(PTH_self());
        for (int list = 1; list <= 3; ++list) DS__HA_unkeep_hunks(list);
    }
    return DS__delete_all_marks();
}

void DS_mark_status(bool* roll_forward, int* current, bool* at_mark)
{
    *roll_forward = DS__mark_forward;
    *current = DS__current != nullptr ? DS__current->id : NULL_INT;
    *at_mark = DS_change_count() == 0;
}

namespace {

// Frees every mark header left in the list, touching no record.
void DS__forget_all_mark_headers()
{
    DS__mark_header* oldest = DS__current;
    while (oldest != nullptr && oldest->older != nullptr) oldest = oldest->older;
    while (oldest != nullptr) {
        DS__mark_header* newer = oldest->newer;
        DS__free_mark_header(oldest);
        oldest = newer;
    }
    DS__current = nullptr;
}

}  // namespace

int DS__delete_all_marks()
{
    return ERR_protect(
        [&] {
            DS__delete_newer_than(DS__current);
            while (DS__current != nullptr) DS__delete_mark(DS__current);
            return 1;
        },
        [&](const ERR_record& failure) {
            if (DS__frustrum_mark_code(failure.code)) {
                ERR_report("DS", "DS_ROLL", "DS__delete_all_marks", ERR_warning, 0, "Frustrum failure!");
                // The records the frustrum could not delete stay its own; the
                // headers are ours, and the mark list still ends empty.
                DS__forget_all_mark_headers();
                return 0;
            }
            DS__forget_all_mark_headers();
            ERR_report("DS", "DS_ROLL", "DS__delete_all_marks", ERR_resignal, failure.code,
                       "Resignalling unknown failure.");
            return 0;
        });
}
