/*
 * Drives a shown TTrelvanForm the way a user would. The fixture routes message boxes and errors
 * into lists and queues the names the open and save dialogs return; tests then click buttons, send
 * drag-and-drop, mouse and key events, and check captions, list selections, written bytes and box
 * texts. The usual order is to load a file with Open or a drop, pick a destination with
 * ChooseDestination, then Convert or detect, each step running the window's own handlers. Other
 * tests cover caption eliding and tooltips, the self-test run started by double-clicking the
 * command panel, the preview pane, glyph transparency and errors thrown from event handlers.
 */
#include "TrelvanForm.h"

#include "FormTexts.h"
#include "PNGSpeedButton.h"
#include "TempDir.h"
#include "TrelvanApplication.h"
#include "UnicodeComponents.h"
#include "UnicodeDialogs.h"
#include "Utils.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// "テスト" in Shift JIS, UTF-16LE and UTF-8.
const std::vector<std::uint8_t> ShiftJisText{0x83, 0x65, 0x83, 0x58, 0x83, 0x67};
const std::vector<std::uint8_t> Utf16Text{0xC6, 0x30, 0xB9, 0x30, 0xC8, 0x30};
const std::vector<std::uint8_t> Utf8Text{0xE3, 0x83, 0x86, 0xE3, 0x82, 0xB9, 0xE3, 0x83, 0x88};
const std::vector<std::uint8_t> AsciiText{'h', 'e', 'l', 'l', 'o', '\n'};
const std::vector<std::uint8_t> UnicodeWithMark{0xFF, 0xFE, 'h', 0, 'i', 0};

// One recorded message box: what the window asked to show, so tests can check icon, caption, text
// and buttons without a real dialog.
struct TShownBox {
    QMessageBox::Icon Icon;
    QString Caption;
    QString Text;
    QMessageBox::StandardButtons Buttons;
};

// Collects the item texts in list order.
QStringList Items(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

// Q converts a UTF-16 standard string to QString.
QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// Fixture with a temporary directory and a shown window. Message boxes return FAnswer, which is Ok
// unless a test sets Yes or No, and errors collect in FErrors. Tests clear or change these between
// steps.
class TrelvanFormTest : public ::testing::Test {
protected:
    // The error hook is set before the window is built, so errors raised while building it also
    // land in FErrors.
    void SetUp() override {
        SetErrorBox([this](const QString& message) { FErrors << message; });
        FForm = std::make_unique<TTrelvanForm>();
        FForm->setMessageBox([this](QWidget*, QMessageBox::Icon icon, const QString& caption,
                                    const QString& text, QMessageBox::StandardButtons buttons) {
            FBoxes.push_back({icon, caption, text, buttons});
            return FAnswer;
        });
        FForm->show();
    }
    // The window is destroyed before the hook is cleared, so errors during its destruction still
    // reach FErrors.
    void TearDown() override {
        FForm.reset();
        SetErrorBox({});
    }

    // All names travel in one URL list. The enter event must be accepted, because in a real drag
    // Qt delivers no drop otherwise.
    void Drop(const std::vector<std::u16string>& names) {
        QList<QUrl> urls;
        for (const auto& name : names)
            urls << QUrl::fromLocalFile(Q(name));
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter({10, 10}, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(FForm.get(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(FForm.get(), &drop);
    }
    void Open(const std::u16string& name) {
        FForm->OpenDialog->setNextFileName(name);
        FForm->sbOpen->click();
    }
    // As the user picks an item: the list's own signal runs the handler.
    void ChooseDestination(const QString& name) {
        const int index = FForm->cbDestEnc->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        FForm->cbDestEnc->setCurrentIndex(index);
        emit FForm->cbDestEnc->activated(index);
    }
    // The save dialog returns the queued name when the convert button asks it for a destination.
    void Convert(const std::u16string& target) {
        FForm->SaveDialog->setNextFileName(target);
        FForm->sbSourceToDest->click();
    }
    QString Caption() const { return FForm->gbReconv->title(); }
    // The caption before eliding: a shortened one carries it as its tooltip.
    QString WholeCaption() const {
        const QString tip = FForm->gbReconv->toolTip();
        return tip.isEmpty() ? Caption() : tip;
    }

    TTempDir FDir;
    std::unique_ptr<TTrelvanForm> FForm;
    QStringList FErrors;
    std::vector<TShownBox> FBoxes;
    QMessageBox::StandardButton FAnswer = QMessageBox::Ok;
};

} // namespace

// Before any file is loaded, both lists are disabled on ASCII and the convert button is disabled.
// The layout's fixed sizes and positions also hold.
TEST_F(TrelvanFormTest, StartsWithNoFileLoaded) {
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Trelvan"));
    EXPECT_EQ(Caption(), QStringLiteral("Select a file to process"));
    EXPECT_TRUE(FForm->NoFileLoaded());
    for (const QComboBox* list : {FForm->cbSourceEnc, FForm->cbDestEnc}) {
        EXPECT_FALSE(list->isEnabled());
        EXPECT_EQ(list->currentText(), QStringLiteral("ASCII"));
    }
    EXPECT_FALSE(FForm->sbSourceToDest->isEnabled());
    EXPECT_EQ(FForm->sbSourceToDest->text(), QStringLiteral("ASCII -> ASCII"));
    EXPECT_EQ(FForm->lbSourceEnc->Caption(), u"source encoding...");
    EXPECT_EQ(FForm->lbDestEnc->Caption(), u"...destination encoding");
    EXPECT_EQ(FForm->lbDragHint->text(),
              QStringLiteral("You can drag and drop files here as well..."));
    // Each of the two buttons carries the same hint as its tooltip and its accessible name.
    for (const auto& [button, hint] : {std::pair{FForm->sbOpen, "Open a file to convert"},
                                       std::pair{FForm->sbDetect, "Tell the encoding of a file"}}) {
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(hint));
        EXPECT_EQ(button->accessibleName(), QString::fromUtf8(hint));
    }
    // The preview is hidden: the window keeps the layout's size.
    EXPECT_EQ(FForm->size(), QSize(355, 281));
    EXPECT_FALSE(FForm->mePreview->isVisible());
    // The layout's own numbers, border width 8 included.
    EXPECT_EQ(FForm->pnCommands->x(), 271);
    EXPECT_EQ(FForm->lbDragHint->width(), 323);
    // Right-justified, ending where the layout has it, with its whole caption inside.
    EXPECT_EQ(FForm->lbDestEnc->geometry().right() + 1, 176 + 142);
    EXPECT_GE(FForm->lbDestEnc->width(), FForm->lbDestEnc->fontMetrics().horizontalAdvance(
                                             QStringLiteral("...destination encoding")));
    // Both dialogs start in TestTextsDir. The save dialog is checked through the open dialog's
    // type.
    for (const TOpenDialogW* dialog :
         {FForm->OpenDialog, static_cast<TOpenDialogW*>(FForm->SaveDialog)})
        EXPECT_EQ(dialog->InitialDir, TestTextsDir());
    // The open dialog starts on "All files", which hides no file.
    const TOpenFileNameW open = FForm->OpenDialog->BuildRecord();
    // nFilterIndex is one-based, hence the -1 when indexing the pairs.
    EXPECT_EQ(FilterPairs(open.lpstrFilter).at(open.nFilterIndex - 1).first, u"All files (*.*)");
    EXPECT_EQ(FForm->Image1->pixmap().size(), QSize(128, 128));
    EXPECT_EQ(FForm->sbSourceToDest->PNG().size(), QSize(22, 22));
}

// The lists show their names sorted, and each item's data keeps its encoding code. The dialogs'
// filter keeps the encodings in their own order with All files last, so 12 encodings plus All
// files make 13 pairs.
TEST_F(TrelvanFormTest, ListsSortedFilterInListOrder) {
    const QStringList sorted{"ASCII",
                             "EUC",
                             "EUC (Windows)",
                             "JIS",
                             "NEC JIS",
                             "Old JIS",
                             "Reversed Unicode (Motorola)",
                             "Shift JIS",
                             "Shift JIS (Windows)",
                             "Unicode",
                             "UTF-7",
                             "UTF-8"};
    for (const QComboBox* list : {FForm->cbSourceEnc, FForm->cbDestEnc}) {
        EXPECT_EQ(Items(list), sorted);
        // Every item keeps its code.
        for (int i = 0; i < list->count(); ++i)
            EXPECT_EQ(Q(EncodingName(list->itemData(i).toInt())), list->itemText(i));
    }
    const std::u16string filter =
        u"ASCII (*.txt)|*.txt|EUC (*.euc)|*.euc|Shift JIS (*.sjs)|*.sjs|JIS (*.jis)|*.jis|"
        u"Old JIS (*.old)|*.old|NEC JIS (*.nec)|*.nec|Unicode (*.txt)|*.txt|"
        u"Reversed Unicode (Motorola) (*.txt)|*.txt|UTF-7 (*.utf)|*.utf|UTF-8 (*.utf)|*.utf|"
        u"Shift JIS (Windows) (*.sjs)|*.sjs|EUC (Windows) (*.euc)|*.euc|All files (*.*)|*.*";
    EXPECT_EQ(FForm->OpenDialog->Filter, filter);
    EXPECT_EQ(FForm->SaveDialog->Filter, filter);
    EXPECT_EQ(FilterPairs(FForm->OpenDialog->BuildRecord().lpstrFilter).size(), 13u);
}

// Three files are dropped and only the first loads. Its name holds %1 and %s, which must reach the
// caption unformatted. The source list follows the detected encoding, and for this Shift JIS file
// the destination defaults to Unicode, which enables the convert button.
TEST_F(TrelvanFormTest, DropLoadsTheFirstOfThreeFiles) {
    // A name holding format marks must show as it is.
    const std::u16string first = FDir.File("50%1 %s.sjs", ShiftJisText);
    Drop({first, FDir.File("b.txt", AsciiText), FDir.File("c.txt", UnicodeWithMark)});
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
    EXPECT_EQ(FForm->CurrentFileName(), first);
    EXPECT_FALSE(FForm->NoFileLoaded());
    EXPECT_EQ(Caption(), QStringLiteral("Loaded 50%1 %s.sjs"));
    EXPECT_TRUE(FForm->cbSourceEnc->isEnabled());
    EXPECT_TRUE(FForm->cbDestEnc->isEnabled());
    EXPECT_EQ(FForm->cbSourceEnc->currentText(), QStringLiteral("Shift JIS"));
    EXPECT_EQ(FForm->cbDestEnc->currentText(), QStringLiteral("Unicode"));
    EXPECT_TRUE(FForm->sbSourceToDest->isEnabled());
    EXPECT_EQ(FForm->sbSourceToDest->text(), QStringLiteral("Shift JIS -> Unicode"));
}

// A URI list with no data loads nothing and shows no error.
TEST_F(TrelvanFormTest, DropWithoutFilesChangesNothing) {
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), QByteArray());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FForm.get(), &drop);
    EXPECT_TRUE(FErrors.isEmpty());
    EXPECT_TRUE(FForm->NoFileLoaded());
    EXPECT_EQ(Caption(), QStringLiteral("Select a file to process"));
}

// With source and destination both Unicode, the convert button stays disabled. Picking another
// destination enables it and renames it.
TEST_F(TrelvanFormTest, UnicodeFilePreselectsUnicodeInBothLists) {
    Open(FDir.File("u.txt", UnicodeWithMark));
    EXPECT_EQ(FForm->cbSourceEnc->currentText(), QStringLiteral("Unicode"));
    EXPECT_EQ(FForm->cbDestEnc->currentText(), QStringLiteral("Unicode"));
    EXPECT_FALSE(FForm->sbSourceToDest->isEnabled());
    ChooseDestination(QStringLiteral("UTF-8"));
    EXPECT_TRUE(FForm->sbSourceToDest->isEnabled());
    EXPECT_EQ(FForm->sbSourceToDest->text(), QStringLiteral("Unicode -> UTF-8"));
}

// setNextCancel makes the next dialog return as cancelled.
TEST_F(TrelvanFormTest, CancelledOpenChangesNothing) {
    FForm->OpenDialog->setNextCancel();
    FForm->sbOpen->click();
    EXPECT_TRUE(FForm->NoFileLoaded());
    EXPECT_TRUE(FForm->CurrentFileName().empty());
    EXPECT_EQ(Caption(), QStringLiteral("Select a file to process"));
}

// For each destination, the save dialog must offer its default extension, its one-based place in
// the filter (UTF-7 is ninth) and the loaded file's directory with a trailing separator. It must
// also propose the loaded name with its last extension replaced: notes.v2.txt keeps notes.v2,
// README gains .txt, and .profile counts as having no extension, so it becomes .profile.euc.
TEST_F(TrelvanFormTest, SaveDialogStartsBesideTheLoadedFileWithItsName) {
    const struct {
        const char* loaded;
        const char* destination;
        std::u16string defaultExt;
        int filterIndex;
        std::u16string proposed;
    } cases[] = {
        {"in.txt", "Reversed Unicode (Motorola)", u".txt", 8, u"in.txt"},
        {"in.txt", "UTF-7", u".utf", 9, u"in.utf"},
        {"notes.v2.txt", "Shift JIS", u".sjs", 3, u"notes.v2.sjs"},
        {"README", "ASCII", u".txt", 1, u"README.txt"},
        {".profile", "EUC", u".euc", 2, u".profile.euc"},
        {"in.txt", "EUC (Windows)", u".euc", 12, u"in.euc"},
    };
    std::filesystem::create_directory(FDir / "sub dir");
    for (const auto& c : cases) {
        Open(FDir.File("sub dir/" + std::string(c.loaded), UnicodeWithMark));
        ChooseDestination(QString::fromUtf8(c.destination));
        // Cancelling the save still leaves the record built for the dialog in LastRecord.
        FForm->SaveDialog->setNextCancel();
        FForm->sbSourceToDest->click();
        const auto& record = FForm->SaveDialog->LastRecord();
        ASSERT_TRUE(record.has_value()) << c.destination;
        EXPECT_EQ(record->lpstrDefExt, c.defaultExt) << c.destination;
        EXPECT_EQ(record->nFilterIndex, static_cast<std::uint32_t>(c.filterIndex)) << c.destination;
        EXPECT_EQ(record->lpstrInitialDir, Wide(FDir / "sub dir/")) << c.loaded;
        // lpstrFile is a buffer, so only the part before its first NUL is the proposed name.
        EXPECT_EQ(record->lpstrFile.substr(0, record->lpstrFile.find(u'\0')), c.proposed)
            << c.loaded;
        // Cancelled: nothing converted, nothing else changed.
        EXPECT_EQ(Caption(), QStringLiteral("Loaded ") + QString::fromUtf8(c.loaded));
    }
    // Only the subdirectory is at the top level, so no cancelled save wrote anything.
    EXPECT_EQ(FDir.Names(), std::vector<std::string>{"sub dir"});
}

// One loaded file can be converted again and again. The default destination for Shift JIS is
// Unicode, so the first output is UTF-16LE.
TEST_F(TrelvanFormTest, ConvertsTheLoadedFileAgainAndAgain) {
    Open(FDir.File("in.sjs", ShiftJisText));
    Convert(Wide(FDir / "out.txt"));
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
    EXPECT_EQ(ReadBytes(FDir / "out.txt"), Utf16Text);
    EXPECT_EQ(Caption(), QStringLiteral("Processed in.sjs into out.txt (Unicode-encoded)"));

    ChooseDestination(QStringLiteral("UTF-8"));
    Convert(Wide(FDir / "out.utf"));
    EXPECT_EQ(ReadBytes(FDir / "out.utf"), Utf8Text);
    EXPECT_EQ(Caption(), QStringLiteral("Processed in.sjs into out.utf (UTF-8-encoded)"));
    // The window stays in the loaded state with its selections.
    EXPECT_EQ(FForm->cbSourceEnc->currentText(), QStringLiteral("Shift JIS"));
    EXPECT_EQ(FForm->cbDestEnc->currentText(), QStringLiteral("UTF-8"));
}

// Uses the Windows variants in both directions. The caption is long enough to be shortened, so its
// whole text is read from the tooltip and only its end is checked on the title.
TEST_F(TrelvanFormTest, WindowsShiftJisFilePreselectsItsVariantAndConvertsToTheOther) {
    // Kanji, then a circled digit and an IBM kanji that only the Windows variant defines.
    const std::vector<std::uint8_t> cp932{0x93, 0xFA, 0x96, 0x7B, 0x87, 0x40, 0xFB, 0xFC, 0x0A};
    Open(FDir.File("win.sjs", cp932));
    EXPECT_EQ(FForm->cbSourceEnc->currentText(), QStringLiteral("Shift JIS (Windows)"));
    ChooseDestination(QStringLiteral("EUC (Windows)"));
    Convert(Wide(FDir / "win.euc"));
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
    EXPECT_EQ(
        ReadBytes(FDir / "win.euc"),
        (std::vector<std::uint8_t>{0xC6, 0xFC, 0xCB, 0xDC, 0xAD, 0xA1, 0x8F, 0xF4, 0xFB, 0x0A}));
    EXPECT_EQ(WholeCaption(),
              QStringLiteral("Processed win.sjs into win.euc (EUC (Windows)-encoded)"));
    EXPECT_TRUE(Caption().endsWith(QStringLiteral(" (EUC (Windows)-encoded)")));
}

// Source and destination are the same file, and afterwards that file holds the whole converted
// text.
TEST_F(TrelvanFormTest, ConvertsAFileOntoItself) {
    const std::u16string name = FDir.File("self.sjs", ShiftJisText);
    Open(name);
    ChooseDestination(QStringLiteral("UTF-8"));
    Convert(name);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
    EXPECT_EQ(ReadBytes(FDir / "self.sjs"), Utf8Text);
    EXPECT_EQ(Caption(), QStringLiteral("Processed self.sjs into self.sjs (UTF-8-encoded)"));
}

// Detection goes through the open dialog but only shows an Information box. The loaded name, the
// caption and both selections stay as they were. For ASCII the box adds a second line saying it
// usually means an unknown encoding. Afterwards the open dialog's FileName holds the last detected
// file.
TEST_F(TrelvanFormTest, DetectButtonReportsWithoutLoading) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* message;
    } cases[] = {
        {"notes.txt", AsciiText,
         "File notes.txt seems to be ASCII-encoded.\n"
         "Note that ASCII usually means unknown file encoding."},
        {"notes.sjs", ShiftJisText, "File notes.sjs seems to be Shift JIS-encoded."},
    };
    const std::u16string loaded = FDir.File("loaded.sjs", ShiftJisText);
    Open(loaded);
    ChooseDestination(QStringLiteral("EUC"));
    for (const auto& c : cases) {
        FBoxes.clear();
        FForm->OpenDialog->setNextFileName(FDir.File(c.name, c.bytes));
        // Each detected file is written fresh in the loop, and the loaded file's state is checked
        // after every box.
        FForm->sbDetect->click();
        ASSERT_EQ(FBoxes.size(), 1u) << c.name;
        EXPECT_EQ(FBoxes[0].Text, QString::fromUtf8(c.message));
        EXPECT_EQ(FBoxes[0].Caption, QStringLiteral("Trelvan"));
        EXPECT_EQ(FBoxes[0].Icon, QMessageBox::Information);
        EXPECT_EQ(FBoxes[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(FForm->CurrentFileName(), loaded);
        EXPECT_EQ(Caption(), QStringLiteral("Loaded loaded.sjs"));
        EXPECT_EQ(FForm->cbSourceEnc->currentText(), QStringLiteral("Shift JIS"));
        EXPECT_EQ(FForm->cbDestEnc->currentText(), QStringLiteral("EUC"));
    }
    // The open dialog keeps the last chosen name for its next use.
    EXPECT_EQ(FForm->OpenDialog->FileName, Wide(FDir / "notes.sjs"));
}

// Three failing actions on a missing file each add exactly one error. A drop still takes the name
// and keeps both selections; a conversion writes nothing; a detection shows no box. A later
// readable open works with no new error.
TEST_F(TrelvanFormTest, UnreadableFileRaisesIntoTheErrorBox) {
    Open(FDir.File("good.sjs", ShiftJisText));
    ChooseDestination(QStringLiteral("EUC"));
    const std::u16string missing = Wide(FDir / "missing.txt");

    // Drop: the name is taken and the caption set before detection fails.
    Drop({missing});
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_TRUE(FErrors[0].startsWith(QStringLiteral("TFileStreamW: Cannot open file \"")))
        << FErrors[0].toStdString();
    EXPECT_TRUE(FErrors[0].contains(QStringLiteral("missing.txt")));
    EXPECT_EQ(FForm->CurrentFileName(), missing);
    EXPECT_FALSE(FForm->NoFileLoaded());
    EXPECT_TRUE(FForm->cbSourceEnc->isEnabled());
    EXPECT_EQ(Caption(), QStringLiteral("Loaded missing.txt"));
    EXPECT_EQ(FForm->cbSourceEnc->currentText(), QStringLiteral("Shift JIS"));
    EXPECT_EQ(FForm->cbDestEnc->currentText(), QStringLiteral("EUC"));
    EXPECT_TRUE(FForm->sbSourceToDest->isEnabled());

    // Conversion of the unreadable file: nothing is written, the caption stays.
    Convert(Wide(FDir / "out.euc"));
    // The second error is the failed read, and out.euc is never created.
    EXPECT_EQ(FErrors.size(), 2);
    EXPECT_FALSE(std::filesystem::exists(FDir / "out.euc"));
    EXPECT_EQ(Caption(), QStringLiteral("Loaded missing.txt"));

    // Detect button: no message box, only the error.
    FForm->OpenDialog->setNextFileName(missing);
    FForm->sbDetect->click();
    EXPECT_EQ(FErrors.size(), 3);
    EXPECT_TRUE(FBoxes.empty());

    // The window goes on: a readable file loads again.
    Open(FDir.File("again.sjs", ShiftJisText));
    EXPECT_EQ(Caption(), QStringLiteral("Loaded again.sjs"));
    EXPECT_EQ(FErrors.size(), 3);
}

// Creating a file in a folder that does not exist fails, and the caption still says Loaded.
TEST_F(TrelvanFormTest, FailedWriteKeepsTheCaption) {
    Open(FDir.File("in.sjs", ShiftJisText));
    Convert(Wide(FDir / "no such folder" / "out.txt"));
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_TRUE(FErrors[0].startsWith(QStringLiteral("TFileStreamW: Cannot create file \"")))
        << FErrors[0].toStdString();
    EXPECT_EQ(Caption(), QStringLiteral("Loaded in.sjs"));
}

// A conversion that would lose characters asks first; No leaves the destination and the caption
// as they were. One without loss asks nothing.
TEST_F(TrelvanFormTest, LossIsAskedAboutBeforeTheDestinationIsReplaced) {
    using Bytes = std::vector<std::uint8_t>;
    // join takes its first argument by value and returns it with the second appended.
    auto join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // WAVE DASH has no Shift JIS code: it becomes a black square (81 A1).
    const Bytes lossy = join(Utf8Text, {'\n', 'c', 0xE3, 0x80, 0x9C, 'x', '\n'});
    const Bytes lossyConverted = join(ShiftJisText, {'\n', 'c', 0x81, 0xA1, 'x', '\n'});
    const Bytes old{'o', 'l', 'd'};
    // In each case out.sjs holds "old" before converting. Yes replaces it and No keeps it. A
    // lossless source asks nothing, even with No as the prepared answer.
    const struct {
        const char* name;
        Bytes source;
        QMessageBox::StandardButton answer;
        bool asked;
        Bytes expected;
        QString caption;
    } cases[] = {
        {"yes", lossy, QMessageBox::Yes, true, lossyConverted,
         QStringLiteral("Processed in.utf into out.sjs (Shift JIS-encoded)")},
        {"no", lossy, QMessageBox::No, true, old, QStringLiteral("Loaded in.utf")},
        // Answering No here would show if a box were asked anyway.
        {"lossless", Utf8Text, QMessageBox::No, false, ShiftJisText,
         QStringLiteral("Processed in.utf into out.sjs (Shift JIS-encoded)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Open(FDir.File("in.utf", c.source));
        // The source must be detected as UTF-8, so the loss is counted from UTF-8 to Shift JIS.
        ASSERT_EQ(FForm->cbSourceEnc->currentText(), QStringLiteral("UTF-8"));
        ChooseDestination(QStringLiteral("Shift JIS"));
        // Rewritten in each case, so a kept destination can be told from a converted one.
        FDir.File("out.sjs", old);
        FBoxes.clear();
        FAnswer = c.answer;
        Convert(Wide(FDir / "out.sjs"));
        EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
        EXPECT_EQ(FBoxes.size(), c.asked ? 1U : 0U);
        EXPECT_EQ(ReadBytes(FDir / "out.sjs"), c.expected);
        EXPECT_EQ(Caption(), c.caption);
        // Neither answer leaves a temporary file behind.
        auto names = FDir.Names();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"in.utf", "out.sjs"}));
        if (c.answer == QMessageBox::Yes) {
            ASSERT_EQ(FBoxes.size(), 1U);
            EXPECT_EQ(FBoxes[0].Icon, QMessageBox::Warning);
            EXPECT_EQ(FBoxes[0].Caption, QStringLiteral("Trelvan"));
            EXPECT_EQ(FBoxes[0].Buttons, QMessageBox::Yes | QMessageBox::No);
            EXPECT_EQ(FBoxes[0].Text,
                      QStringLiteral("1 character cannot be written in Shift JIS. The first is "
                                     "U+301C at line 2, column 2. Save anyway?"));
        }
    }
}

// Runs only when no test texts sit in the directory TestTextsDir gives. A double click then shows
// no box and no error, and the progress bar stays at 0.
TEST_F(TrelvanFormTest, DoubleClickOnCommandPanelWithoutTestTextsShowsNothing) {
    if (WideFileExists(TestTextsDir() + u"1 test data.txt"))
        GTEST_SKIP() << "test texts lie beside the test program";
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FForm->pnCommands, &click);
    EXPECT_TRUE(FBoxes.empty());
    EXPECT_TRUE(FErrors.isEmpty());
    EXPECT_EQ(FForm->ProgressBar->value(), 0);
}

// The self-test host calls go through the same box hook. AskYesNo returns true only for Yes and
// uses a Critical box with Yes and No buttons; Inform uses an Information box and Warn a Warning
// box. The progress bar is vertical and takes the maximum and position as given.
TEST_F(TrelvanFormTest, SelfTestHostUsesTheWindowsBoxesAndBar) {
    FAnswer = QMessageBox::Yes;
    EXPECT_TRUE(FForm->AskYesNo(u"Trelvan", u"failed"));
    FAnswer = QMessageBox::No;
    EXPECT_FALSE(FForm->AskYesNo(u"Trelvan", u"failed"));
    FForm->Inform(u"Trelvan", u"23 tests run.");
    FForm->Warn(u"Trelvan", u"No test data");
    ASSERT_EQ(FBoxes.size(), 4u);
    EXPECT_EQ(FBoxes[0].Icon, QMessageBox::Critical);
    EXPECT_EQ(FBoxes[0].Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(FBoxes[2].Icon, QMessageBox::Information);
    EXPECT_EQ(FBoxes[2].Text, QStringLiteral("23 tests run."));
    EXPECT_EQ(FBoxes[3].Icon, QMessageBox::Warning);

    FForm->SetProgressMaximum(2);
    FForm->SetProgressPosition(2);
    EXPECT_EQ(FForm->ProgressBar->maximum(), 2);
    EXPECT_EQ(FForm->ProgressBar->value(), 2);
    EXPECT_EQ(FForm->ProgressBar->orientation(), Qt::Vertical);
}

// Timer1 is running with a 100 ms interval when the window is shown. After 300 ms of event
// processing it is no longer active, so it fired once and stopped.
TEST_F(TrelvanFormTest, TimerFiresOnce) {
    EXPECT_TRUE(FForm->Timer1->isActive());
    EXPECT_EQ(FForm->Timer1->interval(), 100);
    QTimer wait;
    wait.setSingleShot(true);
    bool waited = false;
    QObject::connect(&wait, &QTimer::timeout, [&] { waited = true; });
    wait.start(300);
    while (!waited)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_FALSE(FForm->Timer1->isActive());
}

// The filter counts spontaneous Show events, which come from the window system, so at least one
// proves the restore really happened. The loaded file must survive it.
TEST_F(TrelvanFormTest, RestoreFromMinimisedKeepsTheLoadedFile) {
    struct TShowCounter : QObject {
        int Spontaneous = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Show && event->spontaneous())
                ++Spontaneous;
            return false;
        }
    } counter;
    Open(FDir.File("kept.sjs", ShiftJisText));
    FForm->installEventFilter(&counter);
    FForm->showMinimized();
    FForm->showNormal();
    QApplication::processEvents();
    FForm->removeEventFilter(&counter);
    ASSERT_GE(counter.Spontaneous, 1) << "the restore sent no show event";
    EXPECT_EQ(Caption(), QStringLiteral("Loaded kept.sjs"));
    EXPECT_FALSE(FForm->NoFileLoaded());
}

// Each case offers the drop as a move with Shift held. Only a payload holding a local file URL
// outside a '#' comment loads, and only if copying is offered; then the enter, move and drop
// events all end with CopyAction. Otherwise neither enter nor drop is accepted, the previous file
// stays, and nothing is shown.
TEST_F(TrelvanFormTest, DropLoadsOnlyALocalFileAndAlwaysCopies) {
    const std::u16string loaded = FDir.File("loaded.sjs", ShiftJisText);
    const std::u16string local = FDir.File("local.sjs", ShiftJisText);
    // The encoded URL of local.sjs is placed verbatim inside the payloads.
    const std::string localUrl = QUrl::fromLocalFile(Q(local)).toEncoded().toStdString();
    const struct {
        std::string payload;
        Qt::DropActions offered;
        bool loads; // local.sjs; otherwise loaded.sjs stays as it was
    } cases[] = {
        {"", Qt::CopyAction | Qt::MoveAction, false},
        {"https://example.com/page.html\r\n", Qt::CopyAction | Qt::MoveAction, false},
        {"file://otherhost/tmp/remote.sjs\r\n", Qt::CopyAction | Qt::MoveAction, false},
        {"# " + localUrl + "\r\n", Qt::CopyAction | Qt::MoveAction, false},
        {"https://example.com/a\r\n" + localUrl + "\r\n", Qt::CopyAction | Qt::MoveAction, true},
        {localUrl + "\r\n", Qt::MoveAction, false}, // a source that only moves
    };
    for (const auto& c : cases) {
        // The first file is reloaded so every case starts from the same state.
        Open(loaded);
        QMimeData mime;
        mime.setData(QStringLiteral("text/uri-list"), QByteArray::fromStdString(c.payload));
        // Proposed as a move, as a file manager with Shift held does.
        QDragEnterEvent enter({10, 10}, c.offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
        enter.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(FForm.get(), &enter);
        QDragMoveEvent move({12, 12}, c.offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
        move.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(FForm.get(), &move);
        QDropEvent drop(QPointF(12, 12), c.offered, &mime, Qt::LeftButton, Qt::ShiftModifier);
        drop.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(FForm.get(), &drop);

        // Whether enter and drop are accepted matches whether anything loads.
        EXPECT_EQ(enter.isAccepted(), c.loads) << c.payload;
        EXPECT_EQ(drop.isAccepted(), c.loads) << c.payload;
        if (c.loads) {
            for (const QDropEvent* event :
                 {static_cast<QDropEvent*>(&enter), static_cast<QDropEvent*>(&move), &drop})
                EXPECT_EQ(event->dropAction(), Qt::CopyAction) << c.payload;
        }
        EXPECT_EQ(FForm->CurrentFileName(), c.loads ? local : loaded) << c.payload;
        EXPECT_EQ(Caption(), c.loads ? QStringLiteral("Loaded local.sjs")
                                     : QStringLiteral("Loaded loaded.sjs"))
            << c.payload;
        EXPECT_TRUE(FErrors.isEmpty()) << c.payload << FErrors.join(u'\n').toStdString();
        EXPECT_TRUE(FBoxes.empty()) << c.payload;
    }
}

namespace {

// The title as the group box shows it: "&&" is one '&', a lone '&' marks a shortcut.
QString ShownTitle(const QGroupBox* box) {
    // Reads the title as Qt shows it. On an '&' followed by a character it skips to that character
    // and keeps it, so "&&" gives '&' and "R&D" gives "RD"; a final '&' is kept. The expected
    // texts therefore require the window to double every '&' in a file name.
    QString shown;
    const QString title = box->title();
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title[i] == u'&' && i + 1 < title.size())
            ++i;
        shown += title[i];
    }
    return shown;
}

} // namespace

// A tooltip as it reads on screen, whether handed over as plain or rich text.
QString ShownToolTip(const QString& tip) {
    // Plain text passes through unchanged. Text that Qt might read as rich text is parsed as HTML
    // and its plain text returned, so a name with tags compares as it reads on screen.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// The names use ampersands, tags, format markers, non-ASCII characters and one long name, and each
// must show exactly in the Loaded caption, the Processed caption and the detect box. Only the long
// name is elided in the Loaded caption, with its whole text in the tooltip. A Processed caption
// that fits has no tooltip.
TEST_F(TrelvanFormTest, FileNamesShowExactlyInCaptionsAndBoxes) {
    const std::string longName = "begin-" + std::string(120, 'x') + "-end.sjs";
    const struct {
        std::string name;
        bool elided; // in the "Loaded" caption
    } cases[] = {
        {"R&D.sjs", false},
        {"a&&b.sjs", false},
        {"<b>x<i>.sjs", false},
        {"50%1 %s.sjs", false},
        {"\xE6\x97\xA5\xE6\x9C\xAC.sjs", false}, // 日本
        {longName, true},
    };
    const QGroupBox* box = FForm->gbReconv;
    // A shown title fits when its advance is less than the group box width.
    const auto inside = [box](const QString& shown) {
        return box->fontMetrics().horizontalAdvance(shown) < box->width();
    };
    for (const auto& c : cases) {
        const QString name = QString::fromStdString(c.name);
        const std::u16string file = FDir.File(c.name, ShiftJisText);
        Open(file);
        const QString loaded = QStringLiteral("Loaded ") + name;
        if (c.elided) {
            const QString shown = ShownTitle(box);
            EXPECT_TRUE(shown.startsWith(QStringLiteral("Loaded begin-xx"))) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith(QStringLiteral("xx-end.sjs"))) << shown.toStdString();
            // U+2026 is the ellipsis that eliding inserts.
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(inside(shown)) << shown.toStdString();
            EXPECT_EQ(ShownToolTip(box->toolTip()), loaded);
        } else {
            EXPECT_EQ(ShownTitle(box), loaded);
            EXPECT_TRUE(box->toolTip().isEmpty()) << c.name;
        }

        // The names give way; the encoding and the closing parenthesis never do.
        Convert(Wide(FDir / "out16.txt"));
        const QString processed = QStringLiteral("Processed ") + name +
                                  QStringLiteral(" into out16.txt (Unicode-encoded)");
        const QString shown = ShownTitle(box);
        EXPECT_TRUE(inside(shown)) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Processed "))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral(".txt (Unicode-encoded)")))
            << shown.toStdString();
        // The tooltip is empty when the caption fits unchanged, and holds the whole caption when
        // it was shortened.
        EXPECT_EQ(ShownToolTip(box->toolTip()), shown == processed ? QString() : processed);

        FBoxes.clear();
        FForm->OpenDialog->setNextFileName(file);
        FForm->sbDetect->click();
        ASSERT_EQ(FBoxes.size(), 1u) << c.name;
        EXPECT_EQ(FBoxes[0].Text, QStringLiteral("File ") + name +
                                      QStringLiteral(" seems to be Shift JIS-encoded."));
    }
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

namespace {

// Answers the first message box that comes up, from inside its own event loop.
void InspectMessageBox(std::function<void(QMessageBox&)> inspect) {
    // A zero-delay timer fires from the event loop the box runs while it is modal. The lambda
    // therefore finds the box as the active modal widget, checks it and closes it with Ok.
    QTimer::singleShot(0, [inspect] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            ADD_FAILURE() << "no message box is up";
            return;
        }
        inspect(*box);
        box->done(QMessageBox::Ok);
    });
}

} // namespace

// With both hooks cleared, real QMessageBox dialogs appear. Each must be titled Trelvan, show
// plain text so the tagged name stays literal, have the form as parent and carry an icon, even
// with no window active. The drop of a missing file gives the error box, and detecting an ASCII
// file gives the information box.
TEST_F(TrelvanFormTest, RealBoxesAreTitledOwnedAndPlain) {
    const std::string name = "<b>R&D<br>.txt";
    const QString expected = QString::fromStdString(name);
    QStringList seen;
    const auto inspect = [&](QMessageBox& box) {
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Trelvan"));
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        EXPECT_EQ(box.parentWidget(), FForm.get());
        EXPECT_FALSE(box.windowIcon().isNull());
        seen << box.text();
    };
    FForm->setMessageBox({});
    SetErrorBox({});
    // A drop, with no window of ours active, of a file that cannot be read.
    QApplication::setActiveWindow(nullptr);
    // Each InspectMessageBox call handles one box, so one is armed before each action that opens a
    // box.
    InspectMessageBox(inspect);
    Drop({Wide(FDir / name)});
    InspectMessageBox(inspect);
    FForm->OpenDialog->setNextFileName(FDir.File(name, AsciiText));
    FForm->sbDetect->click();
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[0].contains(QStringLiteral("/") + expected + QStringLiteral("\". No such")))
        << seen[0].toStdString();
    EXPECT_EQ(seen[1], QStringLiteral("File ") + expected +
                           QStringLiteral(" seems to be ASCII-encoded.\n"
                                          "Note that ASCII usually means unknown file encoding."));
    EXPECT_FALSE(FForm->windowIcon().isNull());
    EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("trelvan"));
}

TEST_F(TrelvanFormTest, KeyboardAloneConverts) {
    Open(FDir.File("in.sjs", ShiftJisText));
    // The window must be active for key events to reach the focused widgets.
    QApplication::setActiveWindow(FForm.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));

    // Tab from the lower list reaches the convert button.
    FForm->cbDestEnc->setFocus();
    QTest::keyClick(FForm->cbDestEnc, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), FForm->sbSourceToDest);

    // Return on a list, keypad Enter on a list, Return on the convert button and Ctrl+S from a
    // list each start a conversion. The save dialog returns a different name each time, and each
    // file must hold the UTF-16LE text, since Unicode is the default destination here.
    const struct {
        QWidget* focus;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* target;
    } cases[] = {
        {FForm->cbDestEnc, Qt::Key_Return, Qt::NoModifier, "return.txt"},
        {FForm->cbSourceEnc, Qt::Key_Enter, Qt::KeypadModifier, "enter.txt"},
        {FForm->sbSourceToDest, Qt::Key_Return, Qt::NoModifier, "button.txt"},
        {FForm->cbSourceEnc, Qt::Key_S, Qt::ControlModifier, "ctrl-s.txt"},
    };
    for (const auto& c : cases) {
        c.focus->setFocus();
        FForm->SaveDialog->setNextFileName(Wide(FDir / c.target));
        QTest::keyClick(c.focus, c.key, c.modifiers);
        EXPECT_EQ(ReadBytes(FDir / c.target), Utf16Text) << c.target;
    }
    // On another button Enter presses that button instead.
    FForm->sbDetect->setFocus();
    FForm->OpenDialog->setNextFileName(FDir.File("asked.sjs", ShiftJisText));
    QTest::keyClick(FForm->sbDetect, Qt::Key_Return);
    ASSERT_EQ(FBoxes.size(), 1u);
    EXPECT_EQ(FBoxes[0].Text, QStringLiteral("File asked.sjs seems to be Shift JIS-encoded."));
    // No asked.txt exists, so Return on the detect button ran no conversion.
    EXPECT_FALSE(std::filesystem::exists(FDir / "asked.txt"));
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

namespace {

// Adds two ways to start the self-test. A sent double click returns only when the run has
// finished. A posted one waits in the queue until the run processes events.
class SelfTestRun : public TrelvanFormTest {
protected:
    void DoubleClickPanel() {
        QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(FForm->pnCommands, &click);
    }
    void PostDoubleClick() {
        QCoreApplication::postEvent(FForm->pnCommands,
                                    new QMouseEvent(QEvent::MouseButtonDblClick, QPointF(3, 3),
                                                    QPointF(3, 3), Qt::LeftButton, Qt::LeftButton,
                                                    Qt::NoModifier));
    }
    // Texts of the recorded boxes, in order.
    QStringList BoxTexts() const {
        QStringList texts;
        for (const auto& box : FBoxes)
            texts << box.Text;
        return texts;
    }
};

} // namespace

// setTestTextsDir points the run at the configured test texts. The posted click is delivered
// during the run started by the sent one and must start nothing, so exactly one result box appears
// and the run has ended when sendEvent returns.
TEST_F(SelfTestRun, SecondDoubleClickDuringARunStartsNothing) {
    FForm->setTestTextsDir(u"" TRELVAN_TEST_TEXTS_DIR);
    // Waits until the run processes events after its first set.
    PostDoubleClick();
    DoubleClickPanel();
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("92 tests run.")});
    EXPECT_FALSE(FForm->SelfTestRunning());
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
}

// The queued close is delivered when the run first processes events. The run then stops with the
// progress bar at 1 and no box shown. Showing the window again and double-clicking runs the whole
// set.
TEST_F(SelfTestRun, ClosingTheWindowEndsTheRun) {
    FForm->setTestTextsDir(u"" TRELVAN_TEST_TEXTS_DIR);
    QMetaObject::invokeMethod(FForm.get(), &QWidget::close, Qt::QueuedConnection);
    DoubleClickPanel();
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_TRUE(FBoxes.empty()) << BoxTexts().join(u'|').toStdString();
    EXPECT_EQ(FForm->ProgressBar->value(), 1) << "stopped after the first of four sets";
    EXPECT_FALSE(FForm->SelfTestRunning());

    // The next run starts afresh.
    FForm->show();
    DoubleClickPanel();
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("92 tests run.")});
}

namespace {

// The preview's characters on a light red ground.
QString Highlighted(const QPlainTextEdit* edit) {
    // Collects the characters whose format has a background brush.
    QString marked;
    const QString text = edit->toPlainText();
    QTextCursor cursor(edit->document());
    for (int i = 0; i < text.size(); ++i) {
        // A line break has no format of its own.
        if (text[i] == u'\n')
            continue;
        // A cursor's charFormat is that of the character before its position, so position i + 1
        // reads character i.
        cursor.setPosition(i + 1);
        if (cursor.charFormat().background().style() != Qt::NoBrush)
            marked += text[i];
    }
    return marked;
}

} // namespace

// The preview button grows the window by PreviewHeight and places the read-only preview just below
// the old height of 281. Changing the source or the destination rebuilds the preview, and the
// marked characters are those that will not come through. F3 hides it again.
TEST_F(TrelvanFormTest, PreviewShowsTheFirstLinesAsTheSourceReadsThem) {
    // "テスト", a line break and NEC's circled one, which the plain Shift JIS table lacks.
    Open(FDir.File("preview.sjs", {0x83, 0x65, 0x83, 0x58, 0x83, 0x67, '\r', '\n', 0x87, 0x40}));
    FForm->sbPreview->click();
    EXPECT_EQ(FForm->size(), QSize(355, 281 + TTrelvanForm::PreviewHeight));
    EXPECT_TRUE(FForm->mePreview->isVisible());
    EXPECT_TRUE(FForm->mePreview->isReadOnly());
    EXPECT_EQ(FForm->mePreview->geometry().top(), 281);

    const struct {
        const char* source;
        const char* destination;
        const char* text;
        const char* lost;
    } cases[] = {
        {"Shift JIS", "Unicode", "\u30C6\u30B9\u30C8\n\uFFFD", "\uFFFD"},
        // Not UTF-8: every byte above 0x7F is unreadable.
        {"UTF-8", "Unicode", "\u25A0e\u25A0X\u25A0g\n\u25A0@", "\u25A0\u25A0\u25A0\u25A0"},
        // Bytes that no EUC pair starts with are code-page characters (U+C23B where the code
        // page has none); all of them are Unicode characters, so nothing is lost.
        {"EUC", "Unicode", "\uC23Be\uC23BX\uC23Bg\n\u2021@", ""},
        // And the destination decides too: ASCII has no katakana.
        {"Shift JIS", "ASCII", "\u30C6\u30B9\u30C8\n\uFFFD", "\u30C6\u30B9\u30C8\uFFFD"},
    };
    for (const auto& c : cases) {
        // The destination is chosen first, then the source through its activated signal, so the
        // preview reflects both choices.
        ChooseDestination(QString::fromUtf8(c.destination));
        const int index = FForm->cbSourceEnc->findText(QString::fromUtf8(c.source));
        ASSERT_GE(index, 0) << c.source;
        FForm->cbSourceEnc->setCurrentIndex(index);
        emit FForm->cbSourceEnc->activated(index);
        EXPECT_EQ(FForm->mePreview->toPlainText(), QString::fromUtf8(c.text)) << c.source;
        EXPECT_EQ(Highlighted(FForm->mePreview), QString::fromUtf8(c.lost)) << c.source;
    }

    // Hidden again, the window is the one without a preview.
    QApplication::setActiveWindow(FForm.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get()));
    QTest::keyClick(FForm.get(), Qt::Key_F3);
    EXPECT_EQ(FForm->size(), QSize(355, 281));
    EXPECT_FALSE(FForm->mePreview->isVisible());
}

// The colour of the bottom-left pixel (0, 1) becomes transparent wherever it occurs exactly, here
// also at (0, 0). The yellow pixel and a magenta that differs by one in blue stay opaque.
TEST(TransparentGlyph, BottomLeftColourBecomesTransparent) {
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(qRgb(255, 0, 255));
    picture.setPixel(1, 0, qRgb(255, 255, 0));
    picture.setPixel(2, 1, qRgb(255, 0, 254));
    const QImage glyph = TransparentGlyph(picture);
    EXPECT_EQ(qAlpha(glyph.pixel(0, 1)), 0);
    EXPECT_EQ(qAlpha(glyph.pixel(0, 0)), 0);
    EXPECT_EQ(glyph.pixel(1, 0), qRgba(255, 255, 0, 255));
    EXPECT_EQ(glyph.pixel(2, 1), qRgba(255, 0, 254, 255));
}

namespace {

// Throws, out of event(), the same kind of message a failed file open produces, but only for a
// User event.
struct TThrowingWidget : QWidget {
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User)
            throw std::runtime_error("TFileStreamW: Cannot open file \"/x\". No such file");
        return QWidget::event(event);
    }
};

} // namespace

// An exception escaping a handler reaches the error box once, whether the event is sent directly
// or posted and delivered by processEvents. sendEvent then returns false and the loop keeps going,
// so both messages arrive.
TEST(TTrelvanApplication, ErrorEscapingAHandlerIsShownAndTheLoopGoesOn) {
    QStringList shown;
    SetErrorBox([&](const QString& message) { shown << message; });
    TThrowingWidget widget;
    QEvent event(QEvent::User);
    EXPECT_FALSE(QApplication::sendEvent(&widget, &event));
    QEvent::Type second = QEvent::User;
    QCoreApplication::postEvent(&widget, new QEvent(second));
    QCoreApplication::processEvents();
    SetErrorBox({});
    EXPECT_EQ(shown,
              QStringList({QStringLiteral("TFileStreamW: Cannot open file \"/x\". No such file"),
                           QStringLiteral("TFileStreamW: Cannot open file \"/x\". No such file")}));
}
