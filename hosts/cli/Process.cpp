// The render loop. Memory is fixed by the block size, whatever the file's length.
#include "Process.h"

#include "AudioFile.h"
#include "BackgroundSync.h"
#include "Batch.h"
#include "ChunkRenderer.h"
#include "Installation.h"
#include "Parallel.h"
#include "Pipeline.h"
#include "SampleConvert.h"

#include "session/CommandError.h"
#include "session/Numbers.h"
#include "session/SafeOutput.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <utility>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hwcli {
using namespace hwsession;
namespace {

constexpr std::size_t kFileChunkFrames = 65536;
// Where the overlapped stages start and end: a few blocks, quick to read and to write.
constexpr std::size_t kSmallestChunkFrames = 2048;
constexpr int kMaxJobs = 4096;

void WriteAll(int fd, const std::string& bytes, const std::string& path) {
    if (!WriteFully(fd, bytes.data(), bytes.size()) || ::fsync(fd) != 0)
        throw Failure(path + ": write failed: " + WriteErrorText(errno));
}

// Whether the file a run reads (`read`; "-": standard input) is the one it writes (`written`;
// "-": standard output): by path, through links and also for a file not made yet, or for a
// standard stream redirected onto a regular file, by device and inode. A pipe or a terminal
// is no file that could be overwritten.
bool SameArgument(const std::string& read, const std::string& written) {
    const bool in = IsStandardStream(read), out = IsStandardStream(written);
    if (!in && !out) return SamePath(read, written);
    auto redirected = [](int fd) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    };
    if ((in && !redirected(STDIN_FILENO)) || (out && !redirected(STDOUT_FILENO))) return false;
    if (in && out) return SameFile(STDIN_FILENO, STDOUT_FILENO);
    return in ? SameFile(written, STDIN_FILENO) : SameFile(read, STDOUT_FILENO);
}

// The component's latency in whole frames at `rate`; 0 when it reports none.
std::int64_t LatencyFrames(const Instance& instance, int rate) {
    OSStatus status = noErr;
    std::optional<Float64> seconds = instance.float64Property(kAudioUnitProperty_Latency, &status);
    if (!seconds || *seconds == 0) return 0;
    // A minute is more than any transform needs; beyond it the figure is no delay to undo.
    if (!(*seconds > 0 && *seconds <= 60))
        throw Failure("the component reports a latency of " + ShortestFloat(float(*seconds)) +
                      " s, which cannot be compensated");
    return std::llround(*seconds * rate);
}

UInt32 ParseBlockSize(const std::string& text) {
    std::optional<std::int64_t> n = ParseWholeNumber(text);
    if (!n || *n < 1 || *n > kMaxBlockSize)
        throw UsageError("--block-size " + text + ": expected a whole number from 1 to " +
                         std::to_string(kMaxBlockSize));
    return UInt32(*n);
}

unsigned ParseJobs(const std::string& text) {
    if (text.empty()) return std::max(1u, std::thread::hardware_concurrency());
    std::optional<std::int64_t> n = ParseWholeNumber(text);
    if (!n || *n < 1 || *n > kMaxJobs)
        throw UsageError("-j " + text + ": expected a whole number from 1 to " +
                         std::to_string(kMaxJobs));
    return unsigned(*n);
}

// What the command line alone can get wrong, before anything is read.
void CheckFileCounts(const ProcessOptions& o) {
    const bool batch = !o.outputDir.empty();
    if (!batch && o.files.size() != 2)
        throw UsageError("process: expected IN OUT (or --output-dir DIR IN...)");
    if (batch && o.files.empty())
        throw UsageError("process: --output-dir needs at least one input");
    if (batch && !o.saveState.empty())
        throw UsageError("--save-state: only with a single IN OUT, not with --output-dir");
    if (!batch && !o.jobs.empty()) throw UsageError("-j: only with --output-dir");
    // Standard input and output: one use each, and a type for what goes out.
    int fromStdin = IsStandardStream(o.automation) + IsStandardStream(o.state);
    for (std::size_t i = 0; i < o.files.size(); ++i) {
        if (!IsStandardStream(o.files[i])) continue;
        if (batch) throw UsageError("-: standard input or output only with a single IN OUT");
        if (i == 0) ++fromStdin;
        if (i == 1 && !o.type)
            throw UsageError("-: standard output needs --type EXT (" + OutputTypeList() + ")");
    }
    if (fromStdin > 1)
        throw UsageError("-: standard input can be read once: as IN, --automation or --state");
    if (IsStandardStream(o.saveState))
        throw UsageError("--save-state -: give a file; standard output is for the audio");
}

ProcessSettings SettingsFrom(const ProcessOptions& o) {
    ProcessSettings settings;
    static_cast<Configuration&>(settings) = ParseConfiguration(o.common);
    settings.blockSize = ParseBlockSize(o.blockSize);
    settings.bypass = o.bypass;
    settings.format = o.format;
    if (o.format) ParseSampleFormat(*o.format);
    settings.type = o.type;
    // The types are listed as extensions, with their dots: ".flac" is taken as "flac".
    if (settings.type && settings.type->size() > 1 && settings.type->front() == '.')
        settings.type->erase(0, 1);
    settings.force = o.force;
    if (settings.type && !IsOutputType(*settings.type))
        throw UsageError("--type " + *o.type + ": use " + OutputTypeList());
    settings.sync = !o.noSync;
    return settings;
}

// The words of --set and of the automation, each turned into the index of that value string
// of its parameter; a bad word in the automation is the file's fault, named with its line.
void ResolveValueStringsWithAutomation(ProcessSettings& settings, const Instance& instance) {
    ResolveValueStrings(settings, instance);
    std::vector<ParameterRow> rows; // read once, when a word needs them
    for (AutomationLine& line : settings.automation) {
        if (line.valueString.empty()) continue;
        if (rows.empty()) rows = instance.parameters();
        const std::string where = settings.automationFile + ":" + std::to_string(line.lineNumber);
        try {
            line.value = ResolveValueWord(rows, line.parameter, line.valueString, where,
                                          where + ": " + line.parameter + " " + line.valueString);
        } catch (const CommandError& e) {
            throw Failure(e.what()); // a bad line is the file's fault, as a bad name in it is
        }
        line.valueString.clear();
    }
}

// The automation's values outside the ranges the configured instance reports: one note for
// each parameter, however many lines leave its range.
std::vector<std::string> AutomationOutOfRange(const Instance& instance,
                                              const ProcessSettings& settings) {
    std::vector<std::string> notes;
    std::vector<ParameterRow> rows = instance.parameters();
    const std::vector<ParameterName> names = NamesOf(rows);
    auto rowOf = [&](AudioUnitParameterID id) -> const ParameterRow* {
        for (const ParameterRow& row : rows)
            if (row.id == id) return &row;
        return nullptr;
    };
    struct Group {
        AudioUnitParameterID id;
        std::size_t count = 0;
        const AutomationLine* first = nullptr;
    };
    std::vector<Group> groups;
    for (const AutomationLine& line : settings.automation) {
        std::string where = settings.automationFile + ":" + std::to_string(line.lineNumber);
        AudioUnitParameterID id = ResolveParameter(names, line.parameter, where);
        const ParameterRow* row = rowOf(id);
        if (!row || !OutsideRange(*row, line.value)) continue;
        auto g =
            std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.id == id; });
        if (g == groups.end()) g = groups.insert(groups.end(), Group{id, 0, &line});
        ++g->count;
    }
    for (const Group& g : groups) {
        const ParameterRow& row = *rowOf(g.id);
        const std::string first = "line " + std::to_string(g.first->lineNumber) + ": " +
                                  g.first->parameter + " " + ShortestFloat(g.first->value);
        notes.push_back(settings.automationFile + ": " +
                        (g.count == 1 ? first + " is outside " + RangeText(row)
                                      : std::to_string(g.count) + " values of " + row.name +
                                            " are outside " + RangeText(row) + " (the first, " +
                                            first + ")"));
    }
    return notes;
}

// Catches what can be known before any file is touched: preset and parameter names, also
// those in the automation (reported once, not once for every file of a batch).
std::unique_ptr<Instance> Probe(ProcessSettings& settings) {
    auto probe = std::make_unique<Instance>(settings.component);
    ResolveValueStringsWithAutomation(settings, *probe);
    Configure(*probe, settings, 44100.0);
    CheckAutomationParameters(settings.automation, probe->parameterNames(),
                              settings.automationFile);
    return probe;
}

int RunSingle(const ProcessSettings& settings, const ProcessOptions& o, Progress& progress,
              std::unique_ptr<Instance> probed) {
    const std::string& in = o.files[0];
    const std::string& out = o.files[1];
    // The state replaces its file at the end: not one that the run reads or writes.
    if (!o.saveState.empty() && (SameArgument(in, o.saveState) || SameArgument(o.saveState, out)))
        throw UsageError("--save-state " + o.saveState + ": names the input or the output");
    if (!o.saveState.empty() && !o.automation.empty() && SameArgument(o.automation, o.saveState))
        throw UsageError("--save-state " + o.saveState + ": names the --automation file");
    ProcessResult r;
    try {
        // The reader and writer threads need a core beside the render's.
        r = ProcessFile(settings, in, out, progress, std::move(probed), nullptr, UsableCores() > 1);
    } catch (...) {
        progress.finish(); // the message that follows gets a line of its own
        throw;
    }
    progress.finish();
    if (o.quiet) return kExitOk;
    NoteOutOfRange({&r});
    NoteSamples(out, r);
    NoteEventsAfterTheEnd(o.automation, in, r);
    return kExitOk;
}

// Where the rendered audio goes: a pending file named only when complete; or, for "-" and
// for a device or pipe named as OUT, the stream itself, which cannot be made atomic. A
// stream that is a pipe takes a WAV as it comes (with an unknown length) and any other
// container only whole, through an unnamed scratch file copied out at the end. So does a
// file that standard output is redirected onto unless it is fresh: empty, at its start and
// not appended to, the one case where going back to fill in a header lands where it should.
class OutputTarget {
public:
    OutputTarget(const std::string& out, const PendingOptions& options, OutputFormat& format)
        : mOut(out) {
        struct stat st {};
        const bool standard = IsStandardStream(out);
        const bool exists = !standard && ::stat(out.c_str(), &st) == 0;
        if (!standard && !(exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)))) {
            mPending.emplace(out, options);
            mFd = mPending->releaseDescriptor();
            return;
        }
        mSync = false; // a terminal, a pipe or a device: nothing to keep on a disk
        if (standard) {
            mFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        } else {
            // Without a reader a pipe would block the open; refuse instead.
            mFd =
                ::open(out.c_str(), O_WRONLY | O_CLOEXEC | (S_ISFIFO(st.st_mode) ? O_NONBLOCK : 0));
            if (mFd >= 0) ::fcntl(mFd, F_SETFL, ::fcntl(mFd, F_GETFL) & ~O_NONBLOCK);
        }
        if (mFd < 0)
            throw Failure(
                Shown() + ": cannot write: " +
                (errno == ENXIO ? std::string("nothing reads the pipe") : std::strerror(errno)));
        struct stat target {};
        ::fstat(mFd, &target);
        if (standard && S_ISREG(target.st_mode)) {
            // `> out.wav` is written in place. After `>> out.wav` every write lands at the end,
            // and `1<> out.wav` keeps what the file held: the output comes out whole, from
            // where the shell left the file, and nothing it held before is cut off.
            const int flags = ::fcntl(mFd, F_GETFL);
            if (flags >= 0 && !(flags & O_APPEND) && target.st_size == 0 &&
                ::lseek(mFd, 0, SEEK_CUR) == 0)
                return;
            WholeAtTheEnd();
            return;
        }
        if (!S_ISFIFO(target.st_mode) && !S_ISSOCK(target.st_mode)) return; // a device seeks
        format.rf64WhenLarge = false;
        const int major = format.sndfileFormat & SF_FORMAT_TYPEMASK;
        if (major == SF_FORMAT_WAV || major == SF_FORMAT_RF64) {
            format.sndfileFormat = SF_FORMAT_WAV | (format.sndfileFormat & SF_FORMAT_SUBMASK);
            format.streamedWav = true;
        } else if (major != SF_FORMAT_AU) { // AU streams as it is
            WholeAtTheEnd();
        }
    }
    ~OutputTarget() {
        if (mStream >= 0) ::close(mStream);
        if (mFd >= 0) ::close(mFd); // the pending file keeps a descriptor of its own
    }
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // A descriptor for the writer, which closes it.
    int descriptor() const {
        int fd = ::fcntl(mFd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) throw Failure(Shown() + ": cannot write: " + std::strerror(errno));
        return fd;
    }
    bool sync() const { return mSync; }
    std::string Shown() const { return IsStandardStream(mOut) ? "standard output" : mOut; }
    // Where the bytes go until the end, when not to the output itself.
    std::string storedIn() const {
        return mScratchFolder.empty() ? "" : "the scratch folder " + mScratchFolder;
    }

    void commit() {
        if (mPending) {
            mPending->commit();
            return;
        }
        if (mStream < 0) return;
        // The scratch file, complete, goes out.
        if (::lseek(mFd, 0, SEEK_SET) != 0) Fail(errno);
        char buffer[1 << 16];
        for (;;) {
            ssize_t n = ::read(mFd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) Fail(errno);
            if (n == 0) break;
            if (!WriteFully(mStream, buffer, std::size_t(n))) Fail(errno);
        }
    }

private:
    // The writer gets a scratch file, copied out to the stream by commit.
    void WholeAtTheEnd() {
        mStream = mFd;
        const char* tmp = std::getenv("TMPDIR");
        mScratchFolder = tmp && *tmp ? tmp : "/tmp";
        mFd = ScratchFile(mScratchFolder);
    }
    [[noreturn]] void Fail(int err) const {
        throw Failure(Shown() + ": write failed: " + WriteErrorText(err));
    }
    std::string mOut, mScratchFolder;
    std::optional<PendingFile> mPending;
    int mFd = -1;
    int mStream = -1; // the pipe a scratch file goes to at the end
    bool mSync = true;
};

} // namespace

int RunProcess(const ProcessOptions& o) {
    SetLibrariesQuiet(o.quiet);
    ProcessSettings settings = SettingsFrom(o);
    const unsigned jobs = ParseJobs(o.jobs);
    CheckFileCounts(o);
    if (!o.automation.empty()) {
        settings.automationFile = o.automation;
        settings.automation =
            ParseAutomation(ReadTextFile(o.automation, "the automation file"), o.automation);
    }
    if (!o.state.empty()) {
        settings.stateFile = o.state;
        settings.stateBytes = ReadSavedState(o.state);
    }
    settings.saveStateFile = o.saveState;
    settings.component =
        LoadComponent(BundlePath(o.common.component), EffectSubtype(o.common.effect));
    std::unique_ptr<Instance> probed = Probe(settings);

    Progress progress(!o.quiet && ::isatty(STDERR_FILENO), stderr);
    if (o.outputDir.empty()) return RunSingle(settings, o, progress, std::move(probed));
    return RunBatch(settings, {o.files, o.outputDir, settings.type, o.automation, jobs, o.quiet},
                    progress);
}

void NoteEventsAfterTheEnd(const std::string& automation, const std::string& in,
                           const ProcessResult& r) {
    if (r.automationIgnored)
        Note(automation + ": " + std::to_string(r.automationIgnored) +
             " event(s) at or after the end of " + in + " ignored");
}

void NoteSamples(const std::string& out, const ProcessResult& r) {
    for (const std::string& note : r.inputNotes)
        Note(note);
    if (!r.tagsLeftOut.empty()) {
        std::string names;
        for (const std::string& n : r.tagsLeftOut)
            names += (names.empty() ? "" : ", ") + n;
        Note(out + ": tag(s) " + names + " left out: MP3 tags keep only ASCII text whole");
    }
    if (!r.tagsConverted.empty())
        Note(out + ": tag(s) " + ListWithAnd(r.tagsConverted) +
             " read as Latin-1 and written as UTF-8, which FLAC, Ogg and CAF tags must be");
    if (r.clippedSamples)
        Note(out + ": " + std::to_string(r.clippedSamples) +
             " sample(s) clipped in the conversion to " + r.outputFormat);
    if (r.nonFiniteSamples)
        Note(out + ": " + std::to_string(r.nonFiniteSamples) +
             " sample(s) from the render not finite (NaN or infinite), " +
             (r.integerOutput ? "written as 0 (NaN) or full scale in the conversion to "
                              : "passed unchanged to ") +
             r.outputFormat);
}

void NoteOutOfRange(const std::vector<const ProcessResult*>& results) {
    std::set<int> allRates;
    std::vector<std::string> order;
    std::map<std::string, std::set<int>> rates;
    for (const ProcessResult* r : results) {
        allRates.insert(r->sampleRate);
        for (const std::string& note : r->outOfRange) {
            std::set<int>& seen = rates[note];
            if (seen.empty()) order.push_back(note);
            seen.insert(r->sampleRate);
        }
    }
    for (const std::string& note : order) {
        std::string at;
        if (rates[note] != allRates) {
            std::vector<std::string> list;
            for (int rate : rates[note])
                list.push_back(std::to_string(rate));
            at = " in the files at " + ListWithAnd(list) + " Hz";
        }
        NoteOutOfRangeValue(note, at);
    }
}

ProcessResult ProcessFile(const ProcessSettings& settings, const std::string& in,
                          const std::string& out, Progress& progress,
                          std::unique_ptr<Instance> probed, std::int64_t* shown,
                          bool overlapStages) {
    std::error_code ec;
    if (!out.empty() && (out.back() == '/' || std::filesystem::is_directory(out, ec)))
        throw UsageError(out + ": is a folder, not a file; give a file name (or --output-dir " +
                         out + " for a batch)");
    // Standard output redirected onto a file the run reads would overwrite it as it is read.
    const std::string shownOut = IsStandardStream(out) ? "standard output" : out;
    if (SameArgument(in, out))
        throw Failure(shownOut + ": is the input file itself; refusing to overwrite it");
    for (const std::string* read : {&settings.automationFile, &settings.stateFile})
        if (!read->empty() && SameArgument(*read, out))
            throw Failure(shownOut + ": is the file " +
                          (read == &settings.stateFile ? "--state" : "--automation") +
                          " reads; refusing to overwrite it");
    AudioReader reader(in);
    const int channels = reader.channels();
    const int rate = reader.sampleRate();
    if (channels != 1 && channels != 2)
        throw Failure(in + ": " + std::to_string(channels) +
                      " channels; only mono and stereo files can be processed");
    if (rate < kMinSampleRate || rate > kMaxSampleRate)
        throw Failure(in + ": sample rate " + std::to_string(rate) + " Hz is outside " +
                      SampleRateSpan() + " Hz");
    // A device such as /dev/null, for a timing or a decode check, needs no type.
    std::optional<std::string> type = settings.type;
    struct stat st {};
    if (!type && !IsStandardStream(out) && ::stat(out.c_str(), &st) == 0 && S_ISCHR(st.st_mode))
        type = "wav";
    OutputFormat format = ChooseOutputFormat(out, reader.sndfileFormat(), settings.format, channels,
                                             rate, reader.frames(), type);

    // The same calls again on an instance not yet initialised leave it as a fresh one would be.
    std::unique_ptr<Instance> instanceHolder =
        probed ? std::move(probed) : std::make_unique<Instance>(settings.component);
    Instance& instance = *instanceHolder;
    Configure(instance, settings, double(rate));
    std::vector<std::string> outOfRange = OutOfRangeValues(instance, settings);
    for (std::string& note : AutomationOutOfRange(instance, settings))
        outOfRange.push_back(std::move(note));
    std::vector<AutomationEvent> events;
    if (!settings.automation.empty())
        events = ResolveAutomation(settings.automation, double(rate), instance.parameterNames(),
                                   settings.automationFile);
    Renderer renderer(instance, settings.blockSize);
    renderer.attach();
    instance.initialize();
    // The output is the render's, this many frames later: that many are left out at the start
    // and rendered from silence at the end, so that it lines up with the input.
    const std::int64_t latency = LatencyFrames(instance, rate);
    std::int64_t toDrop = latency;
    std::string state;
    if (!settings.saveStateFile.empty()) state = instance.saveState();

    const PendingOptions pendingOptions{settings.force, true};
    OutputTarget target(out, pendingOptions, format);
    const bool syncing = settings.sync && target.sync();
    const int fd = target.descriptor();
    AudioWriter writer(fd, target.Shown(), format, channels, rate, target.storedIn());
    std::vector<std::string> tagsLeftOut = writer.setTags(reader.tags());
    // Declared after the writer, so that it stops before the writer closes fd.
    BackgroundSync sync(fd, syncing);
    // Made now, so that a state file that cannot be written is known before a long render.
    std::optional<PendingFile> stateOut;
    if (!settings.saveStateFile.empty()) stateOut.emplace(settings.saveStateFile, pendingOptions);
    if (reader.frames() > 0) progress.addWork(reader.frames(), rate);

    // Files are read and written in chunks of whole blocks, so that a small render size does
    // not turn into one system call per block; chunks of 65536 frames keep the hand-overs
    // between the three threads (a wake-up each) to a few hundred for a 3-minute file.
    const std::size_t block = settings.blockSize;
    // A short file gets chunks no longer than itself: memory it would never use costs page
    // faults, which are most of a short run's time.
    const std::size_t fileBlocks =
        (std::size_t(std::max<std::int64_t>(reader.frames(), 1)) + block - 1) / block;
    const std::size_t chunk =
        block * std::max<std::size_t>(1, std::min(kFileChunkFrames / block, fileBlocks));
    const std::size_t bytesPerFrame =
        std::size_t(channels) * std::size_t(format.bytesPerSample ? format.bytesPerSample : 4);
    ChunkRenderer chunks(renderer, settings.blockSize, events);
    // The writer's stage, after the render's (or, for the latency's flush, after the pipeline).
    auto writeAligned = [&](const float* left, const float* right, std::size_t frames) {
        const std::size_t drop = std::size_t(std::min<std::int64_t>(toDrop, std::int64_t(frames)));
        toDrop -= std::int64_t(drop);
        frames -= drop;
        if (frames == 0) return;
        writer.write(left + drop, right + drop, frames);
        sync.wrote(frames * bytesPerFrame);
        progress.advance(std::int64_t(frames), rate);
        if (shown) *shown += std::int64_t(frames);
    };
    const int depth = !overlapStages || fileBlocks * block <= chunk ? 1 : 4;
    ChunkPlan plan(block, chunk, kSmallestChunkFrames, reader.frames());
    // Chunks hold the two channels apart: the reader splits the frames and the writer joins
    // them again, so that the render thread, the one the others wait for, only renders.
    RunPipeline({[&](float* planes, std::size_t frames) {
                     return reader.read(planes, planes + chunk, depth > 1 ? plan.next() : frames);
                 },
                 [&](float* planes, std::size_t frames) {
                     if (Interrupted()) throw CommandError(kExitInterrupted, in + ": interrupted");
                     chunks.render(planes, planes + chunk, frames);
                 },
                 [&](const float* planes, std::size_t frames) {
                     writeAligned(planes, planes + chunk, frames);
                 }},
                chunk, 2, depth);
    if (latency > 0) {
        // What the last input frames became is still inside the component.
        std::vector<float> silence(2 * block);
        for (std::int64_t left = latency; left > 0;) {
            const std::size_t n = std::size_t(std::min<std::int64_t>(left, std::int64_t(block)));
            std::fill(silence.begin(), silence.end(), 0.0f);
            renderer.renderInPlace(silence.data(), silence.data() + block, UInt32(n), nullptr, 0);
            writeAligned(silence.data(), silence.data() + block, n);
            left -= std::int64_t(n);
        }
    }
    if (int error = sync.finish())
        throw Failure(out + ": could not complete the file: " + WriteErrorText(error));
    writer.finish(syncing);

    if (stateOut) {
        int fd = stateOut->releaseDescriptor();
        try {
            WriteAll(fd, state, settings.saveStateFile);
        } catch (...) {
            ::close(fd);
            throw;
        }
        if (::close(fd) != 0)
            throw Failure(settings.saveStateFile + ": write failed: " + std::strerror(errno));
    }
    if (Interrupted()) throw CommandError(kExitInterrupted, in + ": interrupted");
    target.commit();
    if (stateOut) stateOut->commit();
    ProcessResult result;
    result.clippedSamples = writer.clippedSamples();
    result.nonFiniteSamples = writer.nonFiniteSamples();
    result.outputFormat = format.description;
    result.integerOutput = format.intBits > 0;
    result.automationIgnored = int(events.size() - chunks.eventsScheduled());
    result.sampleRate = rate;
    result.outOfRange = std::move(outOfRange);
    result.tagsLeftOut = std::move(tagsLeftOut);
    result.tagsConverted = writer.tagsConverted();
    result.inputNotes = reader.notes();
    return result;
}

} // namespace hwcli
