// Intersection test of two segments of the plane, used by the node-patch
// walk and the gradient-line tracing.
#pragma once

class fem_Point2;

// 1 when the segments AB and CD meet (parameters within 1e-9 of [0, 1]) and
// x then holds the meeting point; 0 otherwise, x untouched. Parallel
// segments never meet, overlapping ones included.
int segment_intersection(const fem_Point2& a, const fem_Point2& b, const fem_Point2& c,
                         const fem_Point2& d, fem_Point2* x);
