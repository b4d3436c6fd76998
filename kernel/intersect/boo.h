// BOO: the boolean module's result codes and face classes, as far as other
// modules and the debug printers name them.
#pragma once

// The result of a boolean operation ("no_errors" ... "bad_face_detected").
inline constexpr int BOO_c_count = 35;
// The result of a face-set boolean ("fi_no_errors" ... "fi_failure").
inline constexpr int BOO_fi_c_count = 20;

// Where a face of one body lies against the other body.
enum BOO__face_class_t : int {
    BOO__unclassified,
    BOO__inside,
    BOO__outside,
    BOO__parallel,
    BOO__opposite,
    BOO__backface
};

// Registers the escapes "BOO_c", "BOO_fi_c" and "BOO__face_class_t"
// (boo_printers.cpp): each value's name, the bare number for another value.
void BOO_register_printers();

// ===========================================================================
// h12: decision tables, region and face colouring, region enquiry
// ===========================================================================

struct FACE_s;
struct LIST_s;

// The boolean operation record as the tables read it: the operation code
// (0 unite, 1 subtract body 0 from body 1, 2 intersect) is its third word.
struct BOO_operation_record {
    int word0;
    int word1;
    int operation;
};

// The boolean data of a face in an operation (ephemeral class 76): location
// class against the other body, the other face's side class (the outcome
// once decided), and the decision state (2 undecided, 0 surviving, 1 not).
struct BOO_g_face {
    int unused[4];
    int location_class;
    int other_side_class;
    int state;
};
inline constexpr int BOO_g_face_ephemeral = 76;

// Every report of the boolean module carries this code.
inline constexpr int BOO_report_code = 120;

// The face-outcome table's entry: the face's side class after the operation
// (1 to 4), or 0 when the face does not survive. Arguments outside
// operation 0-2, side classes 1-4, location 1-4 or body 0-1 are a severe
// internal report (unwinds).
int BOO__face_outcome_table(const BOO_operation_record* op, int own_class, int location_class,
                            int other_class, int body_index);

// The side class of a face (1 to 4) from the regions of its shell and front
// shell: one plus two for a solid shell side, plus one for a solid front.
int BOO__face_side_class(const FACE_s* face);

// Decides a face's outcome once, from its `BOO_g_face` record (a face
// without one is a severe internal report); a decided face answers its
// state. Answers 1 for a face that does not survive, else the outcome.
int BOO__face_outcome(FACE_s* face, int body_index, const BOO_operation_record* op);

// Sets sides[0] when the shell side is solid after the operation and
// sides[1] when the front is, for a face of class 2 against a face of class
// 4 (location 1) or 1 (otherwise); an entry 0 leaves them as they are.
void BOO__sides_after_operation(unsigned char sides[2], int location_class, int body_index,
                                const BOO_operation_record* op);

// The state-combination tables; a state outside 0 to 3 reads as 4.
int BOO__combine_states(int first, int second);
int BOO__combine_states_alt(int first, int second);
