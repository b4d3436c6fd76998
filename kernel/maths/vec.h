// The numeric records that the whole kernel passes by value: the vector, the
// interval, the model-space box, the parameter box and the 3x3 matrix.
//
// A vector, interval or box is null when its first double is NULL_DOUBLE; a
// null interval or box made by the maths module has every double null. A
// non-null box keeps low <= high on each axis unless an operation says
// otherwise. Distances are in metres.
#pragma once

#include "kernel/base/null_values.h"

// Three doubles: a point (`pvec`), a direction, a normal or an axis.
struct vector {
    double x;
    double y;
    double z;
};

// Two doubles, low then high.
struct interval {
    double low;
    double high;
};

// Three intervals in the order x, y, z: six doubles x low, x high, y low,
// y high, z low, z high.
struct box {
    interval x;
    interval y;
    interval z;
};

// A parameter box: a u interval followed by a v interval.
struct uvbox {
    interval u;
    interval v;
};

// A 3x3 matrix, nine doubles row by row: element (i, j) is m[3 * i + j].
struct matrix {
    double m[9];
};

static_assert(sizeof(vector) == 24 && sizeof(interval) == 16 && sizeof(box) == 48 &&
              sizeof(uvbox) == 32 && sizeof(matrix) == 72,
              "maths records are plain packed doubles");

// A circular cone of directions: an axis and the cosine of its half-angle.
// A null cosine marks an empty cone, cosine 1 the axis direction alone,
// cosine -1 every direction. A unit direction d lies in the cone when
// d . axis is at least the cosine.
struct direction_cone {
    vector axis;
    double cosine;
};

// The null vector, interval and box, with every double NULL_DOUBLE.
inline constexpr vector null_vector{NULL_DOUBLE, NULL_DOUBLE, NULL_DOUBLE};
inline constexpr interval null_interval{NULL_DOUBLE, NULL_DOUBLE};
inline constexpr box null_box{null_interval, null_interval, null_interval};
inline constexpr direction_cone null_direction_cone{null_vector, NULL_DOUBLE};

// Whether a record is null, by its first double.
inline constexpr bool vector_is_null(const vector& v) { return v.x == NULL_DOUBLE; }
inline constexpr bool interval_is_null(const interval& i) { return i.low == NULL_DOUBLE; }

// Plain vector arithmetic shared by the maths functions.
inline constexpr vector operator+(const vector& a, const vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline constexpr vector operator-(const vector& a, const vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline constexpr vector operator-(const vector& a) { return {-a.x, -a.y, -a.z}; }
inline constexpr vector operator*(double s, const vector& a) { return {s * a.x, s * a.y, s * a.z}; }
inline constexpr vector operator*(const vector& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline constexpr bool operator==(const vector& a, const vector& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

inline constexpr double dot(const vector& a, const vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline constexpr vector cross(const vector& a, const vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A box in an orthonormal frame of its own: the kernel's one `nabx` record.
// `kind` counts the extents greater than `RES_linear` (0 a point, 1 a
// segment, 2 flat, 3 solid), `centre` is in model coordinates, the three
// `axis` vectors are unit and pairwise perpendicular, and `half_length` i
// is the distance from the centre to the faces across axis i: the box is
// centre + s1 h1 axis 1 + s2 h2 axis 2 + s3 h3 axis 3, each s in [-1, 1].
// The curve and surface builders make these and the entity boxes read them
// as centre +- extent. Boxes made from model-space boxes keep full side
// lengths instead and are held as `BOX_sided_nabx` (kernel/geometry/box.h),
// so that neither convention reaches the other's readers. The four bytes
// after `kind` are padding (the record's unused second integer).
struct nabx {
    int kind;
    vector centre;
    vector axis[3];
    double half_length[3];
};
