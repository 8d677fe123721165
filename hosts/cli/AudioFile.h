// Audio files through libsndfile: a block reader, a block writer, and the choice of the
// output's container and sample format.
#pragma once
#include "SampleConvert.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;

namespace hwcli {

// How the output holds its samples. intBits is 0 for float, double and lossy encodings.
struct OutputFormat {
    int sndfileFormat; // container | sample format, libsndfile's encoding
    int intBits;
    std::string description; // "WAV, 16-bit PCM"
    int bytesPerSample = 0;  // as stored; 0 for an encoding whose size varies
    // A WAV of unknown length: written as RF64, which the library turns back into WAV at
    // the end unless it grew past 4 GiB.
    bool rf64WhenLarge = false;
    // A WAV into a pipe: the library cannot go back to fill in the sizes, so the header says
    // "unknown length" (all ones), as streaming tools read it, and the samples follow raw.
    bool streamedWav = false;
    // Bytes of audio a container with 32-bit sizes holds (0: no such limit), checked as the
    // samples are written, for a length not known before; and the refusal when they pass it.
    std::uint64_t audioLimit = 0;
    std::string tooLarge; // "AIFF cannot hold more than 4 GiB of audio (...); use .w64, ..."
};

// The container follows `type` (an extension without the dot), or else outPath's extension;
// the sample format is the input's unless formatOption (pcm8, pcm16, pcm24, pcm32, float,
// double, any case) says otherwise, and an encoded input is written as float. Throws a
// usage error for an unknown type or a format the container cannot hold. With the frame
// count known, a WAV that would pass 4 GiB is written as RF64 and an AIFF or AU is refused,
// naming the containers that hold the samples; without it, the writer refuses them later.
OutputFormat ChooseOutputFormat(const std::string& outPath, int inputSndfileFormat,
                                const std::optional<std::string>& formatOption, int channels,
                                int sampleRate, std::int64_t frames = -1,
                                const std::optional<std::string>& type = std::nullopt);
// The text for a failed write or sync: "the disk is full" for ENOSPC, else the system's.
std::string WriteErrorText(int err);

// For usage messages and checks: ".wav, .flac, ..." and "pcm8, pcm16, ...".
std::string OutputTypeList();
// The same extensions without the dots: what shell completion offers for audio files.
std::vector<std::string> OutputTypes();
std::string SampleFormatNames();
bool IsOutputType(const std::string& type);
// The libsndfile subtype of a --format name; throws a usage error for an unknown one.
int ParseSampleFormat(const std::string& name);

// A short name of a file's sample format ("16-bit PCM", "32-bit float", "Vorbis").
std::string SampleFormatName(int sndfileFormat);

// A text of the file's metadata: libsndfile's string id (title, artist, ...) and its value.
struct Tag {
    int id;
    std::string text;
};

// With `quiet`, what the decoding libraries would print on standard error of their own (mpg123's
// notes on damaged frames, say) is dropped; the program's own messages are not. For -q.
void SetLibrariesQuiet(bool quiet);

class MpegStream;

// The name that stands for standard input or output.
inline bool IsStandardStream(const std::string& path) {
    return path == "-";
}

class AudioReader {
public:
    // Throws Failure naming the path: missing, unreadable, not audio, empty, shorter than its
    // header states. "-" reads standard input, whole, into an unnamed scratch file first when
    // it is a pipe. MPEG audio is read to the end of the stream, whatever its header guesses;
    // a WAV whose header leaves the size of its audio open (0, or a streaming writer's
    // placeholder) is read to the end of the file.
    explicit AudioReader(const std::string& path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    int channels() const { return mChannels; }
    int sampleRate() const { return mSampleRate; }
    // -1: a stream whose header leaves its length open.
    std::int64_t frames() const { return mFrames; }
    int sndfileFormat() const { return mFormat; }
    const std::string& path() const { return mPath; }
    // Title, artist, album, date, comment, track and genre, those the file carries, as their
    // bytes lie in the file. A FLAC's DESCRIPTION stands for its comment when it has none.
    const std::vector<Tag>& tags() const { return mTags; }
    // What the user may want to know about how the file was read: more audio than its header
    // gives, read all the same.
    const std::vector<std::string>& notes() const { return mNotes; }

    // Reads up to `frames` interleaved frames through the library's conversion; returns how
    // many. At the end of the file (0 returned) throws Failure if fewer frames came than the
    // header promised: "truncated". A FLAC whose data does not decode part way is "damaged
    // at" the time and frame where the bad data begins, as soon as it is met.
    std::size_t read(float* interleaved, std::size_t frames);
    // The same into two separate channels (a mono file's signal into both). Samples that the
    // library would only copy and scale (WAV's 16-bit, 24-bit and float PCM) are taken as they
    // lie in the file and converted here, to the same values.
    std::size_t read(float* left, float* right, std::size_t frames);

private:
    struct FileView;
    std::size_t counted(std::size_t got, std::size_t asked);
    void readMpeg(int fd);
    void checkFlacError();
    void readPastPlaceholder(int fd, std::int64_t fileSize);
    std::string mPath;
    sf_private_tag* mFile = nullptr;
    int mChannels = 0, mSampleRate = 0, mFormat = 0;
    std::int64_t mFrames = 0, mRead = 0;
    // Frames whose absence at the end is a failure; -1: none promised.
    std::int64_t mPromised = -1;
    // A copy of the file's descriptor for what reads on after the library's handle is closed.
    int mFd = -1;
    int mFlacFd = -1; // a FLAC's descriptor, the library's, to look into what it reports
    std::unique_ptr<MpegStream> mMpeg;
    std::unique_ptr<FileView> mView; // the audio of a WAV past its header's size
    std::vector<Tag> mTags;
    std::vector<std::string> mNotes;
    std::optional<PcmLayout> mDirect; // set: read as it lies in the file
    std::vector<unsigned char> mBytes;
    std::vector<float> mInterleaved;
};

struct OutputIo;

class AudioWriter {
public:
    // Takes ownership of fd (a new empty file, closed on every path); displayPath names it in
    // messages, and storedIn, when given, where its bytes go meanwhile ("the scratch folder
    // /tmp"), named when a write there fails.
    AudioWriter(int fd, const std::string& displayPath, const OutputFormat& format, int channels,
                int sampleRate, const std::string& storedIn = "");
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Before the first write: the tags the container can hold are kept, the rest dropped.
    // Returns the names of those left out because the container cannot hold their text.
    // FLAC, Ogg and CAF tags are UTF-8: other text is taken as Latin-1 and converted.
    std::vector<std::string> setTags(const std::vector<Tag>& tags);
    // The names of the tags setTags converted.
    const std::vector<std::string>& tagsConverted() const { return mTagsConverted; }
    // Throws Failure on a short write (a full disk, say), and before the audio would pass
    // the container's size limit.
    void write(const float* interleaved, std::size_t frames);
    // The same from two separate channels (a mono file takes the left). WAV's 16-bit and
    // 24-bit PCM are quantised here and handed to the library as the bytes it would write;
    // the file is the same.
    void write(const float* left, const float* right, std::size_t frames);
    // Flushes, syncs to the disk unless told not to, and closes; throws Failure if any write
    // made in the closing (an encoder's last frames, the final header) failed, or the file
    // on the disk is not as long as all that was written.
    void finish(bool sync = true);
    // Finite samples beyond full scale in a conversion to integers.
    std::uint64_t clippedSamples() const { return mClipped; }
    // NaNs and infinities given to write, whatever the format.
    std::uint64_t nonFiniteSamples() const { return mNonFinite; }

private:
    void beforeWriting(std::size_t frames);
    void checkWritten(std::int64_t wrote, std::size_t frames);
    [[noreturn]] void failWrite(int err) const;
    std::string mPath, mStoredIn;
    sf_private_tag* mFile = nullptr;
    int mFd = -1;
    std::unique_ptr<OutputIo> mIo; // null: a pipe, which the library writes through fd
    OutputFormat mFormat;
    int mChannels;
    std::uint64_t mAudioBytes = 0, mFrames = 0;
    std::vector<std::int32_t> mInts;
    std::optional<PcmLayout> mDirect; // set: samples given to the library as bytes
    std::vector<unsigned char> mBytes;
    std::vector<float> mInterleaved;
    std::uint64_t mClipped = 0;
    std::uint64_t mNonFinite = 0;
    std::vector<std::string> mTagsConverted;
};

} // namespace hwcli
