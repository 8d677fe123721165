// libsndfile behind the reader and writer. Integer output is quantised here, not in the
// library, so that clipping is counted and rounding is to nearest.
#include "AudioFile.h"

#include "CliError.h"
#include "Parameters.h"
#include "SafeOutput.h"
#include "SampleConvert.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hwcli {
namespace {

std::string LowerExtension(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

int IntBits(int subtype) {
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    case SF_FORMAT_PCM_24:
        return 24;
    case SF_FORMAT_PCM_32:
        return 32;
    default:
        return 0;
    }
}

// Every container written, by the names it is asked for. A size limit marks a container
// whose header holds 32-bit sizes.
struct Container {
    const char* names; // extensions, space-separated, the first the canonical one
    int major;
    int lossy; // the encoding of a lossy container, else 0
    const char* display;
    bool sizeLimited;
};
constexpr Container kContainers[] = {
    {"wav", SF_FORMAT_WAV, 0, "WAV", false}, // becomes RF64 past the limit instead
    {"flac", SF_FORMAT_FLAC, 0, "FLAC", false},
    {"aiff aif aifc", SF_FORMAT_AIFF, 0, "AIFF", true},
    {"ogg oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS, "OGG", false},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, "Opus", false},
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, "MP3", false},
    {"w64", SF_FORMAT_W64, 0, "W64", false},
    {"rf64", SF_FORMAT_RF64, 0, "RF64", false},
    {"caf", SF_FORMAT_CAF, 0, "CAF", false},
    {"au snd", SF_FORMAT_AU, 0, "AU", true},
};

const Container* FindContainer(const std::string& name) {
    for (const Container& c : kContainers) {
        std::istringstream names(c.names);
        for (std::string n; names >> n;)
            if (n == name) return &c;
    }
    return nullptr;
}

// "a, b or c".
std::string ListWithOr(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
    return text;
}

std::string ContainerList() {
    std::vector<std::string> all;
    for (const Container& c : kContainers) {
        std::istringstream names(c.names);
        for (std::string n; names >> n;)
            all.push_back("." + n);
    }
    return ListWithOr(all);
}

// --format's names, case-insensitive. pcm8 is signed or unsigned as the container holds it.
struct SampleFormat {
    const char* name;
    int subtype;
};
constexpr SampleFormat kSampleFormats[] = {
    {"pcm8", SF_FORMAT_PCM_S8},  {"pcm16", SF_FORMAT_PCM_16}, {"pcm24", SF_FORMAT_PCM_24},
    {"pcm32", SF_FORMAT_PCM_32}, {"float", SF_FORMAT_FLOAT},  {"double", SF_FORMAT_DOUBLE},
};

// The samples are carried as they are: a subtype that can be copied from input to output.
bool IsPlainSamples(int subtype) {
    for (const SampleFormat& f : kSampleFormats)
        if (f.subtype == subtype) return true;
    return subtype == SF_FORMAT_PCM_U8;
}

int BytesPerSample(int subtype) {
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
        return 1;
    case SF_FORMAT_PCM_16:
        return 2;
    case SF_FORMAT_PCM_24:
        return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
        return 4;
    case SF_FORMAT_DOUBLE:
        return 8;
    default:
        return 0;
    }
}

// What a 32-bit size field holds, less room for the header and the tags.
constexpr std::uint64_t kSizeFieldLimit = 0xFFFFFFFFull - (1u << 20);

// The library's check passes Opus at any rate; its encoder takes only these.
constexpr int kOpusRates[] = {8000, 12000, 16000, 24000, 48000};

bool Holds(int format, int channels, int rate) {
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS &&
        std::find(std::begin(kOpusRates), std::end(kOpusRates), rate) == std::end(kOpusRates))
        return false;
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = rate;
    return sf_format_check(&info) != 0;
}

// libsndfile quietly shortens a file whose audio runs past its end; only its log tells, and
// each container says it in its own words: the data chunk's size "data : 17640 (should be
// 9956)" (WAV, CAF; "SSND" in AIFF, "Data Size" in AU), W64's outer "riff" size, RF64's frame
// count from the ds64 chunk. A declared size of 0 or all ones is a streaming writer's
// placeholder, not a promise, and is not taken as truncation.
bool HeaderPromisesMore(SNDFILE* file, std::string& detail) {
    std::vector<char> log(16384, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), int(log.size() - 1));
    std::istringstream lines(std::string(log.data()));
    for (std::string line; std::getline(lines, line);) {
        std::string body = line.substr(std::min(line.find_first_not_of(' '), line.size()));
        unsigned long long declared = 0, present = 0;
        if (std::sscanf(body.c_str(),
                        "*** Calculated frame count %llu does not match value from 'ds64' "
                        "chunk of %llu",
                        &present, &declared) == 2) {
            if (declared > present) {
                detail =
                    std::to_string(present) + " of " + std::to_string(declared) + " frames present";
                return true;
            }
            continue;
        }
        std::size_t colon = body.find(':');
        if (colon == std::string::npos) continue;
        std::string label = Trim(body.substr(0, colon));
        if (label != "data" && label != "SSND" && label != "Data Size" && label != "riff") continue;
        if (std::sscanf(body.c_str() + colon + 1, " %llu (should be %llu)", &declared, &present) !=
            2)
            continue;
        if (declared > present && declared != 0xFFFFFFFFull && declared != 0) {
            detail = std::to_string(present) + " of " + std::to_string(declared) +
                     " bytes of audio present";
            return true;
        }
    }
    return false;
}

// The lossless containers without a 32-bit size that hold these samples: ".w64, .rf64 or
// .caf", with .flac first where it holds them (not float, double or 32 bits).
std::string LargerContainers(int subtype, int channels, int rate) {
    std::vector<std::string> names;
    for (const Container& c : kContainers) {
        if (c.lossy || c.sizeLimited || c.major == SF_FORMAT_WAV) continue;
        if (!Holds(c.major | subtype, channels, rate)) continue;
        std::istringstream first(c.names);
        std::string name;
        first >> name;
        names.push_back("." + name);
    }
    return ListWithOr(names);
}

void Put(std::string& s, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
}

std::string StreamingWavHeader(int subtype, int channels, int rate) {
    const int bytes = BytesPerSample(subtype);
    const bool isFloat = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
    std::string h = "RIFF";
    Put(h, 0xFFFFFFFFu, 4);
    h += "WAVEfmt ";
    Put(h, 16, 4);
    Put(h, isFloat ? 3 : 1, 2); // IEEE float or PCM
    Put(h, std::uint32_t(channels), 2);
    Put(h, std::uint32_t(rate), 4);
    Put(h, std::uint32_t(rate * channels * bytes), 4);
    Put(h, std::uint32_t(channels * bytes), 2);
    Put(h, std::uint32_t(8 * bytes), 2);
    h += "data";
    Put(h, 0xFFFFFFFFu, 4);
    return h;
}

// Standard input as a file the library can seek in: itself when it is one, otherwise all of
// it copied into an unnamed scratch file (FLAC, for one, cannot be read from a pipe).
int SpoolStandardInput() {
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
        int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) throw Failure(std::string("standard input: ") + std::strerror(errno));
        return fd;
    }
    const char* tmp = std::getenv("TMPDIR");
    int fd = ScratchFile(tmp && *tmp ? tmp : "/tmp");
    char buffer[1 << 16];
    for (;;) {
        // Waits in short steps, so that one Ctrl-C ends a wait on a pipe that stays silent.
        struct pollfd ready {
            STDIN_FILENO, POLLIN, 0
        };
        if (::poll(&ready, 1, 100) == 0) {
            if (!Interrupted()) continue;
            ::close(fd);
            throw CliError(kExitInterrupted, "standard input: interrupted");
        }
        ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (n > 0 && ::write(fd, buffer, std::size_t(n)) != n)) {
            int err = errno;
            ::close(fd);
            throw Failure(std::string("standard input: cannot read it into a scratch file: ") +
                          std::strerror(err));
        }
        if (n == 0) break;
        if (Interrupted()) {
            ::close(fd);
            throw CliError(kExitInterrupted, "standard input: interrupted");
        }
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// libsndfile keeps the reason an open failed in one global, so parallel jobs open in turn.
std::mutex& OpenLock() {
    static std::mutex lock;
    return lock;
}

// The descriptor becomes the library's, closed by it on every path: a failed open closes it
// even when told not to, and a second close of ours could then hit a descriptor that
// another job had just been given.
SNDFILE* OpenLocked(int fd, int mode, SF_INFO& info, std::string& why) {
    std::lock_guard<std::mutex> guard(OpenLock());
    SNDFILE* file = sf_open_fd(fd, mode, &info, SF_TRUE);
    if (!file) why = sf_strerror(nullptr);
    return file;
}

} // namespace

// Every byte the library writes to a file passes here. Its own calls drop the errors of what
// it writes while closing (an encoder's last frames, the final header); here each write is
// checked, and the furthest byte written is known for the check of the length at the end.
struct OutputIo {
    int fd = -1;
    bool regular = false; // a file, not a device such as /dev/null whose seeks all give 0
    sf_count_t position = 0, end = 0;
    int error = 0; // errno of the first call that failed; nothing is written after it
};

namespace {

void Record(OutputIo& io, int err) {
    if (io.error == 0) io.error = err;
}

sf_count_t IoLength(void* user) {
    auto& io = *static_cast<OutputIo*>(user);
    struct stat st {};
    if (::fstat(io.fd, &st) != 0) {
        Record(io, errno);
        return -1;
    }
    return st.st_size;
}

sf_count_t IoSeek(sf_count_t offset, int whence, void* user) {
    auto& io = *static_cast<OutputIo*>(user);
    const off_t at = ::lseek(io.fd, off_t(offset), whence);
    if (at < 0) {
        Record(io, errno);
        return -1;
    }
    io.position = at;
    return at;
}

sf_count_t IoRead(void* to, sf_count_t count, void* user) {
    auto& io = *static_cast<OutputIo*>(user);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(io.fd, static_cast<char*>(to) + done, std::size_t(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Record(io, errno);
        if (n <= 0) break;
        done += n;
    }
    io.position += done;
    return done;
}

sf_count_t IoWrite(const void* from, sf_count_t count, void* user) {
    auto& io = *static_cast<OutputIo*>(user);
    if (io.error) return 0;
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::write(io.fd, static_cast<const char*>(from) + done, std::size_t(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            Record(io, n < 0 ? errno : EIO);
            break;
        }
        done += n;
    }
    io.position += done;
    io.end = std::max(io.end, io.position);
    return done;
}

sf_count_t IoTell(void* user) {
    return static_cast<OutputIo*>(user)->position;
}

SNDFILE* OpenVirtualLocked(OutputIo& io, SF_INFO& info, std::string& why) {
    static SF_VIRTUAL_IO calls{IoLength, IoSeek, IoRead, IoWrite, IoTell};
    std::lock_guard<std::mutex> guard(OpenLock());
    SNDFILE* file = sf_open_virtual(&calls, SFM_WRITE, &info, &io);
    if (!file) why = sf_strerror(nullptr);
    return file;
}

// Where the library would only copy the samples, and scale integers by a power of two, they
// are moved without it: the WAV family's PCM of 16 or 24 bits and float, in the machine's
// byte order. The library still reads and writes the headers and keeps count of the data.
std::optional<PcmLayout> DirectLayout(SNDFILE* file, int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64 &&
        major != SF_FORMAT_W64 && major != SF_FORMAT_RAW)
        return std::nullopt;
    if (sf_command(file, SFC_RAW_DATA_NEEDS_ENDSWAP, nullptr, 0) != SF_FALSE) return std::nullopt;
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
        return PcmLayout::Int16;
    case SF_FORMAT_PCM_24:
        return PcmLayout::Int24;
    case SF_FORMAT_FLOAT:
        return PcmLayout::Float32;
    default:
        return std::nullopt;
    }
}

} // namespace

std::string SampleFormatName(int sndfileFormat) {
    switch (sndfileFormat & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
        return "8-bit PCM";
    case SF_FORMAT_PCM_U8:
        return "8-bit unsigned PCM";
    case SF_FORMAT_PCM_16:
        return "16-bit PCM";
    case SF_FORMAT_PCM_24:
        return "24-bit PCM";
    case SF_FORMAT_PCM_32:
        return "32-bit PCM";
    case SF_FORMAT_FLOAT:
        return "32-bit float";
    case SF_FORMAT_DOUBLE:
        return "64-bit float";
    case SF_FORMAT_VORBIS:
        return "Vorbis";
    case SF_FORMAT_OPUS:
        return "Opus";
    case SF_FORMAT_MPEG_LAYER_III:
        return "MPEG layer III";
    default:
        return "encoded";
    }
}

std::string SampleFormatNames() {
    std::string text;
    for (const SampleFormat& f : kSampleFormats)
        text += std::string(text.empty() ? "" : ", ") + f.name;
    return text;
}

int ParseSampleFormat(const std::string& name) {
    for (const SampleFormat& f : kSampleFormats)
        if (EqualsIgnoreCase(name, f.name)) return f.subtype;
    throw UsageError("--format " + name + ": use " + SampleFormatNames());
}

bool IsOutputType(const std::string& type) {
    std::string lower = type;
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return FindContainer(lower) != nullptr;
}

std::string OutputTypeList() {
    return ContainerList();
}

OutputFormat ChooseOutputFormat(const std::string& outPath, int inputSndfileFormat,
                                const std::optional<std::string>& formatOption, int channels,
                                int sampleRate, std::int64_t frames,
                                const std::optional<std::string>& type) {
    std::string ext = type ? *type : LowerExtension(outPath);
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const Container* container = FindContainer(ext);
    if (!container) {
        if (type) throw UsageError("--type " + *type + ": use " + ContainerList());
        throw UsageError(outPath + ": unknown output type \"" + (ext.empty() ? "" : "." + ext) +
                         "\" (use " + ContainerList() + ", or --type)");
    }
    int major = container->major;
    const std::string name = container->display;

    int subtype;
    if (formatOption) {
        subtype = ParseSampleFormat(*formatOption);
        if (subtype == SF_FORMAT_PCM_S8 && !Holds(major | subtype, channels, sampleRate))
            subtype = SF_FORMAT_PCM_U8; // WAV's 8 bits are unsigned
        if (container->lossy || !Holds(major | subtype, channels, sampleRate))
            throw UsageError("--format " + *formatOption + ": " + name + " output cannot hold " +
                             SampleFormatName(subtype) + " samples");
    } else if (container->lossy) {
        subtype = container->lossy;
    } else {
        subtype = inputSndfileFormat & SF_FORMAT_SUBMASK;
        // An encoding (lossy, ADPCM, ...) is decoded, not carried over; the nearest plain form
        // the container holds: 8-bit stays 8-bit, the rest keeps the most.
        if (!IsPlainSamples(subtype)) subtype = SF_FORMAT_FLOAT;
        // AIFF's own 8 bits are signed; the library would write unsigned ones as an AIFC of
        // the 'raw ' kind, which many readers refuse.
        if (subtype == SF_FORMAT_PCM_U8 && major == SF_FORMAT_AIFF) subtype = SF_FORMAT_PCM_S8;
        if (!Holds(major | subtype, channels, sampleRate)) {
            if (IntBits(subtype) == 8)
                subtype = subtype == SF_FORMAT_PCM_U8 ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_U8;
            else
                subtype = major == SF_FORMAT_FLAC ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
            if (!Holds(major | subtype, channels, sampleRate))
                subtype = major == SF_FORMAT_FLAC ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT;
        }
    }
    if (subtype == SF_FORMAT_OPUS && !Holds(major | subtype, channels, sampleRate)) {
        std::vector<std::string> rates;
        for (int rate : kOpusRates)
            rates.push_back(std::to_string(rate));
        throw UsageError(outPath + ": Opus takes " + ListWithOr(rates) + " Hz, not " +
                         std::to_string(sampleRate) + " Hz");
    }
    if (!Holds(major | subtype, channels, sampleRate))
        throw UsageError(outPath + ": " + name + " cannot hold " + std::to_string(channels) +
                         " channel(s) at " + std::to_string(sampleRate) + " Hz");

    if (frames == 0 && (subtype == SF_FORMAT_OPUS))
        throw Failure(outPath + ": the input has no frames, and an Opus stream without audio " +
                      "is not one that can be read back; use another container");

    // A 32-bit size would wrap: WAV grows into RF64, the others cannot be written. Of a
    // length not known yet, the writer refuses them once their audio would pass the limit.
    std::string shown = name;
    auto tooLarge = [&](const std::string& why) {
        return name + " cannot hold more than 4 GiB of audio (" + why + "); use " +
               LargerContainers(subtype, channels, sampleRate);
    };
    const std::uint64_t bytes =
        frames < 0 ? 0 : std::uint64_t(frames) * std::uint64_t(channels) * BytesPerSample(subtype);
    if (bytes > kSizeFieldLimit) {
        if (major == SF_FORMAT_WAV) {
            major = SF_FORMAT_RF64;
            shown = "RF64";
        } else if (container->sizeLimited) {
            throw Failure(outPath + ": " +
                          tooLarge("this output needs " + std::to_string(bytes) + " bytes"));
        }
    }
    OutputFormat chosen;
    chosen.sndfileFormat = major | subtype;
    chosen.intBits = IntBits(subtype);
    chosen.description = shown + ", " + SampleFormatName(subtype);
    chosen.bytesPerSample = BytesPerSample(subtype);
    chosen.rf64WhenLarge = major == SF_FORMAT_WAV && frames < 0;
    if (container->sizeLimited) {
        chosen.audioLimit = kSizeFieldLimit;
        chosen.tooLarge = tooLarge("this output, of a length not known in advance, grew past it");
    }
    return chosen;
}

AudioReader::AudioReader(const std::string& path)
    : mPath(IsStandardStream(path) ? "standard input" : path) {
    int fd = IsStandardStream(path) ? SpoolStandardInput() : OpenRegularFile(path, "cannot open");
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size == 0) {
        ::close(fd);
        throw Failure(mPath + ": empty file");
    }
    SF_INFO info{};
    std::string why;
    mFile = OpenLocked(fd, SFM_READ, info, why);
    // The library names a header whose rate (or channel count) is 0 or negative only by its
    // own check of the fields it fills in.
    if (!mFile && why.find("SF_INFO struct incomplete") != std::string::npos)
        throw Failure(mPath + ": the header's sample rate or channel count is not valid");
    if (!mFile) throw Failure(mPath + ": not a readable audio file (" + why + ")");
    mChannels = info.channels;
    mSampleRate = info.samplerate;
    mFormat = info.format;
    mFrames = info.frames;
    std::string problem;
    if (std::string detail; HeaderPromisesMore(mFile, detail))
        problem = "truncated: " + detail;
    else if (mFrames == SF_COUNT_MAX && (mFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG)
        problem = "truncated: the end of the stream is missing"; // its last page has the length
    else if (mFrames == SF_COUNT_MAX || mFrames < 0)
        mFrames = -1; // a stream written without its length (FLAC from a pipe): read to the end
    for (int id : {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_ALBUM, SF_STR_DATE, SF_STR_COMMENT,
                   SF_STR_TRACKNUMBER, SF_STR_GENRE})
        if (const char* text = sf_get_string(mFile, id); text && *text) mTags.push_back({id, text});
    if (!problem.empty()) {
        sf_close(mFile);
        mFile = nullptr;
        throw Failure(mPath + ": " + problem);
    }
    if (mChannels == 1 || mChannels == 2) mDirect = DirectLayout(mFile, mFormat);
}

AudioReader::~AudioReader() {
    if (mFile) sf_close(mFile);
}

std::size_t AudioReader::read(float* interleaved, std::size_t frames) {
    sf_count_t got = sf_readf_float(mFile, interleaved, sf_count_t(frames));
    return counted(got < 0 ? 0 : std::size_t(got), frames);
}

std::size_t AudioReader::read(float* left, float* right, std::size_t frames) {
    if (!mDirect) {
        mInterleaved.resize(frames * std::size_t(mChannels));
        const std::size_t got = read(mInterleaved.data(), frames);
        Deinterleave(mInterleaved.data(), got, mChannels, left, right);
        return got;
    }
    const std::size_t frameBytes = std::size_t(BytesPerSample(*mDirect) * mChannels);
    mBytes.resize(frames * frameBytes);
    const sf_count_t bytes =
        frames ? sf_read_raw(mFile, mBytes.data(), sf_count_t(frames * frameBytes)) : 0;
    // A file cut short in the middle of a frame ends before that frame, as the library's
    // own reading does.
    const std::size_t got = counted(bytes < 0 ? 0 : std::size_t(bytes) / frameBytes, frames);
    DecodeFrames(*mDirect, mBytes.data(), got, mChannels, left, right);
    return got;
}

std::size_t AudioReader::counted(std::size_t got, std::size_t asked) {
    if (got == 0 && asked > 0) {
        if (sf_error(mFile) != SF_ERR_NO_ERROR)
            throw Failure(mPath + ": read failed: " + sf_strerror(mFile));
        if (mFrames >= 0 && mRead < mFrames)
            throw Failure(mPath + ": truncated: " + std::to_string(mRead) + " of " +
                          std::to_string(mFrames) + " frames present");
    }
    mRead += std::int64_t(got);
    return got;
}

AudioWriter::AudioWriter(int fd, const std::string& displayPath, const OutputFormat& format,
                         int channels, int sampleRate, const std::string& storedIn)
    : mPath(displayPath), mStoredIn(storedIn), mFormat(format), mChannels(channels) {
    const int subtype = format.sndfileFormat & SF_FORMAT_SUBMASK;
    SF_INFO info{};
    info.format = format.rf64WhenLarge ? SF_FORMAT_RF64 | subtype : format.sndfileFormat;
    if (format.streamedWav) {
        std::string header = StreamingWavHeader(subtype, channels, sampleRate);
        if (::write(fd, header.data(), header.size()) != ssize_t(header.size())) {
            int err = errno;
            ::close(fd);
            failWrite(err);
        }
        info.format = SF_FORMAT_RAW | subtype | SF_ENDIAN_LITTLE;
    }
    info.channels = channels;
    info.samplerate = sampleRate;
    struct stat st {};
    const bool pipe = ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    std::string why;
    if (pipe) {
        // The library writes a pipe as one, never going back: through a duplicate of fd, so
        // that ours stays open after sf_close. Its header, written once, leaves the length
        // open, whatever it grows to.
        int libraryFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (libraryFd < 0) {
            int err = errno;
            ::close(fd);
            throw Failure(displayPath + ": cannot write: " + std::strerror(err));
        }
        mFile = OpenLocked(libraryFd, SFM_WRITE, info, why);
        mFormat.audioLimit = 0;
    } else {
        mIo = std::make_unique<OutputIo>();
        mIo->fd = fd;
        mIo->regular = S_ISREG(st.st_mode);
        mFile = OpenVirtualLocked(*mIo, info, why);
    }
    if (!mFile) {
        ::close(fd);
        if (mIo && mIo->error) failWrite(mIo->error);
        throw Failure(displayPath + ": cannot write " + format.description + ": " + why);
    }
    mFd = fd;
    // Float samples stay with the library, which writes them as they are anyway, and which
    // keeps the peaks for the PEAK chunk that RF64 output carries.
    if (channels == 1 || channels == 2) mDirect = DirectLayout(mFile, info.format);
    if (mDirect == PcmLayout::Float32) mDirect.reset();
    // The PEAK chunk carries the time of writing; without it equal input gives equal bytes.
    sf_command(mFile, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (format.rf64WhenLarge) sf_command(mFile, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    if ((format.sndfileFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS) {
        double quality = 0.6; // a little above libsndfile's default; vocals reveal artefacts
        sf_command(mFile, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
    }
    // Without the PEAK chunk, AIFF's header is written again, shorter, over the start of the
    // first. The samples follow the new one; of a short output, what the first left beyond
    // them would be read as more frames.
    if (mIo && mIo->regular && mIo->end > mIo->position) {
        if (::ftruncate(fd, off_t(mIo->position)) != 0) {
            const int err = errno;
            sf_close(mFile);
            mFile = nullptr;
            ::close(fd);
            mFd = -1;
            failWrite(err);
        }
        mIo->end = mIo->position;
    }
}

AudioWriter::~AudioWriter() {
    if (mFile) sf_close(mFile);
    if (mFd >= 0) ::close(mFd);
}

namespace {

bool IsAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

const char* TagName(int id) {
    switch (id) {
    case SF_STR_TITLE:
        return "title";
    case SF_STR_ARTIST:
        return "artist";
    case SF_STR_ALBUM:
        return "album";
    case SF_STR_DATE:
        return "date";
    case SF_STR_COMMENT:
        return "comment";
    case SF_STR_TRACKNUMBER:
        return "track";
    case SF_STR_GENRE:
        return "genre";
    default:
        return "tag";
    }
}

} // namespace

std::vector<std::string> AudioWriter::setTags(const std::vector<Tag>& tags) {
    std::vector<std::string> leftOut;
    if (mFormat.streamedWav) return leftOut; // raw samples after our own header: no room
    // The MP3 encoder's ID3v2 frames declare Latin-1 and its ID3v1 tag no encoding at all, so
    // readers disagree on any byte past ASCII: UTF-8 text comes back as other letters.
    const bool asciiOnly = (mFormat.sndfileFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    for (const Tag& tag : tags) {
        if (asciiOnly && !IsAscii(tag.text)) {
            leftOut.push_back(TagName(tag.id));
            continue;
        }
        sf_set_string(mFile, tag.id, tag.text.c_str()); // refused where the container has none
    }
    return leftOut;
}

void AudioWriter::beforeWriting(std::size_t frames) {
    const std::uint64_t bytes =
        std::uint64_t(frames) * std::uint64_t(mChannels) * std::uint64_t(mFormat.bytesPerSample);
    if (mFormat.audioLimit && mAudioBytes + bytes > mFormat.audioLimit)
        throw Failure(mPath + ": " + mFormat.tooLarge);
    mAudioBytes += bytes;
}

void AudioWriter::checkWritten(std::int64_t wrote, std::size_t frames) {
    // The failed call's own reason, which the library may have turned into its own words
    // ("Unspecified internal error") or not noticed at all.
    if (mIo && mIo->error) failWrite(mIo->error);
    if (wrote != std::int64_t(frames))
        throw Failure(mPath + ": write failed: " + sf_strerror(mFile));
    mFrames += frames;
}

void AudioWriter::failWrite(int err) const {
    throw Failure(mPath + ": write failed" + (mStoredIn.empty() ? "" : " in " + mStoredIn) + ": " +
                  WriteErrorText(err));
}

void AudioWriter::write(const float* interleaved, std::size_t frames) {
    beforeWriting(frames);
    sf_count_t wrote;
    if (mFormat.intBits > 0) {
        std::size_t count = frames * std::size_t(mChannels);
        if (mInts.size() < count) mInts.resize(count);
        std::size_t notFinite = 0;
        mClipped +=
            QuantizeLeftAligned(interleaved, mInts.data(), count, mFormat.intBits, &notFinite) -
            notFinite;
        mNonFinite += notFinite;
        wrote = sf_writef_int(mFile, mInts.data(), sf_count_t(frames));
    } else {
        const std::size_t count = frames * std::size_t(mChannels);
        mNonFinite += CountNonFinite(interleaved, count);
        wrote = sf_writef_float(mFile, interleaved, sf_count_t(frames));
    }
    checkWritten(wrote, frames);
}

void AudioWriter::write(const float* left, const float* right, std::size_t frames) {
    if (!mDirect) {
        mInterleaved.resize(frames * std::size_t(mChannels));
        Interleave(left, right, frames, mChannels, mInterleaved.data());
        write(mInterleaved.data(), frames);
        return;
    }
    if (frames == 0) return;
    beforeWriting(frames);
    const std::size_t bytes = frames * std::size_t(BytesPerSample(*mDirect) * mChannels);
    mBytes.resize(bytes);
    EncodeFrames(*mDirect, left, right, frames, mChannels, mBytes.data(), mClipped, mNonFinite);
    const sf_count_t wrote = sf_write_raw(mFile, mBytes.data(), sf_count_t(bytes));
    checkWritten(wrote == sf_count_t(bytes) ? std::int64_t(frames) : -1, frames);
}

namespace {

std::uint32_t BigEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool PutBigEndian32(int fd, off_t at, std::uint32_t v) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
        static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return ::pwrite(fd, bytes, 4, at) == 4;
}

// The library pads audio of an odd number of bytes (8- or 24-bit mono) to an even length, as
// AIFF wants, but then counts the pad byte as audio: in COMM's frames and in SSND's size.
// Both are set back to what was written. Returns 0 or the errno of a failed call.
int MendAiffPadding(int fd, std::uint64_t frames, std::uint64_t audioBytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    bool comm = false, ssnd = false;
    for (off_t at = 12; !(comm && ssnd) && at + 8 <= st.st_size;) {
        unsigned char chunk[8];
        if (::pread(fd, chunk, 8, at) != 8) return errno ? errno : EIO;
        const std::uint32_t size = BigEndian32(chunk + 4);
        if (std::memcmp(chunk, "COMM", 4) == 0) {
            if (!PutBigEndian32(fd, at + 10, std::uint32_t(frames))) return errno;
            comm = true;
        } else if (std::memcmp(chunk, "SSND", 4) == 0) {
            if (!PutBigEndian32(fd, at + 4, std::uint32_t(8 + audioBytes))) return errno;
            ssnd = true;
        }
        at += 8 + off_t(size) + off_t(size & 1);
    }
    return 0;
}

} // namespace

void AudioWriter::finish(bool sync) {
    int err = sf_error(mFile);
    std::string why = err ? sf_strerror(mFile) : "";
    // FLAC and MP3 write their headers with the first samples; without any, the file would be
    // left empty, which no reader takes for an empty recording.
    const int major = mFormat.sndfileFormat & SF_FORMAT_TYPEMASK;
    if (!err && mFrames == 0 && (major == SF_FORMAT_FLAC || major == SF_FORMAT_MPEG))
        sf_command(mFile, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    int closed = sf_close(mFile); // writes the final header
    mFile = nullptr;
    if (!err && closed != 0) why = sf_error_number(closed);
    if (mIo && mIo->error) {
        ::close(mFd);
        mFd = -1;
        failWrite(mIo->error);
    }
    if (mIo && why.empty()) {
        if (major == SF_FORMAT_AIFF && mAudioBytes % 2 == 1 && mIo->regular)
            if (int e = MendAiffPadding(mFd, mFrames, mAudioBytes)) why = WriteErrorText(e);
        // All that was written is there: a write the library lost would show here.
        struct stat st {};
        if (why.empty() && mIo->regular && ::fstat(mFd, &st) == 0 &&
            std::int64_t(st.st_size) != std::int64_t(mIo->end))
            why = "the file holds " + std::to_string(st.st_size) + " of the " +
                  std::to_string(mIo->end) + " bytes written";
    }
    // Data that never reached the disk must not be renamed into place.
    if (why.empty() && sync && ::fdatasync(mFd) != 0) why = WriteErrorText(errno);
    if (::close(mFd) != 0 && why.empty()) why = WriteErrorText(errno);
    mFd = -1;
    if (!why.empty()) throw Failure(mPath + ": could not complete the file: " + why);
}

std::string WriteErrorText(int err) {
    if (err == ENOSPC) return "the disk is full";
    return std::strerror(err);
}

} // namespace hwcli
