// Session options: the ROLL_DATA and SESSION_DATA nodes and their setters.
//
// The options live in two permanent nodes so that a rollback restores them
// with the model. Invariants:
//  - a setter stores a value only when it differs from the stored one, and
//    logs the node before that first store;
//  - a refused value leaves the node unchanged and unlogged;
//  - the resync operations pass the stored values to their setters again,
//    which changes no value but reruns the setters' effects on the modules
//    (bulletin-board recording, precisions).
#include <cstring>

#include "kernel/data/mod_services.h"
#include "kernel/maths/res.h"

namespace {

// Stores `value` into `field` of an option node when it differs, logging the
// node first.
template <class Node, class T>
void store(Node* option_node, T& field, const T& value)
{
    if (std::memcmp(&field, &value, sizeof(T)) == 0) return;
    DS_log_if_old(reinterpret_cast<node*>(option_node));
    field = value;
}

int set_logical(bool ROLL_DATA_s::*field, bool value)
{
    ROLL_DATA_s* roll = DS_roll_data();
    // Only the low byte of a logical is compared and stored.
    const bool stored = static_cast<bool>(static_cast<unsigned char>(value) & 0xFFu);
    store(roll, roll->*field, stored);
    return 0;
}

}  // namespace

int MOD_set_receive_user_fld(bool value) { return set_logical(&ROLL_DATA_s::receive_user_fld, value); }
int MOD_set_local_check_on(bool value) { return set_logical(&ROLL_DATA_s::local_check_on, value); }
int MOD_set_data_check_on(bool value) { return set_logical(&ROLL_DATA_s::data_check_on, value); }
int MOD_set_self_int_check_on(bool value) { return set_logical(&ROLL_DATA_s::self_int_check_on, value); }
int MOD_set_generated_surfs_on(bool value) { return set_logical(&ROLL_DATA_s::generated_surfs_on, value); }
int MOD_set_general_topology_on(bool value) { return set_logical(&ROLL_DATA_s::general_topology_on, value); }
int MOD_set_keep_edge_curve_on(bool value) { return set_logical(&ROLL_DATA_s::keep_edge_curve_on, value); }

int MOD_set_bulletin_board_on(int value, bool force)
{
    if (value < 0 || value > 2) return 1;
    if (!MOD_bb_set_state(value, force)) return 1;
    ROLL_DATA_s* roll = DS_roll_data();
    store(roll, roll->bulletin_board_on, static_cast<std::int32_t>(value));
    return 0;
}

namespace {

int set_ranged(std::int32_t ROLL_DATA_s::*field, int value, int low, int high)
{
    if (value < low || value > high) return 1;
    ROLL_DATA_s* roll = DS_roll_data();
    store(roll, roll->*field, static_cast<std::int32_t>(value));
    return 0;
}

}  // namespace

int MOD_set_binary_text(int value) { return set_ranged(&ROLL_DATA_s::binary_text, value, 1, 12); }
int MOD_set_snapshot_binary_text(int value) { return set_ranged(&ROLL_DATA_s::snapshot_binary_text, value, 1, 4); }
int MOD_set_continuity_check(int value) { return set_ranged(&ROLL_DATA_s::continuity_check, value, 0, 1); }

int MOD_set_angular_prec(double value)
{
    if (RES_set_precision(value) != 0) return 1;
    ROLL_DATA_s* roll = DS_roll_data();
    if (roll->angular_prec != value) {
        DS_log_if_old(reinterpret_cast<node*>(roll));
        roll->angular_prec = value;
    }
    return 0;
}

int MOD_set_linear_prec(double value)
{
    ROLL_DATA_s* roll = DS_roll_data();
    if (roll->linear_prec != value) {
        DS_log_if_old(reinterpret_cast<node*>(roll));
        roll->linear_prec = value;
    }
    RES_set_session_precision(value);
    return 0;
}

int MOD_set_current_partition(PARTITION_s* partition)
{
    ROLL_DATA_s* roll = DS_roll_data();
    store(roll, roll->current_partition, partition);
    return 0;
}

int MOD_set_bulletin_board(BULLETIN_BOARD_s* board)
{
    ROLL_DATA_s* roll = DS_roll_data();
    store(roll, roll->bulletin_board, board);
    return 0;
}

int DS_set_attrib_def_chain(ATTRIB_DEF_s* first, int)
{
    SESSION_DATA_s* session = DS_session_data();
    store(session, session->attrib_def, first);
    return 0;
}

int MOD_set_roll_forward(bool value)
{
    if (DS__mark_system_on() || DS_roll_file_open()) return 3;
    DS_set_roll_forward(value);
    SESSION_DATA_s* session = DS_session_data();
    store(session, session->roll_forward, value);
    return 0;
}

int MOD_set_tag_limit(int limit)
{
    if (limit != 0 && limit < DS_highest_tag()) return 2;
    SESSION_DATA_s* session = DS_session_data();
    store(session, session->tag_limit, static_cast<std::int32_t>(limit));
    DS_set_tag_limit(limit == 0 ? DS_tag_limit_none : limit);
    return 0;
}

namespace {

// Closes the open roll file and records that none is open.
void close_roll_file(SESSION_DATA_s* session)
{
    store(session, session->rollback_size, static_cast<std::int32_t>(0));
    DS_roll_off();
}

}  // namespace

int MOD_set_rollback_size(int bytes)
{
    if (DS_partition_rollback_mode() || DS__mark_system_on()) return 4;
    SESSION_DATA_s* session = DS_session_data();
    if (bytes == 0) {
        if (session->rollback_size != 0) close_roll_file(session);
        return 0;
    }
    if (bytes == session->rollback_size) return 0;
    if (session->rollback_size != 0) close_roll_file(session);
    const int obtained = DS_roll_on(bytes);
    if (obtained > 0) {
        store(session, session->rollback_size, static_cast<std::int32_t>(obtained));
        return 0;
    }
    switch (DS_state()) {
    case 4: return 5;
    case 12: return 4;
    default: return 0;
    }
}

int MOD_set_parameter_check_on(bool) { return 0; }
int MOD_set_journal_on(bool) { return 0; }
int MOD_set_journal_open(int) { return 0; }

int MOD_resync_roll_data()
{
    ROLL_DATA_s* roll = DS_roll_data();
    MOD_set_receive_user_fld(roll->receive_user_fld);
    MOD_set_local_check_on(roll->local_check_on);
    MOD_set_data_check_on(roll->data_check_on);
    MOD_set_self_int_check_on(roll->self_int_check_on);
    MOD_set_generated_surfs_on(roll->generated_surfs_on);
    MOD_set_general_topology_on(roll->general_topology_on);
    MOD_set_keep_edge_curve_on(roll->keep_edge_curve_on);
    MOD_set_bulletin_board_on(roll->bulletin_board_on, true);
    MOD_set_binary_text(roll->binary_text);
    MOD_set_snapshot_binary_text(roll->snapshot_binary_text);
    MOD_set_continuity_check(roll->continuity_check);
    MOD_set_angular_prec(roll->angular_prec);
    MOD_set_linear_prec(roll->linear_prec);
    return MOD_set_current_partition(roll->current_partition);
}

int MOD_resync_session_data()
{
    SESSION_DATA_s* session = DS_session_data();
    DS_set_attrib_def_chain(session->attrib_def);
    return MOD_set_tag_limit(session->tag_limit);
}
