/*
 * Checks that streaming conversion, which reads its source in blocks, gives the same bytes as the
 * two-step path that decodes the whole input to text and then encodes that text. A dribbling
 * source hands out pieces of random size, so block ends fall inside lead–trail pairs, escapes,
 * UTF-7 runs and UTF-8 sequences. Random text is built from byte pieces that stress exactly those
 * boundaries. Further tests check several things: a source that reports too little is still read
 * to its end, and loss reports from blocks decoded ahead match a single-block run. File conversion
 * must write what the reference writes and must convert a file onto itself. It must keep the
 * destination when it fails, and refuse to replace anything when the source changed before commit.
 */
#include "StreamConversion.h"

#include "ChildProcess.h"
#include "CodecHelpers.h"
#include "Detection.h"
#include "FileConversion.h"
#include "FileStreamW.h"
#include "ReplaceFile.h"
#include "TempDir.h"

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tuple>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The ten codes, the aliases with steps of their own, and codes that fall to the defaults.
const TEncodingCode Codes[] = {ecAscii,  ecEuc,     ecShiftJis, ecJis,  ecOldJis,
                               ecNecJis, ecUnicode, ecUtf7,     ecUtf8, ecUnicodeReversed,
                               46,       14,        0,          -5};

// The whole-text reference: the file's bytes read into text, the text written out.
Bytes TwoStep(const Bytes& source, TEncodingCode from, TEncodingCode to) {
    // The whole input is decoded before anything is encoded, so no block boundary can cut a
    // sequence; every streamed result in this file is compared against this output.
    return ConvertUnicodeToBytes(ConvertFileBytesToUnicode(source, from), to);
}

// Hands out its bytes in uneven pieces, never more than asked, as a pipe does.
class TDribbleSource : public TByteSource {
public:
    // FBytes is held by reference, so the caller's vector must outlive the source; Stream keeps it
    // alive for the whole conversion.
    TDribbleSource(const Bytes& bytes, unsigned seed) : FBytes(bytes), FRandom(seed) {}
    std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
        // The piece is drawn from 1 to count, so count must be at least one, and a read never
        // returns zero while bytes remain.
        std::uniform_int_distribution<std::size_t> piece(1, count);
        // n is the smallest of the drawn piece, the request and what remains: with 10 bytes left,
        // a request of 64 and a draw of 37, n is 10, and a read at the end returns zero.
        const std::size_t n = std::min({piece(FRandom), count, FBytes.size() - FPos});
        std::copy_n(FBytes.begin() + static_cast<std::ptrdiff_t>(FPos), n, buffer);
        FPos += n;
        return n;
    }

private:
    const Bytes& FBytes;
    std::size_t FPos = 0;
    std::mt19937 FRandom;
};

// The seed fixes the sequence of piece sizes, so a failing case repeats exactly; the sink gathers
// everything the conversion writes.
Bytes Stream(const Bytes& source, TEncodingCode from, TEncodingCode to, std::size_t blockSize,
             unsigned seed) {
    TDribbleSource reader(source, seed);
    TCollectSink sink;
    ConvertStream(reader, from, sink, to, blockSize);
    return sink.Collected;
}

// Text built from the pieces the steps look at twice: lead bytes, 0x8E, kana and their marks,
// escapes, UTF-7 shifts and letters, UTF-8 leads, line breaks, and now and then any byte.
Bytes RandomText(std::mt19937& random) {
    // Several pieces are deliberately cut short, such as a lone 0x82 lead, 0x1B with no final
    // byte, 0xE3 0x81 and a bare 0xF0. When a block ends on them, the decoder has to carry them
    // into the next block.
    static const std::vector<Bytes> Pieces = {{0x88, 0x9F},
                                              {0x82},
                                              {0x81, 0x0A},
                                              {0xEA, 0xA4},
                                              {0x8E},
                                              {0x8E, 0xB6},
                                              {0x8E, 0xDE},
                                              {0xB6},
                                              {0xCA},
                                              {0xB3},
                                              {0xB1},
                                              {0xDE},
                                              {0xDF},
                                              {0xB0, 0xA1},
                                              {0xA4, 0xA2},
                                              {0x8F},
                                              {0x1B, '$', 'B'},
                                              {0x1B, '$', '@'},
                                              {0x1B, '(', 'J'},
                                              {0x1B, 'K'},
                                              {0x1B, 'H'},
                                              {0x1B},
                                              {0x1B, '$'},
                                              {'+'},
                                              {'-'},
                                              {'+', '-'},
                                              {'+', 'M', 'E', 'E'},
                                              {'w', 'Q', 'g'},
                                              {'A'},
                                              {'/'},
                                              {' '},
                                              {0x0D, 0x0A},
                                              {0x0A},
                                              {0xC3},
                                              {0xE3, 0x81, 0x81},
                                              {0xE3, 0x81},
                                              {0xF0},
                                              {0xEF, 0xBB, 0xBF},
                                              {0xFF, 0xFE},
                                              {0xFE, 0xFF},
                                              {0x00},
                                              {0x30, 0x21},
                                              {0x23, 0x22},
                                              {0xA2, 0x03},
                                              {0xA0, 0x25},
                                              {0x85, 0x40}};
    Bytes text;
    // One text in four opens with FF FE, so a mark at offset zero of the stream is exercised as
    // well as marks inside the text.
    if (random() % 4 == 0) // a mark at the very start now and then
        text = {0xFF, 0xFE};
    return AppendRandomPieces(random, Pieces, 120, std::move(text));
}

// There are 14 × 14 code pairs, 32 inputs and 6 block sizes. The expected bytes are computed once
// per pair and input, and reused for every block size.
TEST(StreamConversion, EqualsTheTwoStepPathForEveryPairAndBlockSize) {
    // A fixed seed keeps the random inputs the same on every run.
    std::mt19937 random(20261217);
    // The hand-picked inputs are: empty, a lone FF, the mark alone, the mark with a trailing byte,
    // half-width kana with its voiced mark in single-byte and 0x8E form, and an unclosed UTF-7
    // shift.
    std::vector<Bytes> inputs = {{},
                                 {0xFF},
                                 {0xFF, 0xFE},
                                 {0xFF, 0xFE, 0x41},
                                 {0xB6, 0xDE},
                                 {0x8E, 0xB6, 0x8E, 0xDE},
                                 {0xB6, 0xDE, 0x41},
                                 {'+', 'M'}};
    for (int i = 0; i < 24; ++i)
        inputs.push_back(RandomText(random));
    // Blocks of 1, 2 and 3 bytes cut every multi-byte form at each possible position; 7 and 64
    // shift the cuts, and the default size covers the normal path.
    const std::size_t BlockSizes[] = {1, 2, 3, 7, 64, DefaultStreamBlockSize};
    for (const TEncodingCode from : Codes) {
        for (const TEncodingCode to : Codes) {
            for (std::size_t n = 0; n < inputs.size(); ++n) {
                const Bytes expected = TwoStep(inputs[n], from, to);
                for (const std::size_t blockSize : BlockSizes) {
                    // The dribble seed is the input's index, so the piece pattern differs between
                    // inputs but stays the same across pairs and block sizes; ASSERT stops at the
                    // first mismatch to keep the output short.
                    ASSERT_EQ(Stream(inputs[n], from, to, blockSize, static_cast<unsigned>(n)),
                              expected)
                        << "from " << from << " to " << to << ", input " << n << ", blocks of "
                        << blockSize;
                }
            }
        }
    }
}

// A source that says it holds less than it does, as a file that grows while read: every byte
// still arrives, and no read asks for more than a page.
TEST(StreamConversion, ASourceThatHoldsMoreThanItSaysIsReadToItsEnd) {
    // Remaining always claims three bytes are left, however much the span still holds.
    class TGrowingSource : public TSpanSource {
    public:
        using TSpanSource::TSpanSource;
        std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
            // Largest records the biggest request the converter made.
            Largest = std::max(Largest, count);
            return TSpanSource::Read(buffer, count);
        }
        std::optional<std::uint64_t> Remaining() const override { return 3; }
        std::size_t Largest = 0;
    };
    std::mt19937 random(11);
    Bytes input;
    // At least 20000 bytes, far past the claimed three, so a converter trusting the claim would
    // stop early and the comparison would fail.
    while (input.size() < 20000) {
        const Bytes piece = RandomText(random);
        input.insert(input.end(), piece.begin(), piece.end());
    }
    TGrowingSource source(input);
    TCollectSink sink;
    ConvertStream(source, ecShiftJis, sink, ecUtf8);
    EXPECT_EQ(sink.Collected, TwoStep(input, ecShiftJis, ecUtf8));
    // The largest request must be exactly 4096: neither the claimed three bytes nor the real input
    // size sets the read size.
    EXPECT_EQ(source.Largest, 4096u);
}

// The input is 300000 bytes in blocks of 4093, a size that is not a power of two, so block ends
// drift across the pieces from one block to the next.
TEST(StreamConversion, LongInputsAcrossManyBlocks) {
    // Long runs keep the decoders' modes open (two-byte JIS, a UTF-7 run) over many blocks.
    std::mt19937 random(7);
    Bytes input;
    while (input.size() < 300000) {
        const Bytes piece = RandomText(random);
        input.insert(input.end(), piece.begin(), piece.end());
    }
    for (const TEncodingCode from : {ecShiftJis, ecEuc, ecJis, ecUtf7, ecUtf8, ecUnicode}) {
        for (const TEncodingCode to : {ecJis, ecUtf7, ecUtf8, ecEuc}) {
            EXPECT_EQ(Stream(input, from, to, 4093, 1), TwoStep(input, from, to))
                << "from " << from << " to " << to;
        }
    }
}

// Blocks are decoded on the reading thread ahead of their encoding; the output and the loss
// report, whose first loss lies blocks away from the start, are those of a single block.
TEST(StreamConversion, BlocksDecodedAheadReportAsOneBlock) {
    std::mt19937 random(19);
    Bytes input;
    while (input.size() < 600000)
        input.insert(input.end(), {'t', 'e', 'x', 't', ' ', 'o', 'n', 'l', 'y', 0x0A});
    while (input.size() < 700000) {
        const Bytes piece = RandomText(random);
        input.insert(input.end(), piece.begin(), piece.end());
    }
    // Each call uses a fresh span source over the same input, and returns the collected bytes
    // through out together with the conversion result.
    const auto convert = [&input](TEncodingCode from, TEncodingCode to, std::size_t blockSize,
                                  Bytes& out) {
        TSpanSource source(input);
        TCollectSink sink;
        const TStreamConversionResult result = ConvertStream(source, from, sink, to, blockSize);
        out = std::move(sink.Collected);
        return result;
    };
    for (const TEncodingCode from : {ecShiftJis, ecEuc, ecJis, ecUtf7, ecUtf8}) {
        for (const TEncodingCode to : {ecShiftJis, ecEuc, ecJis, ecUtf8, ecShiftJisWindows}) {
            Bytes one;
            Bytes ahead;
            // A block size of input.size() + 1 holds the whole input in one block; this run is the
            // reference.
            const TStreamConversionResult whole = convert(from, to, input.size() + 1, one);
            const TStreamConversionResult blocks = convert(from, to, DefaultStreamBlockSize, ahead);
            const TLossReport& a = whole.Loss;
            const TLossReport& b = blocks.Loss;
            // This guards the premise: if the first loss were not past the ASCII prefix, the
            // comparison would not test a loss found blocks away.
            ASSERT_GT(a.Line, 60000u) << "from " << from << " to " << to;
            EXPECT_EQ(ahead, one) << "from " << from << " to " << to;
            // std::tie compares every field of the loss report, plus the count the Windows variant
            // would keep, as one tuple.
            EXPECT_EQ(std::tie(a.Count, a.Line, a.Column, a.Offset, a.SourceBytes, a.CodePoint,
                               a.Became, a.Written, whole.KeptByWindowsVariant),
                      std::tie(b.Count, b.Line, b.Column, b.Offset, b.SourceBytes, b.CodePoint,
                               b.Became, b.Written, blocks.KeptByWindowsVariant))
                << "from " << from << " to " << to;
        }
    }
}

// Each test gets a fresh temporary directory, so file names can be reused between tests.
class StreamFileConversion : public ::testing::Test {
protected:
    TTempDir Dir;
};

TEST_F(StreamFileConversion, WritesWhatTheTwoStepPathWrites) {
    std::mt19937 random(3);
    // The source opens with FF FE and a little-endian U+3041 and line feed, so the UTF-16 case
    // starts with a mark and a real character.
    Bytes source = {0xFF, 0xFE, 0x41, 0x30, 0x0A, 0x00};
    while (source.size() < 400000) {
        const Bytes piece = RandomText(random);
        source.insert(source.end(), piece.begin(), piece.end());
    }
    const std::u16string name = Dir.File("source", source);
    for (const TEncodingCode from : {ecUnicode, ecShiftJis, ecUtf8}) {
        for (const TEncodingCode to : {ecUnicode, ecJis, ecUtf7}) {
            // The same destination names are overwritten for every pair, so each pair's comparison
            // reads only that pair's output.
            ConvertFile(name, from, Wide(Dir / "streamed"), to);
            ConvertUnicodeToFile(Wide(Dir / "reference"), ConvertFileToUnicode(name, from), to);
            EXPECT_EQ(ReadBytes(Dir / "streamed"), ReadBytes(Dir / "reference"))
                << "from " << from << " to " << to;
        }
    }
}

TEST_F(StreamFileConversion, ConvertsAFileOntoItself) {
    // 0x88 0x9F is a Shift JIS kanji, and 0xB6 0xDE is a half-width kana with its voiced mark.
    const Bytes source = {0x88, 0x9F, 'A', 0xB6, 0xDE, 0x0A};
    const std::u16string name = Dir.File("self.txt", source);
    // Source and destination are the same name, so the output must not be written over the input
    // while it is still being read.
    const auto result = ConvertFile(name, ecShiftJis, name, ecUtf8);
    EXPECT_EQ(ReadBytes(Dir / "self.txt"), TwoStep(source, ecShiftJis, ecUtf8));
    EXPECT_EQ(result.Loss.Count, 0u);
    // Through a symbolic link to it as well.
    std::filesystem::create_symlink(Dir / "self.txt", Dir / "link");
    // Writing through the link must change the file it points to. The half-width pair comes back
    // as the single full-width 0x83 0x4B, as the expected bytes show.
    ConvertFile(name, ecUtf8, Wide(Dir / "link"), ecShiftJis);
    EXPECT_EQ(ReadBytes(Dir / "self.txt"), (Bytes{0x88, 0x9F, 'A', 0x83, 0x4B, 0x0A}));
    // Only the file and the link remain: no temporary file is left behind by either conversion.
    EXPECT_EQ(Dir.Names().size(), 2u);
}

TEST_F(StreamFileConversion, AFailureLeavesTheDestinationAsItWas) {
    const Bytes old = {'o', 'l', 'd'};
    Dir.File("kept.txt", old);
    // A missing source throws before the existing destination is touched.
    EXPECT_THROW(ConvertFile(Wide(Dir / "missing"), ecShiftJis, Wide(Dir / "kept.txt"), ecUtf8),
                 EFOpenError);
    // A missing source also creates no new destination, as the directory listing at the end
    // confirms.
    EXPECT_THROW(ConvertFile(Wide(Dir / "missing"), ecShiftJis, Wide(Dir / "new.txt"), ecUtf8),
                 EFOpenError);

    // A write that fails half way: the old content stays and no temporary file is left.
    const std::u16string source = Dir.File("large.sjs", Bytes(300000, 0xB1));
    const auto message = RunInChild([&] {
        // Past the size limit the write fails with EFBIG instead of killing the process.
        signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limits are both 400000 bytes, so the first write past that size fails.
        const rlimit limit{400000, 400000};
        setrlimit(RLIMIT_FSIZE, &limit);
        return MessageOf<EFileStreamError>(
            [&] { ConvertFile(source, ecShiftJis, Wide(Dir / "kept.txt"), ecUtf8); });
    });
    ASSERT_TRUE(message.has_value());
    // The message names the destination, not the temporary file, and ends with the system text for
    // EFBIG.
    EXPECT_EQ(*message, "TFileStreamW: Write error on file \"" + (Dir / "kept.txt").string() +
                            "\". File too large");
    EXPECT_EQ(ReadBytes(Dir / "kept.txt"), old);
    auto names = Dir.Names();
    std::sort(names.begin(), names.end());
    // Only the two original files remain; the partly written output was removed.
    EXPECT_EQ(names, (std::vector<std::string>{"kept.txt", "large.sjs"}));
}

TEST_F(StreamFileConversion, ASourceThatChangesWhileConvertedIsNotReplaced) {
    const Bytes source = {0x88, 0x9F, 'A', 0x0A};
    const std::string path = (Dir / "self.txt").string();
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"grows", [&] { std::ofstream(path, std::ios::app | std::ios::binary) << "x"; }},
        {"shrinks", [&] { std::filesystem::resize_file(path, 1); }},
        // The same size in place: only the times tell.
        {"rewritten",
         [&] {
             WriteBytes(path, {'a', 'b', 'c', '\n'});
         }},
        {"replaced",
         [&] {
             WriteBytes(path + ".new", source);
             std::filesystem::rename(path + ".new", path);
         }},
    };
    for (const Case& c : cases) {
        for (const bool ontoItself : {true, false}) {
            // Both files are written anew for every case and mode, since the previous round's
            // change altered self.txt.
            Dir.File("self.txt", source);
            Dir.File("out.txt", {'o', 'l', 'd'});
            // Times of the past, so that a change now differs even on a coarse clock.
            const struct timespec past[2] = {{978307200, 0}, {978307200, 0}};
            // utimensat sets both the access and modification times of self.txt to the same past
            // value.
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
            Bytes changed;
            // The seam runs just before the replacement would commit. The change is made there,
            // and its result is recorded, so the test can check that it survives.
            ReplacementSeams().BeforeCommit = [&] {
                c.change();
                changed = ReadBytes(path);
            };
            // onto-itself mode targets self.txt; the other mode targets out.txt, which must then
            // stay "old".
            const std::u16string destination = ontoItself ? Wide(path) : Wide(Dir / "out.txt");
            const std::string message = MessageOf<ESourceChanged>(
                [&] { ConvertFile(Wide(path), ecShiftJis, destination, ecUtf8); });
            // Resetting the seams keeps later conversions in this and other tests free of the
            // change.
            ReplacementSeams() = {};
            EXPECT_EQ(message, path + " changed while it was being converted; left as it was")
                << c.what;
            // The changed content stays as the change left it: the conversion neither overwrites
            // it nor restores the original.
            EXPECT_EQ(ReadBytes(path), changed) << c.what << ": the change is kept";
            EXPECT_EQ(ReadBytes(Dir / "out.txt"), (Bytes{'o', 'l', 'd'})) << c.what;
            auto names = Dir.Names();
            std::sort(names.begin(), names.end());
            // No temporary file survives the refusal, in either mode.
            EXPECT_EQ(names, (std::vector<std::string>{"out.txt", "self.txt"})) << c.what;
        }
    }
    // Unchanged, the same seam lets it through.
    Dir.File("self.txt", source);
    // An empty seam still runs at the same point, so only the change itself decides whether the
    // conversion is refused.
    ReplacementSeams().BeforeCommit = [] {};
    EXPECT_NO_THROW(ConvertFile(Wide(path), ecShiftJis, Wide(path), ecUtf8));
    ReplacementSeams() = {};
    EXPECT_EQ(ReadBytes(path), TwoStep(source, ecShiftJis, ecUtf8));
}

TEST_F(StreamFileConversion, FilesAreReadToTheirEndWhateverSizeTheyReport) {
    // /proc files report 0 bytes and hold more.
    std::ifstream in("/proc/version", std::ios::binary);
    // The bytes are read directly with std::ifstream first; this read is the reference for every
    // conversion below.
    const Bytes version{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(TFileStreamW(u"/proc/version", 0).Size(), 0) << "the size stays what is reported";

    // ASCII to ASCII passes each byte through, so the output must equal the bytes read directly.
    ConvertFile(u"/proc/version", ecAscii, Wide(Dir / "out"), ecAscii);
    EXPECT_EQ(ReadBytes(Dir / "out"), version);
    EXPECT_EQ(ConvertFileToUnicode(u"/proc/version", ecAscii),
              ConvertFileBytesToUnicode(version, ecAscii));
    // Detection on the file must see all its bytes, just as detection on the bytes read directly
    // does.
    EXPECT_EQ(DetectFileEncoding(u"/proc/version"), DetectBytesEncoding(version));
}

} // namespace
