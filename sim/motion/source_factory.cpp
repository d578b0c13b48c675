/*
 * Maps a motion name to a source. The fixed names and the csv: prefix are tested first; whatever
 * is left goes to namedCourse(), whose empty result is what marks a name as unknown.
 */
#include "source_factory.h"

#include "csv_replay.h"

namespace motion {

std::unique_ptr<MotionSource> makeMotionSource(const MotionChoice &c, std::string &err) {
    if (c.kind == "still") return std::make_unique<StillSource>();
    if (c.kind == "still-tilted") {
        return std::make_unique<StillSource>(c.tiltRollDeg * kDegToRad, c.tiltPitchDeg * kDegToRad,
                                             c.tiltYawDeg * kDegToRad);
    }
    // rfind() from position 0 is a prefix test: "csv:a.csv" hands "a.csv" to the replay source.
    if (c.kind.rfind("csv:", 0) == 0) {
        auto src = std::make_unique<CsvReplaySource>(c.kind.substr(4));
        if (!src->ok()) {
            err = src->error();
            return nullptr;
        }
        return src;
    }
    std::vector<Footfall> f = namedCourse(c.kind, c.walkS, c.gait);
    if (f.empty()) {
        err = "unknown motion '" + c.kind + "' (still, still-tilted, line, loop, turns, stairs, csv:FILE)";
        return nullptr;
    }
    return std::make_unique<WalkSource>(std::move(f), c.gait, c.kind);
}

} // namespace motion
