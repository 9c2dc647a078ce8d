#include "recon/hull.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "recon/calibrate.h"
#include "recon/camera_search.h"
#include "recon/carve.h"
#include "recon/colour.h"
#include "recon/outline.h"
#include "recon/parallel.h"

namespace recon {

namespace {

// The grey levels of every frame, counted a few frames to a thread.
GreyHistogram HistogramOf(const TurnFrames& turn) {
    GreyHistogram histogram{};
    std::mutex adding;
    ParallelFor(static_cast<int>(turn.grey.size()), 4, [&](int begin, int end) {
        GreyHistogram part{};
        for (int k = begin; k < end; ++k) AddToHistogram(turn.grey[k].data(), turn.grey[k].size(), &part);
        std::lock_guard<std::mutex> lock(adding);
        for (int level = 0; level < 256; ++level) histogram[level] += part[level];
    });
    return histogram;
}

}  // namespace

int ThresholdFor(const TurnFrames& turn, const HullOptions& options) {
    if (options.threshold >= 0) return options.threshold;
    return AutomaticThreshold(HistogramOf(turn));
}

bool MakeSilhouettes(TurnFrames* turn, int threshold, const std::function<bool(int, int)>& keepGoing,
                     std::vector<Silhouette>* silhouettes, video_frames::FrameSource* source, std::string* error) {
    const BackgroundLevel background = BackgroundOf(HistogramOf(*turn), threshold);
    const int count = static_cast<int>(turn->grey.size());
    silhouettes->assign(count, Silhouette());
    // A few frames per worker at a time, so that the caller hears how far it
    // got and can stop it on its own thread.
    const int batch = 2 * WorkerCount();
    const BackgroundPicture* picture = source ? turn->background : nullptr;
    std::vector<std::vector<uint8_t>> rgb(picture ? batch : 0);
    for (int first = 0; first < count; first += batch) {
        const int n = std::min(batch, count - first);
        for (int i = 0; picture && i < n; ++i) {
            rgb[i].resize(static_cast<size_t>(turn->width) * turn->height * 3);
            const int k = first + i < static_cast<int>(turn->frameNumbers.size()) ? turn->frameNumbers[first + i]
                                                                                 : first + i;
            std::string why;
            if (!source->ReadFrame(k, rgb[i].data(), &why)) {
                if (error) *error = why.empty() ? "frame " + std::to_string(k) + " cannot be decoded" : why;
                return false;
            }
        }
        ParallelFor(n, 1, [&](int begin, int end) {
            for (int k = first + begin; k < first + end; ++k) {
                (*silhouettes)[k] =
                    MakeSilhouette(turn->grey[k].data(), turn->width, turn->height, threshold, background,
                                   picture ? rgb[k - first].data() : nullptr, picture ? picture->rgb.data() : nullptr);
                std::vector<uint8_t>().swap(turn->grey[k]);
            }
        });
        if (keepGoing && !keepGoing(first + n, count)) return false;
    }
    return true;
}

namespace {

// f on the silhouettes at `which`, moved out for it and back after, not copied.
template <typename F>
auto OnSome(std::vector<Silhouette>* all, const std::vector<int>& which, F f) {
    std::vector<Silhouette> some;
    for (int k : which) some.push_back(std::move((*all)[k]));
    auto answer = f(static_cast<const std::vector<Silhouette>&>(some));
    for (size_t i = 0; i < which.size(); ++i) (*all)[which[i]] = std::move(some[i]);
    return answer;
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

HullOutcome ScanHull(video_frames::FrameSource& source, const HullOptions& options, const HullCallbacks& callbacks,
                     HullResult* result, std::string* error) {
    auto stop = [&] { return callbacks.stop && callbacks.stop(); };
    auto report = [&](const char* stage, int done, int total) {
        if (callbacks.progress) callbacks.progress(stage, done, total);
    };
    if (options.resolution < 2 || options.resolution > HullOptions::kMaxResolution) {
        *error = "the resolution must be 2 to " + std::to_string(HullOptions::kMaxResolution);
        return HullOutcome::Unfit;
    }
    const bool findFocal = !options.focal;
    if (!findFocal && (!(*options.focal >= 0) || !std::isfinite(*options.focal))) {
        *error = "the focal length must be a positive number of pixels";
        return HullOutcome::Unfit;
    }
    const bool findPitch = !options.pitch;
    if (!findPitch && !(std::fabs(*options.pitch) <= 89)) {
        *error = "the camera's pitch must be within -89 to 89 degrees";
        return HullOutcome::Unfit;
    }

    TurnFrames turn;
    turn.colourFramesWanted = options.colour ? HullOptions::kColourFrames : 0;
    turn.skipDamaged = options.skipDamaged;
    turn.background = options.background;
    result->byBackground = options.background != nullptr;
    const ReadOutcome read = ReadTurn(
        source, &turn,
        [&](int done, int total) {
            report("reading frames", done, total);
            return !stop();
        },
        error);
    if (read == ReadOutcome::Stopped) return HullOutcome::Stopped;
    result->firstDamaged = turn.firstDamaged;
    if (read == ReadOutcome::Failed) return HullOutcome::Failed;

    Camera camera;
    camera.width = turn.width;
    camera.height = turn.height;
    camera.focal = findFocal ? 0 : *options.focal;
    camera.axisColumn = options.axisGiven ? options.axisColumn : camera.MidColumn();
    camera.clockwise = options.clockwise;
    camera.pitch = findPitch ? 0 : *options.pitch;
    if (!(camera.axisColumn >= 0 && camera.axisColumn <= turn.width - 1)) {
        *error = "the axis column " + Number(camera.axisColumn) + " lies outside the " +
                 std::to_string(turn.width) + "-pixel-wide frame";
        return HullOutcome::Unfit;
    }

    result->frames = turn.videoFrames;
    result->videoFrames = turn.videoFrames;
    result->skippedFrames = turn.skipped;
    result->closingFrameDropped = turn.closingFrameDropped;
    result->threshold = ThresholdFor(turn, options);
    result->camera = camera;

    const int frames = result->frames;
    const int present = static_cast<int>(turn.grey.size());
    report("silhouettes", 0, present);
    std::vector<Silhouette> silhouettes;
    error->clear();
    if (!MakeSilhouettes(&turn, result->threshold,
                         [&](int done, int total) {
                             report("silhouettes", done, total);
                             return !stop();
                         },
                         &silhouettes, &source, error))
        return error->empty() ? HullOutcome::Stopped : HullOutcome::Failed;
    // A frame that shows nothing leaves nothing of the hull.
    std::atomic<int> empty{0};
    ParallelFor(present, 1, [&](int begin, int end) {
        for (int k = begin; k < end; ++k) {
            int l, r, t, b;
            if (!silhouettes[k].Extent(&l, &r, &t, &b)) ++empty;
        }
    });
    if (empty > 0) {
        result->silhouettesEmpty = empty == present;
        return HullOutcome::NoObject;
    }
    if (SilhouettesFillTheFrame(silhouettes)) {
        *error = options.background
                     ? "every frame differs from the background picture nearly everywhere or across the frame: "
                       "was it taken with the same camera, unmoved, with nothing on the turntable?"
                     : "what stands out from the background reaches across every frame: the background is too "
                       "busy (give --background FILE, a picture or video of the empty turntable) or the object "
                       "is wider than the frame";
        return HullOutcome::Failed;
    }

    // Unless given, the axis is where the swept silhouettes are mirror
    // symmetric; a rolled picture is turned upright so carving sees rows.
    if (!options.axisGiven) {
        AxisLine axis;
        // Across gaps only the frames whose half-turn partner is there too
        // sweep a symmetric whole.
        std::vector<int> paired;
        if (turn.skipped > 0) {
            std::vector<bool> there(frames, false);
            for (int n : turn.frameNumbers) there[n] = true;
            for (int i = 0; i < present; ++i)
                if (there[(turn.frameNumbers[i] + frames / 2) % frames]) paired.push_back(i);
        }
        const bool found = turn.skipped > 0 ? OnSome(&silhouettes, paired,
                                                     [&](const std::vector<Silhouette>& some) {
                                                         return EstimateAxis(some, camera.focal, &axis);
                                                     })
                                            : EstimateAxis(silhouettes, camera.focal, &axis);
        if (found && axis.column >= 0 && axis.column <= turn.width - 1) {
            camera.axisColumn = axis.column;
            if (!NegligibleRoll(axis.roll, turn.height)) {
                camera.roll = axis.roll;
                ParallelFor(present, 1, [&](int begin, int end) {
                    for (int k = begin; k < end; ++k) silhouettes[k] = Upright(silhouettes[k], axis);
                });
            }
        }
        result->camera = camera;
    } else if (options.roll != 0) {
        const AxisLine axis{camera.axisColumn, options.roll};
        camera.roll = options.roll;
        ParallelFor(present, 1, [&](int begin, int end) {
            for (int k = begin; k < end; ++k) silhouettes[k] = Upright(silhouettes[k], axis);
        });
        result->camera = camera;
    }
    Camera upright = camera;
    upright.roll = 0;

    // How well the outlines of every frame agree when `perTurn` frames make
    // a turn (none skipped), through the camera that suits them best unless
    // it is given. Every frame, for either length: a few frames alone agree
    // with almost any turn.
    std::optional<CameraFound> searched;  // that camera, for the turn taken
    auto WeighTurn = [&](double perTurn, CameraFound* found) {
        std::vector<int> places(present);
        for (int i = 0; i < present; ++i) places[i] = i;
        const TurnSilhouettes weighed{silhouettes, places, std::max(3.0, perTurn)};
        if (!findFocal && !findPitch) {
            found->focal = upright.focal;
            found->pitch = upright.pitch;
            found->incoherence = Incoherence(weighed, upright);
            return true;
        }
        return FindCamera(weighed, upright, findFocal, findPitch, CameraSearchOptions(),
                          [&](int done, int total) {
                              report("camera", done, total);
                              return !stop();
                          },
                          found);
    };

    // The silhouettes, upright about the camera's axis, turned upright about
    // `axis` instead (as found by the rays).
    auto adoptAxis = [&](AxisLine axis) {
        const AxisLine held{camera.axisColumn, camera.roll};
        if (NegligibleRoll(axis.roll, turn.height)) axis.roll = 0;
        if (axis.roll != 0 || held.roll != 0)
            ParallelFor(static_cast<int>(silhouettes.size()), 1, [&](int begin, int end) {
                for (int k = begin; k < end; ++k) silhouettes[k] = Upright(silhouettes[k], held, axis);
            });
        camera.axisColumn = upright.axisColumn = axis.column;
        camera.roll = axis.roll;
        result->camera = camera;
    };
    // Across gaps: how well every frame's outline agrees when `perTurn`
    // frames make a turn, each reading with the axis the rays find for it
    // (the union's is unsure there) and then the camera.
    struct Reading {
        AxisLine axis;
        CameraFound camera;
    };
    auto WeighGapped = [&](double perTurn, Reading* reading) {
        const AxisLine held{camera.axisColumn, camera.roll};
        const TurnSilhouettes weighed{silhouettes, turn.frameNumbers, std::max(3.0, perTurn)};
        auto going = [&](const char* stage) {
            return [&, stage](int done, int total) {
                report(stage, done, total);
                return !stop();
            };
        };
        AxisFound found;
        if (!RefineAxis(weighed, held, upright, held, CameraSearchOptions(), going("axis"), &found)) return false;
        const bool moved =
            found.incoherence + 0.01 < found.atStart && found.axis.column >= 0 && found.axis.column <= turn.width - 1;
        reading->axis = moved ? found.axis : held;
        reading->camera.focal = upright.focal;
        reading->camera.pitch = upright.pitch;
        reading->camera.incoherence = moved ? found.incoherence : found.atStart;
        if (!findFocal && !findPitch) return true;
        Camera through = upright;
        through.axisColumn = reading->axis.column;
        const Placement place = PlacementOf(held, reading->axis, turn.height);
        return FindCamera(weighed, through, findFocal, findPitch, CameraSearchOptions(), going("camera"),
                          &reading->camera, &place);
    };
    bool axisWeighed = false;  // across gaps, with the turn

    // One turn: the first whole one of a longer video.
    int turnFrames = frames;
    result->framesPerTurn = frames;
    if (options.turnFrames > 0) {
        const int whole = static_cast<int>(std::lround(options.turnFrames));
        if (!(options.turnFrames >= 3)) {
            *error = "--turn-frames must be 3 or more";
            return HullOutcome::Unfit;
        }
        if (whole > frames) {
            *error = "--turn-frames " + Number(options.turnFrames) + " is more than the video's " +
                     std::to_string(frames) + " frames";
            return HullOutcome::Unfit;
        }
        turnFrames = whole;
        result->framesPerTurn = options.turnFrames;
    } else if (turn.skipped > 0) {
        // Past a gap the frames no longer follow one another: only the run
        // before the first can tell a turn's length, else the video is one.
        int run = 0;
        while (run < present && turn.frameNumbers[run] == run) ++run;
        std::vector<int> first(run);
        for (int i = 0; i < run; ++i) first[i] = i;
        TurnLength length =
            run >= 3 ? OnSome(&silhouettes, first,
                              [&](const std::vector<Silhouette>& some) { return EstimateTurn(some, camera.axisColumn); })
                     : TurnLength();
        // The mirror check saw the union's axis, which a camera looking down
        // or a lens misleads across gaps; the repeat itself does not depend
        // on it. The rays weigh a repeat against the video as one turn, each
        // with its own axis, and must disagree clearly to overturn the estimate.
        const bool whole = length.kind == TurnLength::Kind::Whole;
        const double repeat = whole ? length.frames : length.kind == TurnLength::Kind::Unknown ? length.repeat : 0;
        if (!options.axisGiven && repeat > 0 && repeat < frames) {
            Reading byRepeat, byVideo;
            if (!WeighGapped(repeat, &byRepeat) || !WeighGapped(frames, &byVideo)) return HullOutcome::Stopped;
            constexpr double kClearly = 0.01;  // pixels
            const bool byTheRepeat = whole ? !(byVideo.camera.incoherence + kClearly < byRepeat.camera.incoherence)
                                           : byRepeat.camera.incoherence + kClearly < byVideo.camera.incoherence;
            const Reading& taken = byTheRepeat ? byRepeat : byVideo;
            length.kind = byTheRepeat ? TurnLength::Kind::Whole : TurnLength::Kind::Unknown;
            length.frames = repeat;
            adoptAxis(taken.axis);
            if (findFocal || findPitch) searched = taken.camera;
            axisWeighed = true;
        }
        if (length.kind == TurnLength::Kind::Whole) {
            turnFrames = std::min(run, std::max(3, static_cast<int>(std::lround(length.frames))));
            result->framesPerTurn = std::max(3.0, length.frames);
        }
    } else {
        TurnLength length = EstimateTurn(silhouettes, camera.axisColumn);
        // A repeat inside the video, with its mirror image half way or
        // without it: a turn of that length, or the video one turn of an
        // object alike after part of it (or its own mirror image). Placed by
        // the wrong one, the frames' outlines disagree; they must disagree
        // clearly to overturn the estimate.
        const bool whole = length.kind == TurnLength::Kind::Whole && length.frames < frames - 0.5;
        const double repeat = whole ? length.frames
                              : length.kind == TurnLength::Kind::Unknown ? length.repeat
                                                                         : 0;
        if (repeat > 0 && repeat < frames) {
            CameraFound byRepeat, byVideo;
            if (!WeighTurn(repeat, &byRepeat) || !WeighTurn(frames, &byVideo)) return HullOutcome::Stopped;
            constexpr double kClearly = 0.01;  // pixels
            const bool byTheRepeat = whole ? !(byVideo.incoherence + kClearly < byRepeat.incoherence)
                                           : byRepeat.incoherence + kClearly < byVideo.incoherence;
            length.kind = byTheRepeat ? TurnLength::Kind::Whole : TurnLength::Kind::Unknown;
            if (byTheRepeat) length.frames = repeat;
            // Found from every frame, the first turn's among them.
            searched = byTheRepeat ? byRepeat : byVideo;
        }
        if (length.kind == TurnLength::Kind::Short) {
            *error = "the video covers about " + std::to_string(static_cast<int>(std::lround(length.degrees))) +
                     " degrees of a turn, fewer than one whole turn (--turn-frames N says how many frames make one)";
            return HullOutcome::Failed;
        }
        if (length.kind == TurnLength::Kind::Whole) {
            turnFrames = std::min(frames, std::max(3, static_cast<int>(std::lround(length.frames))));
            result->framesPerTurn = std::max(3.0, length.frames);
        }
    }
    // Each frame where it stands in the turn, gaps and all.
    int kept = present;
    while (kept > 0 && turn.frameNumbers[kept - 1] >= turnFrames) --kept;
    silhouettes.resize(kept);
    result->videoFrames = frames;
    result->frames = turnFrames;
    // Frames are placed by the turn's own length: a turntable rarely turns in
    // a whole number of frames, and a fraction lost each frame adds up.
    const double perTurn = result->framesPerTurn;

    const std::vector<int> places(turn.frameNumbers.begin(), turn.frameNumbers.begin() + kept);
    // Across gaps the frames left sweep no symmetric whole (but for a level
    // orthographic camera, whose pairs half a turn apart are mirror images):
    // the axis is then the one under which the rays through the outlines
    // agree, through the camera as far as it is known.
    const bool axisByRays = !options.axisGiven && turn.skipped > 0;
    auto axisThrough = [&](const Camera& through) {
        const AxisLine held{camera.axisColumn, camera.roll};
        AxisFound found;
        if (!RefineAxis(TurnSilhouettes{silhouettes, places, perTurn}, held, through, held, CameraSearchOptions(),
                        [&](int done, int total) {
                            report("axis", done, total);
                            return !stop();
                        },
                        &found))
            return false;
        if (found.incoherence + 0.01 < found.atStart && found.axis.column >= 0 &&
            found.axis.column <= turn.width - 1)
            adoptAxis(found.axis);
        return true;
    };
    if (axisByRays && !axisWeighed && !axisThrough(upright)) return HullOutcome::Stopped;

    // Unless given, the lens and tilt under which the frames' outlines agree;
    // through the lens the axis's column is where the sweep is symmetric by
    // angle.
    if (findFocal || findPitch) {
        CameraFound found;
        if (searched) {
            found = *searched;  // already found for the turn taken
        } else if (!FindCamera(TurnSilhouettes{silhouettes, places, perTurn}, upright, findFocal, findPitch,
                               CameraSearchOptions(),
                               [&](int done, int total) {
                                   report("camera", done, total);
                                   return !stop();
                               },
                               &found)) {
            return HullOutcome::Stopped;
        }
        camera.focal = upright.focal = found.focal;
        camera.pitch = upright.pitch = found.pitch;
        // Across gaps the rays again, through the camera found.
        if (axisByRays && !axisThrough(upright)) return HullOutcome::Stopped;
        AxisLine axis;  // what is left of the axis's lean in the upright pictures
        if (!options.axisGiven && findFocal && turn.skipped == 0 && found.focal > 0 &&
            EstimateAxis(silhouettes, found.focal, &axis) &&
            axis.column >= 0 && axis.column <= turn.width - 1) {
            camera.axisColumn = upright.axisColumn = axis.column;
            if (!NegligibleRoll(axis.roll, turn.height)) {
                camera.roll += axis.roll;
                ParallelFor(kept, 1, [&](int begin, int end) {
                    for (int k = begin; k < end; ++k) silhouettes[k] = Upright(silhouettes[k], axis);
                });
            }
        }
        result->camera = camera;
    }
    // Looking down through a lens, the axis's image leans by perspective
    // alone when it stands off the middle column; the symmetry saw that
    // lean, which is no roll of the camera. (The rays' axis knows it.)
    if (!options.axisGiven && !axisByRays && camera.focal > 0 && camera.pitch != 0) {
        const double pi = 3.14159265358979323846;
        const AxisLine lean{camera.axisColumn, -std::atan((camera.axisColumn - camera.MidColumn()) *
                                                          std::tan(camera.pitch * pi / 180) / camera.focal) *
                                                   180 / pi};
        if (!NegligibleRoll(lean.roll, turn.height)) {
            camera.roll += lean.roll;
            ParallelFor(kept, 1, [&](int begin, int end) {
                for (int k = begin; k < end; ++k) silhouettes[k] = Upright(silhouettes[k], lean);
            });
            result->camera = camera;
        }
    }

    CarveOptions carve;
    carve.resolution = options.resolution;
    if (turn.skipped > 0 || perTurn != turnFrames) {
        carve.places.number.assign(turn.frameNumbers.begin(), turn.frameNumbers.begin() + kept);
        carve.places.frames = perTurn;
    }
    const bool carved = CarveHull(silhouettes, upright, carve,
                                  [&](int done, int total) {
                                      report("carving", done, total);
                                      return !stop();
                                  },
                                  &result->mesh);
    if (!carved) return HullOutcome::Stopped;
    if (result->mesh.triangles.empty()) return HullOutcome::NoObject;
    if (options.colour) ColourMesh(turn.colour, camera, perTurn, &result->mesh);
    return HullOutcome::Done;
}

}  // namespace recon
