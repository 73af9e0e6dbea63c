/*
 * Runs every numbered set of reference files through encoding detection, decoding to Unicode,
 * encoding back to bytes, and a cross-check of two ways of reading the Unicode reference, and
 * reports each mismatch through the host. RunSelfTest counts the sets, then for each one sets the
 * prefix of one shared TSelfTestRun and calls the four test groups in that order. The run carries
 * the prefix, the reference text, the test count and StopTesting, which a No to a failure report
 * sets so that every later StartTest declines. After each set the progress bar moves and pending
 * events are processed. A stop request ends the run without its summary of tests run.
 */
#include "SelfTest.h"

#include "Detection.h"
#include "EncodingCodes.h"
#include "FileConversion.h"
#include "FileStreamW.h"
#include "FormTexts.h"
#include "Utils.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace {

// Pairs a file name, taken after the set prefix, with the encoding code its test expects.
struct TTestFile {
    std::u16string_view Name;
    TEncodingCode Code;
};

// Detection never answers UTF-7: that file is plain 7-bit text to it.
constexpr TTestFile DetectionFiles[] = {
    {u"EUC.euc", ecEuc},        {u"NEC JIS.nec", ecNecJis},  {u"New JIS.jis", ecJis},
    {u"Old JIS.old", ecOldJis}, {u"Unicode.txt", ecUnicode}, {u"UTF-7.utf", ecAscii},
    {u"UTF-8.utf", ecUtf8},     {u"SJS.sjs", ecShiftJis},
};

// Unlike the detection table this one has no Unicode entry, and UTF-7 expects its own code,
// because conversion is given the code rather than finding it.
constexpr TTestFile ConversionFiles[] = {
    {u"EUC.euc", ecEuc},        {u"NEC JIS.nec", ecNecJis}, {u"New JIS.jis", ecJis},
    {u"Old JIS.old", ecOldJis}, {u"UTF-7.utf", ecUtf7},     {u"UTF-8.utf", ecUtf8},
    {u"SJS.sjs", ecShiftJis},
};

// Taken after the set prefix, e.g. "3 test data.txt" for set 3.
constexpr std::u16string_view ReferenceFile = u"test data.txt";

struct TSelfTestRun {
    explicit TSelfTestRun(TSelfTestHost& host) : Host(host) {}

    TSelfTestHost& Host;
    // Wider than a byte, so that 255 and more sets neither wrap nor end the count early.
    std::int64_t SetNumber = 0;
    std::u16string SetPrefix;
    // Set by a No to a failure report; once set, StartTest declines every remaining test of every
    // set.
    bool StopTesting = false;
    std::int64_t TestCount = 0;
    // Reloaded for the current set at the start of both TestDecoding and TestEncoding.
    std::u16string ReferenceText;

    // With directory "/t/" and set 2, "EUC.euc" gives "/t/2 EUC.euc".
    std::u16string FileName(std::u16string_view name) const {
        return SetPrefix + std::u16string(name);
    }
};

// Every single test begins here: nothing at all once the user has stopped, else it counts.
bool StartTest(TSelfTestRun& run) {
    if (run.StopTesting || run.Host.StopRequested())
        return false;
    // Only tests that actually start are counted, so after a stop the summary total is smaller.
    ++run.TestCount;
    return true;
}

void ReportTestFailure(TSelfTestRun& run, const std::u16string& FileName, std::int64_t Calculated,
                       std::int64_t Expected) {
    const std::u16string text =
        FormatText(FormTexts.TestFailed,
                   {FileNamePart(FileName), DecimalText(Calculated), DecimalText(Expected)});
    // Yes keeps testing; No sets StopTesting, while the loops still run out with nothing done.
    run.StopTesting = !run.Host.AskYesNo(FormTexts.MessageCaption, text);
}

void TestDetection(TSelfTestRun& run) {
    for (const auto& file : DetectionFiles) {
        if (!StartTest(run))
            continue;
        const std::u16string name = run.FileName(file.Name);
        const TEncodingCode calculated = DetectFileEncoding(name);
        if (calculated != file.Code)
            ReportTestFailure(run, name, calculated, file.Code);
    }
}

void TestDecoding(TSelfTestRun& run) {
    // Every file decoded below must equal this text exactly.
    run.ReferenceText = ReadUnicodeFile(run.FileName(ReferenceFile));
    for (const auto& file : ConversionFiles) {
        if (!StartTest(run))
            continue;
        const std::u16string name = run.FileName(file.Name);
        // No code is calculated here, so 0 stands in the calculated place.
        if (ConvertFileToUnicode(name, file.Code) != run.ReferenceText)
            ReportTestFailure(run, name, 0, file.Code);
    }
}

TJISCBytes ReadWholeFile(const std::u16string& name) {
    TFileStreamW stream(name, fmOpenRead);
    // The buffer is sized from the stream before the read, so the whole file comes in one
    // ReadBuffer call; stream errors pass to RunSelfTest's caller.
    TJISCBytes bytes(static_cast<std::size_t>(stream.Size()));
    stream.ReadBuffer(bytes.data(), std::ssize(bytes));
    return bytes;
}

void TestEncoding(TSelfTestRun& run) {
    run.ReferenceText = ReadUnicodeFile(run.FileName(ReferenceFile));
    for (const auto& file : ConversionFiles) {
        if (!StartTest(run))
            continue;
        const std::u16string name = run.FileName(file.Name);
        const TJISCBytes fileBytes = ReadWholeFile(name);
        if (!BytesEqual(ConvertUnicodeToBytes(run.ReferenceText, file.Code), fileBytes))
            ReportTestFailure(run, name, file.Code, 0); // the code stands where group 2 has 0
    }
}

void TestUnicodeReading(TSelfTestRun& run) {
    if (!StartTest(run))
        return;
    const std::u16string name = run.FileName(ReferenceFile);
    // One test per set: both readers, given the same file as Unicode, must return the same text.
    if (ConvertFileToUnicode(name, ecUnicode) != ReadUnicodeFile(name))
        ReportTestFailure(run, u"ConvertFileToUnicode <> ReadUnicodeFile", 0, run.SetNumber);
}

} // namespace

void RunSelfTest(bool WarnIfNoData, const std::u16string& testTextsDir, TSelfTestHost& host) {
    // Sets are numbered from 1 without gaps: the first missing reference file ends the count.
    const auto referenceOf = [&](std::int64_t number) {
        return testTextsDir + DecimalText(number) + u" " + std::u16string(ReferenceFile);
    };
    // With "1 test data.txt" and "3 test data.txt" present but not "2 …", setCount ends at 1.
    std::int64_t setCount = 0;
    while (WideFileExists(referenceOf(setCount + 1)))
        ++setCount;
    if (setCount == 0) {
        if (WarnIfNoData)
            host.Warn(FormTexts.MessageCaption, FormTexts.NoTestData);
        return;
    }

    // The bar counts in int.
    const auto barValue = [](std::int64_t value) {
        // With more sets than INT_MAX, both the maximum and later positions are clamped to
        // INT_MAX.
        return static_cast<int>(std::min<std::int64_t>(value, INT_MAX));
    };
    host.SetProgressMaximum(barValue(setCount));
    host.SetProgressPosition(0);
    TSelfTestRun run(host);
    // The set number lives in the run so that TestUnicodeReading can report it.
    for (run.SetNumber = 1; run.SetNumber <= setCount; ++run.SetNumber) {
        run.SetPrefix = testTextsDir + DecimalText(run.SetNumber) + u" ";
        TestDetection(run);
        TestDecoding(run);
        TestEncoding(run);
        TestUnicodeReading(run);
        host.SetProgressPosition(barValue(run.SetNumber));
        // Events are handled between sets, so a stop request made during a set is seen here and
        // skips the summary.
        host.ProcessPendingEvents();
        if (host.StopRequested())
            return;
    }
    host.Inform(FormTexts.MessageCaption,
                FormatText(FormTexts.TestsRun, {DecimalText(run.TestCount)}));
}
