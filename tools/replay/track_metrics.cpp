/*
 * Measures how far an estimated track lies from a reference track once the unknown starting
 * heading and position are taken out. The fit centres both tracks on their means, derives a yaw
 * and an offset, then sends the estimate through applyFit to get the remaining error. trackFigures
 * needs that finished fit, so the fit comes first, with the truth in the same frame. The functions
 * share no state; everything passes through arguments and results.
 */
#include "track_metrics.h"

#include <algorithm>

#include <cmath>

namespace track {

VerticalFit fitAboutVertical(const std::vector<Point3> &estimate,
                             const std::vector<Point3> &truth_in, bool mirror_truth) {
    VerticalFit fit;
    fit.truth_mirrored = mirror_truth;
    // Mirroring works on a copy, so callers that go on with a mirrored fit must negate y in their
    // own truth too.
    std::vector<Point3> truth = truth_in;
    if (mirror_truth) {
        for (Point3 &p : truth) {
            p.y = -p.y;
        }
    }
    const size_t n = estimate.size() < truth.size() ? estimate.size() : truth.size();
    if (n == 0) {
        return fit;
    }
    Point3 me, mt;
    for (size_t k = 0; k < n; k++) {
        me.x += estimate[k].x;
        me.y += estimate[k].y;
        me.z += estimate[k].z;
        mt.x += truth[k].x;
        mt.y += truth[k].y;
        mt.z += truth[k].z;
    }
    me.x /= (double)n;
    me.y /= (double)n;
    me.z /= (double)n;
    mt.x /= (double)n;
    mt.y /= (double)n;
    mt.z /= (double)n;

    // Maximise sum t'.(R e'): tan(yaw) = sum(e' x t') / sum(e' . t') over the horizontal parts.
    double cross = 0, dot = 0;
    // A centred estimate point (1, 0) against truth (0, 1) gives cross 1 and dot 0, hence a yaw of
    // +90 degrees.
    for (size_t k = 0; k < n; k++) {
        const double ex = estimate[k].x - me.x, ey = estimate[k].y - me.y;
        const double tx = truth[k].x - mt.x, ty = truth[k].y - mt.y;
        cross += ex * ty - ey * tx;
        dot += ex * tx + ey * ty;
    }
    fit.yaw_rad = std::atan2(cross, dot);
    const double c = std::cos(fit.yaw_rad), s = std::sin(fit.yaw_rad);
    // The estimate's mean is rotated before it is subtracted, because applyFit rotates first and
    // translates second.
    fit.offset.x = mt.x - (c * me.x - s * me.y);
    fit.offset.y = mt.y - (s * me.x + c * me.y);
    fit.offset.z = mt.z - me.z;

    double sum2 = 0;
    for (size_t k = 0; k < n; k++) {
        const Point3 p = applyFit(fit, estimate[k]);
        const double dx = p.x - truth[k].x, dy = p.y - truth[k].y, dz = p.z - truth[k].z;
        sum2 += dx * dx + dy * dy + dz * dz;
    }
    fit.rmse_m = std::sqrt(sum2 / (double)n);
    return fit;
}

VerticalFit fitAboutVerticalEitherHandedness(const std::vector<Point3> &estimate,
                                             const std::vector<Point3> &truth) {
    const VerticalFit as_recorded = fitAboutVertical(estimate, truth, false);
    const VerticalFit mirrored = fitAboutVertical(estimate, truth, true);
    // On equal errors the strict comparison keeps the truth as recorded.
    return mirrored.rmse_m < as_recorded.rmse_m ? mirrored : as_recorded;
}

Point3 applyFit(const VerticalFit &fit, const Point3 &p) {
    const double c = std::cos(fit.yaw_rad), s = std::sin(fit.yaw_rad);
    Point3 out;
    out.x = c * p.x - s * p.y + fit.offset.x;
    out.y = s * p.x + c * p.y + fit.offset.y;
    out.z = p.z + fit.offset.z;
    return out;
}

double distance(const Point3 &a, const Point3 &b) {
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double pathLength(const std::vector<Point3> &points) {
    double sum = 0;
    for (size_t k = 1; k < points.size(); k++) {
        sum += distance(points[k - 1], points[k]);
    }
    return sum;
}

double horizontalPathLength(const std::vector<Point3> &points) {
    double sum = 0;
    for (size_t k = 1; k < points.size(); k++) {
        sum += std::hypot(points[k].x - points[k - 1].x, points[k].y - points[k - 1].y);
    }
    return sum;
}

// The sign of z is dropped: (3, 4, -12) gives 5 horizontal, 12 vertical and 13 in total.
Split split(const Point3 &d) {
    Split s;
    s.horizontal_m = std::hypot(d.x, d.y);
    s.vertical_m = std::fabs(d.z);
    s.total_m = std::hypot(s.horizontal_m, d.z);
    return s;
}

TrackFigures trackFigures(const std::vector<Point3> &estimate, const std::vector<Point3> &truth,
                          const VerticalFit &fit) {
    TrackFigures f;
    f.distance_m = horizontalPathLength(truth);
    f.distance_3d_m = pathLength(truth);
    // Displacements are differences of points, so only the yaw may act on them; the offset would
    // add a false shift.
    VerticalFit rotation = fit;
    rotation.offset = Point3{};
    const Point3 &e0 = estimate.front(), &e1 = estimate.back();
    const Point3 &t0 = truth.front(), &t1 = truth.back();
    const Point3 de = applyFit(rotation, Point3{e1.x - e0.x, e1.y - e0.y, e1.z - e0.z});
    f.final_error = split(Point3{de.x - (t1.x - t0.x), de.y - (t1.y - t0.y), de.z - (t1.z - t0.z)});
    f.percent = f.distance_m > 0 ? f.final_error.horizontal_m / f.distance_m * 100.0 : NAN;
    // The 1 m floor governs courses under 20 m: a 10 m walk closes within 1 m, a 100 m walk within
    // 5 m.
    f.closed = std::hypot(t1.x - t0.x, t1.y - t0.y) <= std::max(1.0, 0.05 * f.distance_m);
    // Left unrotated, since a turn about the vertical changes none of the three lengths.
    f.return_to_start = split(Point3{e1.x - e0.x, e1.y - e0.y, e1.z - e0.z});
    return f;
}

}  // namespace track
