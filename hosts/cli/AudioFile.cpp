// libsndfile behind the reader and writer. Integer output is quantised here, not in the
// library, so that clipping is counted and rounding is to nearest.
#include "AudioFile.h"

#include "MpegStream.h"
#include "SampleConvert.h"
#include "TagText.h"

#include "session/CommandError.h"
#include "session/Parameters.h"
#include "session/SafeOutput.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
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
using namespace hwsession;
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
    for (const std::string& n : OutputTypes())
        all.push_back("." + n);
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

// What the library noted while it opened and read the file.
std::string LogOf(SNDFILE* file) {
    std::vector<char> log(16384, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), int(log.size() - 1));
    return log.data();
}

// Sizes that writers which cannot go back to the header leave in it: 0 or all ones, and
// sox's 0x7FFFF000 for a WAV into a pipe. They say nothing of the length.
bool IsSizePlaceholder(unsigned long long declared) {
    return declared == 0 || declared == 0xFFFFFFFFull || declared == 0x7FFFF000ull;
}

// libsndfile quietly shortens a file whose audio runs past its end; only its log tells, and
// each container says it in its own words: the data chunk's size "data : 17640 (should be
// 9956)" (WAV, CAF; "SSND" in AIFF, "Data Size" in AU), W64's outer "riff" size, RF64's frame
// count from the ds64 chunk. A placeholder is not a promise, and is not taken as truncation.
bool HeaderPromisesMore(SNDFILE* file, std::string& detail) {
    std::istringstream lines(LogOf(file));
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
        if (declared > present && !IsSizePlaceholder(declared)) {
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
            throw CommandError(kExitInterrupted, "standard input: interrupted");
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
            throw CommandError(kExitInterrupted, "standard input: interrupted");
        }
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

std::atomic<bool> gLibrariesQuiet{false};

// Standard error pointed at /dev/null while it lives, for libraries that print there of their
// own accord. Only opens are muted, one at a time under the open lock: the mpg123 handle
// libsndfile makes for an MP3 cannot be told to keep quiet (ours can), and it speaks only
// while the file is opened. Under -q the program itself prints nothing until the jobs end.
class MutedStandardError {
public:
    MutedStandardError() {
        std::fflush(stderr);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0) return;
        mSaved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
        if (mSaved >= 0 && ::dup2(null, STDERR_FILENO) < 0) {
            ::close(mSaved);
            mSaved = -1;
        }
        ::close(null);
    }
    ~MutedStandardError() {
        if (mSaved < 0) return;
        std::fflush(stderr);
        ::dup2(mSaved, STDERR_FILENO);
        ::close(mSaved);
    }
    MutedStandardError(const MutedStandardError&) = delete;
    MutedStandardError& operator=(const MutedStandardError&) = delete;

private:
    int mSaved = -1;
};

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
    std::optional<MutedStandardError> muted;
    if (mode == SFM_READ && gLibrariesQuiet) muted.emplace();
    SNDFILE* file = sf_open_fd(fd, mode, &info, SF_TRUE);
    if (!file) why = sf_strerror(nullptr);
    return file;
}

// A part of a file as a file of its own, read with pread, so that it keeps its own place: for
// the library to open as raw samples at an offset (it refuses an embedded raw file, but not a
// virtual one), and for libFLAC to read a FLAC again beside the library's handle.
struct View {
    int fd;
    sf_count_t begin, length, at = 0;
};

sf_count_t ViewLength(void* view) {
    return static_cast<View*>(view)->length;
}

sf_count_t ViewSeek(sf_count_t offset, int whence, void* data) {
    View& view = *static_cast<View*>(data);
    const sf_count_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? view.at : view.length;
    if (from + offset < 0) return -1;
    view.at = from + offset;
    return view.at;
}

sf_count_t ViewRead(void* out, sf_count_t count, void* data) {
    View& view = *static_cast<View*>(data);
    sf_count_t done = 0;
    while (done < count && view.at < view.length) {
        const ssize_t n = ::pread(view.fd, static_cast<char*>(out) + done,
                                  std::size_t(std::min(count - done, view.length - view.at)),
                                  off_t(view.begin + view.at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
        view.at += n;
    }
    return done;
}

sf_count_t ViewWrite(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t ViewTell(void* view) {
    return static_cast<View*>(view)->at;
}

SNDFILE* OpenViewLocked(View& view, SF_INFO& info) {
    static SF_VIRTUAL_IO io{ViewLength, ViewSeek, ViewRead, ViewWrite, ViewTell};
    std::lock_guard<std::mutex> guard(OpenLock());
    return sf_open_virtual(&io, SFM_READ, &info, &view);
}

// The size a WAV's data chunk declares, from the library's log ("data : 0", or "data :
// 4294967295 (should be 176400)" where it took the file's end instead).
std::optional<unsigned long long> DeclaredDataSize(SNDFILE* file) {
    std::istringstream lines(LogOf(file));
    for (std::string line; std::getline(lines, line);) {
        unsigned long long declared = 0;
        if (std::sscanf(line.c_str(), "data : %llu", &declared) == 1) return declared;
    }
    return std::nullopt;
}

// A RIFF chunk header at `at`: four printable characters and a size that fits in the file.
bool ChunkHeaderAt(int fd, std::int64_t at, std::int64_t fileSize) {
    unsigned char header[8];
    if (at + 8 > fileSize || ::pread(fd, header, 8, off_t(at)) != 8) return false;
    for (int i = 0; i < 4; ++i)
        if (header[i] < 0x20 || header[i] > 0x7E) return false;
    const std::uint32_t size = std::uint32_t(header[4]) | std::uint32_t(header[5]) << 8 |
                               std::uint32_t(header[6]) << 16 | std::uint32_t(header[7]) << 24;
    return at + 8 + std::int64_t(size) <= fileSize;
}

// A FLAC's DESCRIPTION comment, which many taggers write for the comment; libsndfile reads only
// COMMENT. Empty when there is none or the metadata cannot be read.
std::string FlacDescription(int fd, std::int64_t fileSize) {
    View view{fd, 0, fileSize};
    FLAC__IOCallbacks io{};
    io.read = [](void* out, std::size_t size, std::size_t count, FLAC__IOHandle h) {
        return size ? std::size_t(ViewRead(out, sf_count_t(size * count), h)) / size : 0;
    };
    io.seek = [](FLAC__IOHandle h, FLAC__int64 offset, int whence) {
        return ViewSeek(offset, whence, h) < 0 ? -1 : 0;
    };
    io.tell = [](FLAC__IOHandle h) { return FLAC__int64(ViewTell(h)); };
    io.eof = [](FLAC__IOHandle h) {
        return int(static_cast<View*>(h)->at >= static_cast<View*>(h)->length);
    };
    std::string description;
    FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
    FLAC__Metadata_Iterator* blocks = FLAC__metadata_iterator_new();
    if (chain && blocks && FLAC__metadata_chain_read_with_callbacks(chain, &view, io)) {
        FLAC__metadata_iterator_init(blocks, chain);
        do {
            const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(blocks);
            if (block->type != FLAC__METADATA_TYPE_VORBIS_COMMENT) continue;
            const int at =
                FLAC__metadata_object_vorbiscomment_find_entry_from(block, 0, "DESCRIPTION");
            if (at < 0) continue;
            const FLAC__StreamMetadata_VorbisComment_Entry& entry =
                block->data.vorbis_comment.comments[at];
            const std::string text(reinterpret_cast<const char*>(entry.entry), entry.length);
            description = text.substr(std::min(text.find('=') + 1, text.size()));
            // Tags are C strings in the library: text past a NUL would be lost anyway.
            description = description.substr(0, description.find('\0'));
            break;
        } while (FLAC__metadata_iterator_next(blocks));
    }
    if (blocks) FLAC__metadata_iterator_delete(blocks);
    if (chain) FLAC__metadata_chain_delete(chain);
    return description;
}

// Where a FLAC's data first fails to decode, found by libFLAC itself on a pass of its own:
// libsndfile gives only that something failed, in a read that may already hold frames from
// after the damage. A file cut short may fail too, in the frame its end cuts off; it is
// damaged if frames follow the failure, if data did when it came, or if the decoder stops
// before the end of the stream.
struct FlacPass {
    std::int64_t frames = 0; // decoded before the first failure, or in all
    bool damaged = false;
    std::string what;
};
FlacPass PassOverFlac(int fd, std::int64_t fileSize) {
    struct State {
        View view;
        FlacPass result;
        bool failed = false, failedBeforeTheEnd = false, framesAfter = false;
    } state{{fd, 0, fileSize}, {}};
    auto read = [](const FLAC__StreamDecoder*, FLAC__byte out[], std::size_t* bytes, void* p) {
        *bytes = std::size_t(ViewRead(out, sf_count_t(*bytes), &static_cast<State*>(p)->view));
        return *bytes ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE
                      : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    };
    auto eof = [](const FLAC__StreamDecoder*, void* p) -> FLAC__bool {
        const View& view = static_cast<State*>(p)->view;
        return view.at >= view.length;
    };
    auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*,
                    void* p) {
        State& state = *static_cast<State*>(p);
        if (!state.failed) {
            state.result.frames += frame->header.blocksize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }
        state.framesAfter = true; // the rest is known
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    };
    auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* p) {
        State& state = *static_cast<State*>(p);
        if (state.failed) return;
        state.failed = true;
        state.failedBeforeTheEnd = state.view.at < state.view.length;
        state.result.what = status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC ? "lost sync"
                            : status == FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER
                                ? "found a frame header that is not valid"
                            : status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH
                                ? "found a frame that fails its checksum"
                                : "could not parse the data";
    };
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    bool ended = false;
    if (decoder && FLAC__stream_decoder_init_stream(decoder, read, nullptr, nullptr, nullptr, eof,
                                                    write, nullptr, error, &state) ==
                       FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
        ended = FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_END_OF_STREAM;
    }
    if (decoder) FLAC__stream_decoder_delete(decoder);
    FlacPass& result = state.result;
    result.damaged = state.framesAfter || state.failedBeforeTheEnd || !ended;
    if (result.what.empty()) result.what = "could not decode the data";
    return result;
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

std::vector<std::string> OutputTypes() {
    std::vector<std::string> all;
    for (const Container& c : kContainers) {
        std::istringstream names(c.names);
        for (std::string n; names >> n;)
            all.push_back(n);
    }
    return all;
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

void SetLibrariesQuiet(bool quiet) {
    gLibrariesQuiet = quiet;
}

struct AudioReader::FileView : View {};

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
    const int major = mFormat & SF_FORMAT_TYPEMASK;
    std::string problem;
    if (std::string detail; HeaderPromisesMore(mFile, detail))
        problem = "truncated: " + detail;
    else if (mFrames == SF_COUNT_MAX && major == SF_FORMAT_OGG)
        problem = "truncated: the end of the stream is missing"; // its last page has the length
    else if (mFrames == SF_COUNT_MAX || mFrames < 0)
        mFrames = -1; // a stream written without its length (FLAC from a pipe): read to the end
    for (int id : {SF_STR_TITLE, SF_STR_ARTIST, SF_STR_ALBUM, SF_STR_DATE, SF_STR_COMMENT,
                   SF_STR_TRACKNUMBER, SF_STR_GENRE}) {
        const char* text = sf_get_string(mFile, id);
        std::string value = text ? text : "";
        if (value.empty() && id == SF_STR_COMMENT && major == SF_FORMAT_FLAC)
            value = FlacDescription(fd, st.st_size);
        if (!value.empty()) mTags.push_back({id, value});
    }
    try {
        if (!problem.empty()) throw Failure(mPath + ": " + problem);
        if (major == SF_FORMAT_MPEG) {
            readMpeg(fd);
        } else if (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX) {
            readPastPlaceholder(fd, st.st_size);
        }
    } catch (...) {
        mMpeg.reset();
        if (mFile) sf_close(mFile);
        if (mFd >= 0) ::close(mFd);
        throw;
    }
    mPromised = mMpeg ? mMpeg->statedFrames() : mFrames;
    if (major == SF_FORMAT_FLAC) mFlacFd = fd;
    if (mFile && (mChannels == 1 || mChannels == 2)) mDirect = DirectLayout(mFile, mFormat);
}

// The library's handle is done with once it has read the header and the tags; the decoder
// reads on from a descriptor of its own.
void AudioReader::readMpeg(int fd) {
    mFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (mFd < 0) throw Failure(mPath + ": cannot read it: " + std::strerror(errno));
    sf_close(mFile);
    mFile = nullptr;
    mMpeg = std::make_unique<MpegStream>(mFd, mPath, gLibrariesQuiet);
    mFrames = mMpeg->frames();
    const std::int64_t stated = mMpeg->statedFrames();
    if (stated < 0 || mFrames < 0) return;
    // The frames of a stream cut short and of one with frames too damaged to find look alike.
    if (mFrames < stated)
        throw Failure(mPath + ": truncated or damaged: " + std::to_string(mFrames) + " of " +
                      std::to_string(stated) + " frames present");
    if (mFrames > stated)
        mNotes.push_back(mPath + ": holds " + std::to_string(mFrames) + " frames, more than the " +
                         std::to_string(stated) +
                         " its header gives (MP3 files joined one after another?); all read");
}

// A WAV written by a program that could not go back to its header says its audio is 0 bytes
// long, or gives a placeholder size that the file outgrows (past 4 GiB, or 2 GiB from sox).
// The audio lies from the data chunk to the end of the file, unless another chunk follows
// the data where its size ends: then the size was the real one. What is read past the
// library's idea of the data comes from a second handle on that part of the file, as raw
// samples of the same format, converted by the same code.
void AudioReader::readPastPlaceholder(int fd, std::int64_t fileSize) {
    const std::optional<unsigned long long> declared = DeclaredDataSize(mFile);
    // The library leaves its descriptor where the audio begins.
    const std::int64_t dataAt = ::lseek(fd, 0, SEEK_CUR);
    if (!declared || !IsSizePlaceholder(*declared) || dataAt <= 0) return;
    const std::int64_t present = fileSize - dataAt;
    if (present <= std::int64_t(*declared) && *declared != 0) return; // read to the end anyway
    if (ChunkHeaderAt(fd, dataAt + std::int64_t(*declared), fileSize)) return;
    const int subtype = mFormat & SF_FORMAT_SUBMASK;
    const int frameBytes = BytesPerSample(subtype) * mChannels;
    if (frameBytes == 0 || present < frameBytes) return;
    char riff[4] = {};
    const bool bigEndian = ::pread(fd, riff, 4, 0) == 4 && std::memcmp(riff, "RIFX", 4) == 0;
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) throw Failure(mPath + ": cannot read it: " + std::strerror(errno));
    auto view = std::make_unique<FileView>();
    view->fd = own;
    view->begin = dataAt;
    view->length = present;
    SF_INFO info{};
    info.format = SF_FORMAT_RAW | subtype | (bigEndian ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE);
    info.channels = mChannels;
    info.samplerate = mSampleRate;
    SNDFILE* raw = OpenViewLocked(*view, info);
    if (!raw) {
        ::close(own);
        return;
    }
    mFd = own;
    sf_close(mFile);
    mFile = raw;
    mView = std::move(view);
    mFrames = info.frames;
    if (*declared == 0)
        mNotes.push_back(mPath + ": the header gives the audio's size as 0, as a writer that " +
                         "could not finish the file leaves it; read the " +
                         std::to_string(mFrames) + " frames up to the end of the file");
}

AudioReader::~AudioReader() {
    mMpeg.reset();
    if (mFile) sf_close(mFile);
    if (mFd >= 0) ::close(mFd);
}

std::size_t AudioReader::read(float* interleaved, std::size_t frames) {
    if (mMpeg) return counted(mMpeg->read(interleaved, frames), frames);
    sf_count_t got = sf_readf_float(mFile, interleaved, sf_count_t(frames));
    // libFLAC's complaint stays in the library's error only until the next read, and the
    // frames it finds after damage come as if nothing were missing.
    if (mFlacFd >= 0 && sf_error(mFile) != SF_ERR_NO_ERROR) checkFlacError();
    return counted(got < 0 ? 0 : std::size_t(got), frames);
}

void AudioReader::checkFlacError() {
    struct stat st {};
    ::fstat(mFlacFd, &st);
    const FlacPass pass = PassOverFlac(mFlacFd, st.st_size);
    // What fails after every frame the header promises is not audio: a tag or other bytes
    // after the stream, which taggers leave. Without a promise only damage is known.
    if (mPromised >= 0 ? pass.frames >= mPromised : !pass.damaged) {
        mFlacFd = -1;
        return;
    }
    const std::string of = mPromised >= 0 ? " of " + std::to_string(mPromised) : "";
    if (!pass.damaged)
        throw Failure(mPath + ": truncated: " + std::to_string(pass.frames) + of +
                      " frames present");
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", double(pass.frames) / mSampleRate);
    throw Failure(mPath + ": damaged at " + seconds + " s (frame " + std::to_string(pass.frames) +
                  of + "): the FLAC decoder " + pass.what + " there");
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
        if (mFile && sf_error(mFile) != SF_ERR_NO_ERROR)
            throw Failure(mPath + ": read failed: " + sf_strerror(mFile));
        if (mPromised >= 0 && mRead < mPromised) {
            if (mFlacFd >= 0) checkFlacError();
            throw Failure(mPath + ": truncated: " + std::to_string(mRead) + " of " +
                          std::to_string(mPromised) + " frames present");
        }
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
    const int major = mFormat.sndfileFormat & SF_FORMAT_TYPEMASK;
    const bool asciiOnly = major == SF_FORMAT_MPEG;
    // Vorbis comments (FLAC, Ogg) and CAF's information are UTF-8; libFLAC refuses other text,
    // and libsndfile's FLAC writer then goes on with a comment never made, and can crash.
    const bool utf8Only =
        major == SF_FORMAT_FLAC || major == SF_FORMAT_OGG || major == SF_FORMAT_CAF;
    for (const Tag& tag : tags) {
        if (asciiOnly && !IsAscii(tag.text)) {
            leftOut.push_back(TagName(tag.id));
            continue;
        }
        std::string text = tag.text;
        if (utf8Only && !IsUtf8(text)) {
            text = AsUtf8(text);
            mTagsConverted.push_back(TagName(tag.id));
        }
        sf_set_string(mFile, tag.id, text.c_str()); // refused where the container has none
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
