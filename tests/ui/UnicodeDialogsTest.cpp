/*
 * Tests the wrappers around the file dialogs. BuildRecord turns a TOpenDialogW's or TSaveDialogW's
 * properties into a TOpenFileNameW record. Execute reads the answer back into FileName,
 * FilterIndex, Options and SelectedFiles. DialogPosition and PositionDialogWindow place the
 * window. Most tests script the answer with setNextAnswer, setNextFileName or setNextCancel, so no
 * window opens. The FileDialogRun fixture instead shows the real QFileDialog and answers it from a
 * timer running inside that dialog's event loop.
 */
#include "UnicodeDialogs.h"

#include "TempDir.h"

#include <QApplication>
#include <QFileDialog>
#include <QScreen>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// Used only to print a failing case in the gtest message.
std::string Narrow(const std::u16string& text) {
    return QString::fromStdU16String(text).toStdString();
}

// Copies the selection into a vector, so that one EXPECT_EQ compares it whole and prints it on
// failure.
std::vector<std::u16string> Items(const TStringsW& list) {
    std::vector<std::u16string> items;
    for (int i = 0; i < list.Count(); ++i)
        items.push_back(list.GetItem(i));
    return items;
}

} // namespace

// The u""s literals keep their embedded NULs; a plain literal would end the string at the first
// one. The empty filter still yields the two closing NULs.
TEST(RunFileDialogRecord, FilterBufferIsNulSeparatedWithTwoNulsAtTheEnd) {
    const struct {
        std::u16string filter;
        std::u16string buffer;
    } cases[] = {
        {u"Text (*.txt)|*.txt|All files (*.*)|*.*",
         u"Text (*.txt)\0*.txt\0All files (*.*)\0*.*\0\0"s},
        {u"", u"\0\0"s},
    };
    for (const auto& c : cases) {
        TOpenDialogW dialog;
        dialog.Filter = c.filter;
        EXPECT_EQ(dialog.BuildRecord().lpstrFilter, c.buffer) << Narrow(c.filter);
    }
}

// lStructSize and nMaxFile stay the same whatever the properties are. The file buffer starts with
// the name followed by a NUL.
TEST(RunFileDialogRecord, FixedMembersAndFileBuffer) {
    TOpenDialogW dialog;
    dialog.FileName = u"/texts/report.txt";
    dialog.FilterIndex = 3;
    dialog.Title = u"Pick";
    const TOpenFileNameW record = dialog.BuildRecord();
    EXPECT_EQ(record.lStructSize, 88u);
    EXPECT_EQ(record.nMaxFile, 65000u);
    EXPECT_EQ(record.lpstrFile.size(), 65002u);
    // The 17 characters of "/texts/report.txt" plus their terminator.
    EXPECT_EQ(record.lpstrFile.substr(0, 18), u"/texts/report.txt\0"s);
    EXPECT_EQ(record.nFilterIndex, 3u);
    // An empty InitialDir leaves the member unset rather than set to an empty string.
    EXPECT_FALSE(record.lpstrInitialDir.has_value());
    EXPECT_EQ(record.lpstrTitle, u"Pick");

    dialog.InitialDir = u"/texts/";
    EXPECT_EQ(dialog.BuildRecord().lpstrInitialDir, u"/texts/");
}

// flags[bit] is the flag that option bit `bit` should add; each of the 22 options is set alone in
// turn.
TEST(RunFileDialogRecord, EachOptionAddsItsFlag) {
    const std::uint32_t flags[22] = {0x1,      0x2,      0x4,       0x8,       0x10,    0x100,
                                     0x200,    0x400,    0x800,     0x1000,    0x2000,  0x4000,
                                     0x8000,   0x10000,  0x20000,   0x40000,   0x80000, 0x100000,
                                     0x400000, 0x800000, 0x2000000, 0x10000000};
    for (std::uint32_t bit = 0; bit < 22; ++bit) {
        TOpenDialogW dialog;
        dialog.Options = OptionBit(bit);
        // The hook flag always; the explorer flag unless the option asks for the old style.
        const std::uint32_t expected = (OFN_ENABLEHOOK | flags[bit]) ^ OFN_EXPLORER;
        EXPECT_EQ(dialog.BuildRecord().Flags, expected) << "option bit " << bit;
    }
    TOpenDialogW dialog;
    // FlagsEx starts at 0, and ofExNoPlacesBar is mapped into it on its own.
    EXPECT_EQ(dialog.BuildRecord().FlagsEx, 0u);
    dialog.OptionsEx = OptionBit(ofExNoPlacesBar);
    EXPECT_EQ(dialog.BuildRecord().FlagsEx, OFN_EX_NOPLACESBAR);
}

// Only the explorer style gets PositionDialogWindow as its hook. The old style keeps
// OFN_ENABLEHOOK but has a null hook.
TEST(RunFileDialogRecord, ExplorerStyleGetsThePlacementHook) {
    TOpenDialogW dialog;
    const TOpenFileNameW explorer = dialog.BuildRecord();
    EXPECT_TRUE(explorer.Flags & OFN_EXPLORER);
    EXPECT_EQ(explorer.lpfnHook, &PositionDialogWindow);

    dialog.Options |= OptionBit(ofOldStyleDialog);
    const TOpenFileNameW oldStyle = dialog.BuildRecord();
    EXPECT_FALSE(oldStyle.Flags & OFN_EXPLORER);
    EXPECT_TRUE(oldStyle.Flags & OFN_ENABLEHOOK);
    EXPECT_EQ(oldStyle.lpfnHook, nullptr);
}

// A DefaultExt that is set is passed on unchanged, dot included. Otherwise only the old style
// derives an extension, from the text after the last dot of the file name's final component. The
// last case shows that text cut to 255 characters.
TEST(RunFileDialogRecord, DefaultExtension) {
    const struct {
        bool oldStyle;
        std::u16string defaultExt;
        std::u16string fileName;
        std::optional<std::u16string> expected;
    } cases[] = {
        {false, u".sjs", u"", u".sjs"},                   // handed on exactly as set
        {false, u"", u"/texts/report.txt", std::nullopt}, // explorer: none
        {true, u"", u"/texts/report.txt", u"txt"},        // old style: the name's own
        {true, u"", u"/texts.d/report", std::nullopt},    // a folder's dot is no extension
        {true, u"", u"report", std::nullopt},
        {true, u"", u"a." + std::u16string(300, u'x'), std::u16string(255, u'x')},
    };
    for (const auto& c : cases) {
        TOpenDialogW dialog;
        if (c.oldStyle)
            dialog.Options |= OptionBit(ofOldStyleDialog);
        dialog.DefaultExt = c.defaultExt;
        dialog.FileName = c.fileName;
        EXPECT_EQ(dialog.BuildRecord().lpstrDefExt, c.expected)
            << c.oldStyle << " " << Narrow(c.defaultExt) << " " << Narrow(c.fileName);
    }
}

// The buffer is laid out as the dialog would leave it. One name is a full path ending in two NULs.
// Several names are the folder, then the bare names, each ending in a NUL. A multi-select run that
// picks one name still gets the single-path form.
TEST(TOpenDialogW, CollectsTheChosenNames) {
    const struct {
        bool multiSelect;
        std::vector<std::u16string> chosen;
        std::u16string buffer; // as the dialog leaves it
        std::vector<std::u16string> selected;
    } cases[] = {
        {false, {u"/data/a.txt"}, u"/data/a.txt\0\0"s, {u"/data/a.txt"}},
        {true,
         {u"/data/a.txt", u"/data/b.txt"},
         u"/data\0a.txt\0b.txt\0\0"s,
         {u"/data/a.txt", u"/data/b.txt"}},
        {true, {u"/data/a.txt"}, u"/data/a.txt\0\0"s, {u"/data/a.txt"}},
        // No doubled separator in the root folder.
        {true, {u"/a.txt", u"/b.txt"}, u"/\0a.txt\0b.txt\0\0"s, {u"/a.txt", u"/b.txt"}},
    };
    for (const auto& c : cases) {
        TOpenDialogW dialog;
        if (c.multiSelect)
            dialog.Options |= OptionBit(ofAllowMultiSelect);
        dialog.setNextAnswer({true, c.chosen, 0});
        ASSERT_TRUE(dialog.Execute());
        EXPECT_EQ(dialog.LastRecord()->lpstrFile.substr(0, c.buffer.size()), c.buffer);
        EXPECT_EQ(Items(dialog.SelectedFiles()), c.selected);
        // FileName becomes the first selected name.
        EXPECT_EQ(dialog.FileName, c.selected.front());
    }
}

// A cancelled run returns false and empties SelectedFiles, but keeps FileName and FilterIndex from
// the run before.
TEST(TOpenDialogW, CancelledRunKeepsTheNameAndEmptiesTheSelection) {
    TOpenDialogW dialog;
    dialog.Filter = u"A|*.a|B|*.b|C|*.c";
    dialog.setNextFileName(u"/data/first.c", 3);
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FilterIndex, 3);
    ASSERT_EQ(dialog.SelectedFiles().Count(), 1);

    dialog.setNextCancel();
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, u"/data/first.c");
    EXPECT_EQ(dialog.FilterIndex, 3);
    EXPECT_EQ(dialog.SelectedFiles().Count(), 0);
    // The next run proposes the last name and pair.
    EXPECT_EQ(dialog.LastRecord()->lpstrFile.substr(0, 14), u"/data/first.c\0"s);
    EXPECT_EQ(dialog.LastRecord()->nFilterIndex, 3u);
}

// Each bare name is 104 characters plus a NUL, so 700 of them need 73,500 characters, more than
// the 65000 the buffer holds. The run fails and leaves FileName and the selection as they were.
TEST(TOpenDialogW, NamesThatDoNotFitFailTheRun) {
    TOpenDialogW dialog;
    dialog.Options |= OptionBit(ofAllowMultiSelect);
    dialog.FileName = u"/before.txt";
    std::vector<std::u16string> many;
    for (int i = 0; i < 700; ++i)
        many.push_back(u"/data/" + std::u16string(100, u'a') + u".txt");
    dialog.setNextAnswer({true, many, 0});
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, u"/before.txt");
    EXPECT_EQ(dialog.SelectedFiles().Count(), 0);
}

// ofExtensionDifferent is recomputed from the chosen name against DefaultExt, ignoring case and a
// leading dot. ofReadOnly is kept.
TEST(TOpenDialogW, ResultOptionsAndFilterIndex) {
    const struct {
        std::u16string defaultExt;
        std::u16string chosen;
        bool extensionDifferent;
    } cases[] = {
        {u".sjs", u"/out/a.txt", true},
        {u".sjs", u"/out/a.SJS", false},
        {u"sjs", u"/out/a.sjs", false},
        {u"", u"/out/a.txt", false}, // no default extension, nothing to differ from
    };
    for (const auto& c : cases) {
        TSaveDialogW dialog;
        dialog.Options |= OptionBit(ofReadOnly) | OptionBit(ofExtensionDifferent);
        dialog.Filter = u"A|*.a|B|*.b";
        dialog.FilterIndex = 0; // selects the first pair
        dialog.DefaultExt = c.defaultExt;
        dialog.setNextFileName(c.chosen);
        ASSERT_TRUE(dialog.Execute());
        EXPECT_EQ(bool(dialog.Options & OptionBit(ofExtensionDifferent)), c.extensionDifferent)
            << Narrow(c.chosen);
        EXPECT_TRUE(dialog.Options & OptionBit(ofReadOnly));
        // A FilterIndex of 0 comes back as 1, and CurrentFilterIndex counts the same pair from 0.
        EXPECT_EQ(dialog.FilterIndex, 1);
        EXPECT_EQ(dialog.CurrentFilterIndex(), 0);
    }
}

// Each axis is centred on its own, or rather for y sits at a third of the free height, with
// integer division. Case 1: (1920 - 800) / 2 = 560 and (1200 - 450) / 3 = 250. Case 2: (1280 -
// 601) / 2 = 339. Case 5 is wider than the monitor, so x clamps to its left edge at 1920, while y
// is still 24 + (1000 - 700) / 3.
TEST(DialogPosition, CentredWithTopAtOneThirdOfTheFreeHeight) {
    const struct {
        QRect monitor;
        QSize window;
        QPoint expected;
    } cases[] = {
        {{0, 0, 1920, 1200}, {800, 450}, {560, 250}},
        {{1920, 0, 1280, 1024}, {601, 400}, {1920 + 339, 208}},
        {{0, -768, 1024, 768}, {300, 300}, {362, -768 + 156}},
        // Larger than the monitor: its top-left corner, so that the buttons stay reachable.
        {{0, 0, 1000, 600}, {1101, 701}, {0, 0}},
        {{1920, 24, 1280, 1000}, {1281, 700}, {1920, 24 + 100}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DialogPosition(c.monitor, c.window), c.expected)
            << c.monitor.width() << "x" << c.monitor.height();
}

// The widget is twice the available width and 100 pixels taller, so PositionDialogWindow must
// resize it as well as move it.
TEST(DialogPosition, ADialogLargerThanTheScreenIsShrunkIntoIt) {
    QWidget dialog;
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    dialog.resize(area.width() * 2, area.height() + 100);
    dialog.show();
    PositionDialogWindow(&dialog);
    EXPECT_TRUE(area.contains(dialog.frameGeometry()))
        << dialog.frameGeometry().width() << "x" << dialog.frameGeometry().height();
}

// The real dialog, answered by a timer as soon as it is up.
class FileDialogRun : public ::testing::Test {
protected:
    void AnswerWhenShown(std::function<void(QFileDialog&)> answer) {
        // Runs inside the dialog's own event loop, so the dialog is up; whatever the answer
        // does, the dialog is closed afterwards.
        QTimer::singleShot(0, [answer] {
            // Dialogs left hidden by earlier runs are skipped; only a visible one is answered.
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(window);
                if (dialog == nullptr || !dialog->isVisible())
                    continue;
                answer(*dialog);
                // Without this reject, an answer that leaves the dialog open would block Execute
                // and hang the test.
                if (dialog->isVisible())
                    dialog->reject();
                return;
            }
            ADD_FAILURE() << "no file dialog is up";
        });
    }

    // A fresh temporary folder for each test, used as the dialog's initial directory.
    TTempDir FDir;
};

// A FilterIndex of 2 counts from 1 and preselects "All files". The placement is checked against
// DialogPosition on the first screen's available area.
TEST_F(FileDialogRun, OpenShowsEveryFileForAllFilesAndReportsThePair) {
    WriteBytes(FDir / "README", {'x'});
    WriteBytes(FDir / "a.txt", {'x'});
    TOpenDialogW dialog;
    dialog.Options = MakeOptions(ofFileMustExist, ofPathMustExist, ofEnableSizing);
    dialog.Filter = u"Text (*.txt)|*.txt|All files (*.*)|*.*";
    dialog.FilterIndex = 2;
    dialog.InitialDir = Wide(FDir.Path());
    QPoint placed;
    QPoint expected;
    AnswerWhenShown([&](QFileDialog& shown) {
        EXPECT_EQ(shown.selectedNameFilter(), QStringLiteral("All files (*.*)"));
        EXPECT_EQ(shown.directory().absolutePath(), QString::fromStdString(FDir.Path().string()));
        // "*.*" would hide README, whose name has no dot.
        EXPECT_TRUE(shown.nameFilters().contains(QStringLiteral("All files (*.*) (*)")));
        EXPECT_EQ(shown.fileMode(), QFileDialog::ExistingFile);
        placed = shown.frameGeometry().topLeft();
        expected = DialogPosition(QGuiApplication::screens().front()->availableGeometry(),
                                  shown.frameGeometry().size());
        shown.selectFile(QString::fromStdString((FDir / "README").string()));
        static_cast<QDialog&>(shown).accept(); // the file dialog's own accept
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, Wide(FDir / "README"));
    EXPECT_EQ(dialog.FilterIndex, 2);
    EXPECT_EQ(placed, expected);
}

// The name "out" is typed while the "All files" pair is selected, yet DefaultExt is still appended
// to it.
TEST_F(FileDialogRun, SaveCompletesATypedNameFromTheDefaultExtension) {
    TSaveDialogW dialog;
    dialog.Options |= OptionBit(ofOverwritePrompt);
    dialog.Filter = u"A (*.a)|*.a|Shift JIS (*.sjs)|*.sjs|All files (*.*)|*.*";
    dialog.FilterIndex = 2;
    dialog.DefaultExt = u".sjs";
    dialog.InitialDir = Wide(FDir.Path());
    AnswerWhenShown([&](QFileDialog& shown) {
        EXPECT_EQ(shown.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_FALSE(shown.testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(shown.selectedNameFilter(), QStringLiteral("Shift JIS (*.sjs)"));
        // nameFilters counts from 0, so index 2 is the third pair and comes back as FilterIndex 3.
        shown.selectNameFilter(shown.nameFilters().at(2));
        shown.selectFile(QStringLiteral("out"));
        static_cast<QDialog&>(shown).accept(); // the file dialog's own accept
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, Wide(FDir / "out.sjs"));
    EXPECT_EQ(dialog.FilterIndex, 3);
}
