// The hand-over of a result to NumPy: the array takes over the result buffer, no copy made.
#pragma once

#include "array_view.hpp"
#include "compute/dispatch.hpp"
#include "py_errors.hpp"
#include "py_ref.hpp"

namespace tavrel::py {

// RuntimeError "ShapeError/<kind>: <description>".
PyFailure shape_error_to_runtime_error(ShapeErrorKind kind);

// A float64 array over the moved result buffer, with a holder of the buffer as its base.
// Null with a RuntimeError set when the values do not fit the shape; a NumPy that cannot be
// reached is an internal fault (thrown).
Ref output_to_array(VarOutput output);

}  // namespace tavrel::py
