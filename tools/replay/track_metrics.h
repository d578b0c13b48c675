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

// Sum of the horizontal (x, y) distances between consecutive points.
double horizontalPathLength(const std::vector<Point3> &points);

// A displacement or error as its 3-D length, horizontal length and vertical size.
struct Split {
    double total_m = 0, horizontal_m = 0, vertical_m = 0;
};
Split split(const Point3 &d);

// The figures of a track against its truth, none depending on the filter's initial heading.
// Distances are horizontal, as foot-mounted navigation is usually reported (the foot's up and
// down swing would add about 9 % to a level walk's 3-D path).
struct TrackFigures {
    double distance_m = 0;    // horizontal path length of the truth
    double distance_3d_m = 0; // its 3-D path length
    Split final_error;        // R (e_end - e_0) - (t_end - t_0), R the fitted yaw
    double percent = 0;       // final_error.horizontal_m / distance_m * 100; NaN for no distance
    bool closed = false;      // the truth ends where it started (within 1 m or 5 % of the distance)
    Split return_to_start;    // e_end - e_0; meaningful on a closed course only
};
// `truth` in the frame the fit used (mirrored already when the fit mirrored it); at least one pair.
TrackFigures trackFigures(const std::vector<Point3> &estimate, const std::vector<Point3> &truth,
                          const VerticalFit &fit);

}  // namespace track
