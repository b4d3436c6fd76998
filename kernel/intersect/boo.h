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
