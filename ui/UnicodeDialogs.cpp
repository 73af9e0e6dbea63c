/*
 * Runs file open and save dialogs through an OPENFILENAME-style record, TOpenFileNameW. Execute
 * builds the record from the component's properties in BuildRecord. RunDialogFunction then takes
 * either the next answer queued in FNextAnswers or a QFileDialog, and StoreDialogAnswer writes the
 * result into the record's NUL-separated file buffer. RunFileDialog and CollectSelectedFiles read
 * the files, the filter index and two option bits back into the component. Filters arrive as
 * '|'-separated display/pattern pairs and travel as a buffer ending in two NULs. A hook places
 * Qt's own dialog on the screen of the active window.
 */
#include "UnicodeDialogs.h"

#include "TrelvanApplication.h"
#include "Utils.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

// The record flag for each option, indexed by the option's bit number; BuildRecord ORs in entry i
// when bit i of Options is set.
const std::uint32_t OpenOptionFlags[22] = {
    0x1,     0x2,      0x4,      0x8,      0x10,      0x100,      0x200,   0x400,
    0x800,   0x1000,   0x2000,   0x4000,   0x8000,    0x10000,    0x20000, 0x40000,
    0x80000, 0x100000, 0x400000, 0x800000, 0x2000000, 0x10000000,
};

namespace {

constexpr std::uint32_t RecordSize = 88;
// Limits an extension taken from FileName when no default extension is set.
constexpr std::size_t MaxExtensionLength = 255;

QString ToQString(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// The strings of a NUL-separated buffer, up to the first empty one.
std::vector<std::u16string> BufferStrings(const std::u16string& buffer) {
    std::vector<std::u16string> strings;
    std::size_t start = 0;
    // A missing NUL makes find return npos, which min clamps, so the last string runs to the end.
    // For example, "a\0b\0\0c" gives "a" and "b", and "c" is never reached.
    while (start < buffer.size()) {
        const std::size_t end = std::min(buffer.find(u'\0', start), buffer.size());
        if (end == start)
            break;
        strings.push_back(buffer.substr(start, end - start));
        start = end + 1;
    }
    return strings;
}

// The extension of a name without its dot; a dot in a folder name does not count.
std::u16string NameExtension(const std::u16string& name) {
    // Only '/' counts as a separator. For example, "a/b.txt" gives "txt", while "dir.x/file" gives
    // an empty string.
    const std::size_t dot = name.rfind(u'.');
    const std::size_t slash = name.rfind(u'/');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
        return {};
    return name.substr(dot + 1);
}

// Folds only ASCII letters; strings of different lengths never match.
bool SameExtension(std::u16string_view a, std::u16string_view b) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

// The pair a run starts on: an index outside the pairs, 0 included, selects the first.
std::uint32_t StartFilterIndex(const TOpenFileNameW& record) {
    // For example, with three pairs an index of 5 gives 1, and with no pairs the result is 0.
    const auto pairs = static_cast<std::uint32_t>(FilterPairs(record.lpstrFilter).size());
    if (record.nFilterIndex >= 1 && record.nFilterIndex <= pairs)
        return record.nFilterIndex;
    return pairs == 0 ? 0 : 1;
}

// Qt's "*.*" needs a dot in the name; the dialogs mean every file by it.
QString QtPatterns(const std::u16string& patterns) {
    QStringList result;
    // For example, "*.txt;*.*" becomes "*.txt *".
    for (const QString& pattern : ToQString(patterns).split(u';', Qt::SkipEmptyParts)) {
        const QString trimmed = pattern.trimmed();
        result << (trimmed == QStringLiteral("*.*") ? QStringLiteral("*") : trimmed);
    }
    return result.join(u' ');
}

// Calls the hook on every Show event of a watched widget and passes every event on.
class THookFilter : public QObject {
public:
    explicit THookFilter(TDialogHook hook) : FHook(hook) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            FHook(static_cast<QWidget*>(watched));
        return false;
    }

private:
    TDialogHook FHook;
};

// Maps the record's flags, filters, initial folder, proposed name and default extension onto a
// QFileDialog, runs it modally, then stores what was chosen through StoreDialogAnswer.
bool RunQtFileDialog(TDialogFunction function, TOpenFileNameW& record) {
    QFileDialog dialog(record.hwndOwner);
    // Only Qt's own dialog can be placed by the hook.
    dialog.setOption(QFileDialog::DontUseNativeDialog, record.lpfnHook != nullptr);
    // The display texts already name their patterns.
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    if (!record.lpstrTitle.empty())
        dialog.setWindowTitle(ToQString(record.lpstrTitle));
    if (function == TDialogFunction::GetSaveFileName) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    } else if (record.Flags & OFN_ALLOWMULTISELECT) {
        dialog.setFileMode(QFileDialog::ExistingFiles);
    } else {
        dialog.setFileMode((record.Flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile
                                                              : QFileDialog::AnyFile);
    }
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !(record.Flags & OFN_OVERWRITEPROMPT));
    dialog.setOption(QFileDialog::DontResolveSymlinks, record.Flags & OFN_NODEREFERENCELINKS);
    if (record.Flags & OFN_FORCESHOWHIDDEN)
        dialog.setFilter(dialog.filter() | QDir::Hidden);

    const auto pairs = FilterPairs(record.lpstrFilter);
    QStringList filters;
    QStringList displays;
    for (const auto& [display, patterns] : pairs) {
        displays << ToQString(display).simplified();
        filters << ToQString(display) + QStringLiteral(" (") + QtPatterns(patterns) + u')';
    }
    const std::uint32_t startIndex = StartFilterIndex(record);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // startIndex is 1-based and cannot be 0 here, because the filter list is not empty.
        dialog.selectNameFilter(filters[static_cast<int>(startIndex) - 1]);
    }
    if (record.lpstrInitialDir)
        dialog.setDirectory(ToQString(*record.lpstrInitialDir));
    // Only the first proposed name is preselected.
    const auto proposed = BufferStrings(record.lpstrFile);
    if (!proposed.empty())
        dialog.selectFile(ToQString(proposed.front()));
    if (record.lpstrDefExt)
        dialog.setDefaultSuffix(ToQString(*record.lpstrDefExt));

    // The filter lives on the stack for as long as exec runs and is installed only when there is a
    // hook.
    THookFilter hook(record.lpfnHook);
    if (record.lpfnHook)
        dialog.installEventFilter(&hook);

    if (dialog.exec() != QDialog::Accepted)
        return false;
    std::vector<std::u16string> files;
    for (const QString& file : dialog.selectedFiles())
        files.push_back(file.toStdU16String());
    // With the details hidden Qt reports the display text of the chosen pair.
    const qsizetype chosen = displays.indexOf(dialog.selectedNameFilter().simplified());
    // When the reported text matches no display text, the start index is kept.
    const auto filterIndex = chosen < 0 ? startIndex : static_cast<std::uint32_t>(chosen + 1);
    return StoreDialogAnswer(record, files, filterIndex);
}

} // namespace

// A trailing display text without patterns is dropped. For example, "Text\0*.txt\0All\0" gives one
// pair.
std::vector<std::pair<std::u16string, std::u16string>>
FilterPairs(const std::u16string& filterBuffer) {
    const auto strings = BufferStrings(filterBuffer);
    std::vector<std::pair<std::u16string, std::u16string>> pairs;
    for (std::size_t i = 0; i + 1 < strings.size(); i += 2)
        pairs.emplace_back(strings[i], strings[i + 1]);
    return pairs;
}

// Builds "folder\0name1\0name2\0\0" for several files under multi-select, "file\0\0" for one file,
// and a single NUL for none. It fails when that does not fit in nMaxFile; otherwise it sets the
// filter index and the extension-different flag.
bool StoreDialogAnswer(TOpenFileNameW& record, const std::vector<std::u16string>& files,
                       std::uint32_t filterIndex) {
    std::u16string buffer;
    if ((record.Flags & OFN_ALLOWMULTISELECT) && files.size() > 1) {
        std::u16string folder = FileDirectoryPart(files.front());
        // A one-character folder such as "/" keeps its separator.
        if (folder.size() > 1)
            folder = RemoveTrailingSeparator(folder);
        buffer = folder + u'\0';
        for (const auto& file : files)
            buffer += FileNamePart(file) + u'\0';
    } else if (!files.empty()) {
        buffer = files.front() + u'\0';
    }
    buffer += u'\0';
    // The dialog fails when the names do not fit.
    if (buffer.size() > record.nMaxFile)
        return false;
    // Pads to nMaxFile + 2, the same size that BuildRecord allocates.
    buffer.resize(std::max<std::size_t>(buffer.size(), record.nMaxFile + 2), u'\0');
    record.lpstrFile = std::move(buffer);
    // A filter index of 0 means no choice was reported, so the start pair is used.
    record.nFilterIndex = filterIndex != 0 ? filterIndex : StartFilterIndex(record);
    record.Flags &= ~OFN_EXTENSIONDIFFERENT;
    if (record.lpstrDefExt && !files.empty()) {
        std::u16string_view expected = *record.lpstrDefExt;
        // The default extension may be given with or without a leading dot.
        if (!expected.empty() && expected.front() == u'.')
            expected.remove_prefix(1);
        if (!SameExtension(NameExtension(files.front()), expected))
            record.Flags |= OFN_EXTENSIONDIFFERENT;
    }
    return true;
}

TOpenDialogW::TOpenDialogW(QObject* owner) : QObject(owner) {}

bool TOpenDialogW::Execute() {
    return RunFileDialog(TDialogFunction::GetOpenFileName);
}

bool TSaveDialogW::Execute() {
    return RunFileDialog(TDialogFunction::GetSaveFileName);
}

TOpenFileNameW TOpenDialogW::BuildRecord() const {
    TOpenFileNameW record;
    record.lStructSize = RecordSize;
    auto* ownerWidget = qobject_cast<QWidget*>(parent());
    // The owner is the window that holds the parent widget, or MainWindow() when the parent is not
    // a widget.
    record.hwndOwner = ownerWidget ? ownerWidget->window() : MainWindow();

    record.lpstrFilter = Filter;
    // For example, "Text|*.txt" becomes "Text\0*.txt\0\0".
    std::replace(record.lpstrFilter.begin(), record.lpstrFilter.end(), u'|', u'\0');
    record.lpstrFilter += u'\0';
    record.lpstrFilter += u'\0';
    record.nFilterIndex = static_cast<std::uint32_t>(FilterIndex);

    record.nMaxFile = FileBufferLimit;
    // FileName is cut to FileBufferLimit characters and the rest stays NUL.
    record.lpstrFile.assign(FileBufferLimit + 2, u'\0');
    std::copy_n(FileName.begin(), std::min<std::size_t>(FileName.size(), FileBufferLimit),
                record.lpstrFile.begin());

    if (!InitialDir.empty())
        record.lpstrInitialDir = InitialDir;
    record.lpstrTitle = Title;

    record.Flags = OFN_ENABLEHOOK;
    for (std::uint32_t bit = 0; bit < std::size(OpenOptionFlags); ++bit)
        if (Options & OptionBit(bit))
            record.Flags |= OpenOptionFlags[bit];
    // The option says "old style"; the flag says "explorer style".
    record.Flags ^= OFN_EXPLORER;
    if (OptionsEx & OptionBit(ofExNoPlacesBar))
        record.FlagsEx |= OFN_EX_NOPLACESBAR;

    std::u16string extension = DefaultExt;
    // FileName's own extension becomes the default only for a record without OFN_EXPLORER.
    if (extension.empty() && !(record.Flags & OFN_EXPLORER))
        extension = NameExtension(FileName).substr(0, MaxExtensionLength);
    if (!extension.empty())
        record.lpstrDefExt = extension;

    // A hook is set unless ofOldStyleDialog is set, and RunQtFileDialog uses Qt's own dialog only
    // when a hook is set.
    if (!(Options & OptionBit(ofOldStyleDialog)))
        record.lpfnHook = PositionDialogWindow;
    return record;
}

// One string, or no multi-select, gives that single name. Otherwise the first string is the folder
// and each later one is joined to it with '/', so "/home/a", "x.txt" gives "/home/a/x.txt".
// FileName becomes the first selected item.
void TOpenDialogW::CollectSelectedFiles(const TOpenFileNameW& record) {
    const auto strings = BufferStrings(record.lpstrFile);
    if (!(record.Flags & OFN_ALLOWMULTISELECT) || strings.size() == 1) {
        if (!strings.empty())
            FSelectedFiles.AddItem(strings.front(), 0);
    } else if (!strings.empty()) {
        const std::u16string& folder = strings.front();
        const bool endsInSeparator = !folder.empty() && folder.back() == u'/';
        for (std::size_t i = 1; i < strings.size(); ++i)
            FSelectedFiles.AddItem(folder + (endsInSeparator ? u"" : u"/") + strings[i], 0);
    }
    FileName = FSelectedFiles.GetItem(0);
}

bool TOpenDialogW::RunFileDialog(TDialogFunction function) {
    FSelectedFiles.Clear();
    TOpenFileNameW record = BuildRecord();
    // The index in effect when the dialog starts is kept apart from FilterIndex, which changes on
    // success.
    FCurrentFilterIndex = FilterIndex;
    const bool result = RunDialogFunction(function, record);
    if (result) {
        CollectSelectedFiles(record);
        // Both option bits are cleared and then set again only from the returned flags, and only
        // when the dialog succeeded; FLastRecord is kept even on cancel.
        Options &= ~(OptionBit(ofExtensionDifferent) | OptionBit(ofReadOnly));
        if (record.Flags & OFN_EXTENSIONDIFFERENT)
            Options |= OptionBit(ofExtensionDifferent);
        if (record.Flags & OFN_READONLY)
            Options |= OptionBit(ofReadOnly);
        FilterIndex = static_cast<int>(record.nFilterIndex);
    }
    FLastRecord = std::move(record);
    return result;
}

bool TOpenDialogW::RunDialogFunction(TDialogFunction function, TOpenFileNameW& record) {
    // Each call consumes one queued answer; an answer that was not accepted returns false and
    // leaves the record as built.
    if (FNextAnswers.empty())
        return RunQtFileDialog(function, record);
    const TFileDialogAnswer answer = std::move(FNextAnswers.front());
    FNextAnswers.pop_front();
    return answer.Accepted && StoreDialogAnswer(record, answer.Files, answer.FilterIndex);
}

// For example, a 1920×1080 area at the origin with an 800×600 window gives (560, 160): centred
// across and one third of the free space down.
QPoint DialogPosition(const QRect& monitor, const QSize& window) {
    // A window larger than the area starts at its top-left corner, so that its buttons can
    // be reached.
    return {monitor.left() + std::max(0, (monitor.width() - window.width()) / 2),
            monitor.top() + std::max(0, (monitor.height() - window.height()) / 3)};
}

void PositionDialogWindow(QWidget* window) {
    // The screen of the active window is used, or the main window's screen when the active window
    // is missing or is the dialog itself; with no main window, the first screen is used.
    QScreen* screen = nullptr;
    if (QWidget* main = MainWindow()) {
        QWidget* active = QApplication::activeWindow();
        if (active == nullptr || active == window)
            active = main;
        screen = active->screen();
    } else if (!QGuiApplication::screens().isEmpty()) {
        screen = QGuiApplication::screens().front();
    }
    if (screen == nullptr)
        return;
    // Inside the area that panels leave free, shrunk to it where the dialog allows.
    const QRect area = screen->availableGeometry();
    // The frame is the decoration around the client area, so the client size is bounded to the
    // area minus that frame, and the frame size is used for placing.
    const QSize frame = window->frameGeometry().size() - window->size();
    window->resize(window->size().boundedTo(area.size() - frame));
    window->move(DialogPosition(area, window->frameGeometry().size()));
}
