#pragma once
// Open and save dialogs that exchange every text as UTF-16. Each run fills a record in the
// manner of the common-dialog record, runs a QFileDialog built from it and reads the answer
// back from it; tests may answer in place of the user.

#include "StringsW.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

// Bit numbers of TOpenOptions.
enum TOpenOption : std::uint32_t {
    ofReadOnly,
    ofOverwritePrompt,
    ofHideReadOnly,
    ofNoChangeDir,
    ofShowHelp,
    ofNoValidate,
    ofAllowMultiSelect,
    ofExtensionDifferent,
    ofPathMustExist,
    ofFileMustExist,
    ofCreatePrompt,
    ofShareAware,
    ofNoReadOnlyReturn,
    ofNoTestFileCreate,
    ofNoNetworkButton,
    ofNoLongNames,
    ofOldStyleDialog,
    ofNoDereferenceLinks,
    ofEnableIncludeNotify,
    ofEnableSizing,
    ofDontAddToRecent,
    ofForceShowHidden,
};
using TOpenOptions = std::uint32_t;

enum TOpenOptionEx : std::uint32_t { ofExNoPlacesBar };
using TOpenOptionsEx = std::uint32_t;

constexpr std::uint32_t OptionBit(std::uint32_t option) {
    return 1u << option;
}
template <class... TOptions> constexpr std::uint32_t MakeOptions(TOptions... options) {
    return (0u | ... | OptionBit(options));
}

// Flags of the record; each option bit n stands for OpenOptionFlags[n].
inline constexpr std::uint32_t OFN_READONLY = 0x1;
inline constexpr std::uint32_t OFN_OVERWRITEPROMPT = 0x2;
inline constexpr std::uint32_t OFN_ENABLEHOOK = 0x20;
inline constexpr std::uint32_t OFN_ALLOWMULTISELECT = 0x200;
inline constexpr std::uint32_t OFN_EXTENSIONDIFFERENT = 0x400;
inline constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x1000;
inline constexpr std::uint32_t OFN_EXPLORER = 0x80000;
inline constexpr std::uint32_t OFN_NODEREFERENCELINKS = 0x100000;
inline constexpr std::uint32_t OFN_FORCESHOWHIDDEN = 0x10000000;
inline constexpr std::uint32_t OFN_EX_NOPLACESBAR = 0x1;
extern const std::uint32_t OpenOptionFlags[22];

inline constexpr std::uint32_t FileBufferLimit = 65000;

using TDialogHook = void (*)(QWidget* frame);

// What one run hands to the dialog and reads back from it.
struct TOpenFileNameW {
    std::uint32_t lStructSize = 0;
    QWidget* hwndOwner = nullptr;
    std::u16string lpstrFilter; // pairs separated by NUL, ended by two NULs
    std::uint32_t nFilterIndex = 0;
    std::u16string lpstrFile; // NUL-terminated within nMaxFile + 2 units
    std::uint32_t nMaxFile = 0;
    std::optional<std::u16string> lpstrInitialDir;
    std::u16string lpstrTitle;
    std::uint32_t Flags = 0;
    std::uint32_t FlagsEx = 0;
    std::optional<std::u16string> lpstrDefExt;
    TDialogHook lpfnHook = nullptr;
};

enum class TDialogFunction { GetOpenFileName, GetSaveFileName };

// An answer given in place of the user: the chosen files with their full names and the
// 1-based filter pair; 0 leaves the pair the dialog started with.
struct TFileDialogAnswer {
    bool Accepted = false;
    std::vector<std::u16string> Files;
    std::uint32_t FilterIndex = 0;
};

// The filter pairs of a record's filter buffer.
std::vector<std::pair<std::u16string, std::u16string>>
FilterPairs(const std::u16string& filterBuffer);

// Writes the chosen files into the record as the dialog leaves them: one full name, or with
// multi-select and several files the folder followed by the names, NUL-separated and ended
// by an empty string. Sets the returned flags and filter index. False when the names do not
// fit into nMaxFile.
bool StoreDialogAnswer(TOpenFileNameW& record, const std::vector<std::u16string>& files,
                       std::uint32_t filterIndex);

class TOpenDialogW : public QObject {
public:
    explicit TOpenDialogW(QObject* owner = nullptr);

    // True when the user chose a file; then FileName, SelectedFiles, FilterIndex and the
    // result options are updated. Otherwise only SelectedFiles changes: it is empty.
    virtual bool Execute();

    TOpenOptions Options = MakeOptions(ofHideReadOnly, ofEnableSizing);
    TOpenOptionsEx OptionsEx = 0;
    std::u16string Filter; // display text and pattern pairs, all parts separated by '|'
    int FilterIndex = 1;
    std::u16string InitialDir;
    std::u16string Title;
    std::u16string DefaultExt; // handed on unchanged
    std::u16string FileName;

    const TStringsW& SelectedFiles() const { return FSelectedFiles; }
    int CurrentFilterIndex() const { return FCurrentFilterIndex; }

    // Steps of a run that need no dialog on screen.
    TOpenFileNameW BuildRecord() const;
    void CollectSelectedFiles(const TOpenFileNameW& record);

    // Test seam: queued answers are taken, in order, in place of showing a dialog.
    void setNextAnswer(TFileDialogAnswer answer) { FNextAnswers.push_back(std::move(answer)); }
    void setNextFileName(std::u16string fileName, std::uint32_t filterIndex = 0) {
        setNextAnswer({true, {std::move(fileName)}, filterIndex});
    }
    void setNextCancel() { setNextAnswer({}); }
    // The record of the last run, as the dialog returned it.
    const std::optional<TOpenFileNameW>& LastRecord() const { return FLastRecord; }

protected:
    bool RunFileDialog(TDialogFunction function);

private:
    bool RunDialogFunction(TDialogFunction function, TOpenFileNameW& record);

    TStringsW FSelectedFiles;
    int FCurrentFilterIndex = 0;
    std::deque<TFileDialogAnswer> FNextAnswers;
    std::optional<TOpenFileNameW> FLastRecord;
};

class TSaveDialogW : public TOpenDialogW {
public:
    using TOpenDialogW::TOpenDialogW;
    bool Execute() override;
};

// Where a dialog of size window goes on monitor: centred horizontally, its top at one third
// of the free height, never above or left of the monitor.
QPoint DialogPosition(const QRect& monitor, const QSize& window);
// Moves the frame window there, within the available area of the monitor of the active window
// (or the main window), and shrinks it to that area where it is larger.
void PositionDialogWindow(QWidget* window);
