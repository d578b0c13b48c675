// Track comparison metrics, independent of the filter's arbitrary initial heading.
#pragma once

#include <vector>

namespace track {

struct Point3 {
    double x = 0, y = 0, z = 0;
};

// Best rotation about the vertical (z) plus translation that maps the estimate onto the truth in
// the least-squares sense, and the RMS 3-D error that remains (`rmse_aligned_m`).
struct VerticalFit {
    bool truth_mirrored = false;  // fitted against the truth with y negated (left-handed truth)
    double yaw_rad = 0;      // rotation applied to the estimate
    Point3 offset;           // then this translation
    double rmse_m = 0;       // RMS of |R e + offset - t|
};

// Closed-form 2-D Procrustes on the horizontal components (centred; yaw = atan2 of the summed
// cross and dot products of the centred pairs) and the mean vertical difference. The two tracks
// must have the same length (pairs by index); an empty pair gives an all-zero fit.
VerticalFit fitAboutVertical(const std::vector<Point3> &estimate, const std::vector<Point3> &truth,
                             bool mirror_truth = false);

// A truth recorded in a left-handed frame (for instance a z-up frame with only z negated) is a
// mirror image of the navigation frame, which no rotation fits. This tries the truth as it is and
// mirrored (y negated) and returns the fit with the smaller error; `truth_mirrored` says which.
VerticalFit fitAboutVerticalEitherHandedness(const std::vector<Point3> &estimate,
                                             const std::vector<Point3> &truth);

// R(yaw) p + offset.
Point3 applyFit(const VerticalFit &fit, const Point3 &p);

// Sum of the distances between consecutive points.
double pathLength(const std::vector<Point3> &points);

double distance(const Point3 &a, const Point3 &b);

}  // namespace track
