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
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// "テスト" in Shift JIS, UTF-16LE and UTF-8.
const std::vector<std::uint8_t> ShiftJisText{0x83, 0x65, 0x83, 0x58, 0x83, 0x67};
const std::vector<std::uint8_t> Utf16Text{0xC6, 0x30, 0xB9, 0x30, 0xC8, 0x30};
const std::vector<std::uint8_t> Utf8Text{0xE3, 0x83, 0x86, 0xE3, 0x82, 0xB9, 0xE3, 0x83, 0x88};
const std::vector<std::uint8_t> AsciiText{'h', 'e', 'l', 'l', 'o', '\n'};
const std::vector<std::uint8_t> UnicodeWithMark{0xFF, 0xFE, 'h', 0, 'i', 0};

struct TShownBox {
    QMessageBox::Icon Icon;
    QString Caption;
    QString Text;
    QMessageBox::StandardButtons Buttons;
};

QStringList Items(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->itemText(i);
    return items;
}

QString Q(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

class TrelvanFormTest : public ::testing::Test {
protected:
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
    void TearDown() override {
        FForm.reset();
        SetErrorBox({});
    }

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
    void Convert(const std::u16string& target) {
        FForm->SaveDialog->setNextFileName(target);
        FForm->sbSourceToDest->click();
    }
    QString Caption() const { return FForm->gbReconv->title(); }

    TTempDir FDir;
    std::unique_ptr<TTrelvanForm> FForm;
    QStringList FErrors;
    std::vector<TShownBox> FBoxes;
    QMessageBox::StandardButton FAnswer = QMessageBox::Ok;
};

} // namespace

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
    EXPECT_EQ(FForm->sbDetect->toolTip(), QStringLiteral("Detect encoding of the file"));
    // The layout's own numbers, border width 8 included.
    EXPECT_EQ(FForm->pnCommands->x(), 271);
    EXPECT_EQ(FForm->lbDragHint->width(), 323);
    // Right-justified, ending where the layout has it, with its whole caption inside.
    EXPECT_EQ(FForm->lbDestEnc->geometry().right() + 1, 176 + 142);
    EXPECT_GE(FForm->lbDestEnc->width(), FForm->lbDestEnc->fontMetrics().horizontalAdvance(
                                             QStringLiteral("...destination encoding")));
    for (const TOpenDialogW* dialog :
         {FForm->OpenDialog, static_cast<TOpenDialogW*>(FForm->SaveDialog)})
        EXPECT_EQ(dialog->InitialDir, TestTextsDir());
    EXPECT_EQ(FForm->Image1->pixmap().size(), QSize(128, 128));
    EXPECT_EQ(FForm->sbSourceToDest->PNG().size(), QSize(22, 22));
}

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

TEST_F(TrelvanFormTest, DropWithoutFilesChangesNothing) {
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), QByteArray());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(FForm.get(), &drop);
    EXPECT_TRUE(FErrors.isEmpty());
    EXPECT_TRUE(FForm->NoFileLoaded());
    EXPECT_EQ(Caption(), QStringLiteral("Select a file to process"));
}

TEST_F(TrelvanFormTest, UnicodeFilePreselectsUnicodeInBothLists) {
    Open(FDir.File("u.txt", UnicodeWithMark));
    EXPECT_EQ(FForm->cbSourceEnc->currentText(), QStringLiteral("Unicode"));
    EXPECT_EQ(FForm->cbDestEnc->currentText(), QStringLiteral("Unicode"));
    EXPECT_FALSE(FForm->sbSourceToDest->isEnabled());
    ChooseDestination(QStringLiteral("UTF-8"));
    EXPECT_TRUE(FForm->sbSourceToDest->isEnabled());
    EXPECT_EQ(FForm->sbSourceToDest->text(), QStringLiteral("Unicode -> UTF-8"));
}

TEST_F(TrelvanFormTest, CancelledOpenChangesNothing) {
    FForm->OpenDialog->setNextCancel();
    FForm->sbOpen->click();
    EXPECT_TRUE(FForm->NoFileLoaded());
    EXPECT_TRUE(FForm->CurrentFileName().empty());
    EXPECT_EQ(Caption(), QStringLiteral("Select a file to process"));
}

TEST_F(TrelvanFormTest, SaveDialogGetsExtensionAndFilterOfTheDestination) {
    const struct {
        const char* destination;
        std::u16string defaultExt;
        int filterIndex;
    } cases[] = {
        {"Reversed Unicode (Motorola)", u".txt", 8},
        {"UTF-7", u".utf", 9},
        {"Shift JIS", u".sjs", 3},
        {"ASCII", u".txt", 1},
        {"EUC (Windows)", u".euc", 12},
    };
    Open(FDir.File("in.txt", UnicodeWithMark));
    for (const auto& c : cases) {
        ChooseDestination(QString::fromUtf8(c.destination));
        FForm->SaveDialog->setNextCancel();
        FForm->sbSourceToDest->click();
        const auto& record = FForm->SaveDialog->LastRecord();
        ASSERT_TRUE(record.has_value()) << c.destination;
        EXPECT_EQ(record->lpstrDefExt, c.defaultExt) << c.destination;
        EXPECT_EQ(record->nFilterIndex, static_cast<std::uint32_t>(c.filterIndex)) << c.destination;
        EXPECT_EQ(record->lpstrInitialDir, TestTextsDir());
        // Cancelled: nothing converted, nothing else changed.
        EXPECT_EQ(Caption(), QStringLiteral("Loaded in.txt"));
    }
    EXPECT_EQ(FDir.Names(), std::vector<std::string>{"in.txt"});
}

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
    EXPECT_EQ(Caption(), QStringLiteral("Processed win.sjs into win.euc (EUC (Windows)-encoded)"));
}

TEST_F(TrelvanFormTest, ConvertsAFileOntoItself) {
    const std::u16string name = FDir.File("self.sjs", ShiftJisText);
    Open(name);
    ChooseDestination(QStringLiteral("UTF-8"));
    Convert(name);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(u'\n').toStdString();
    EXPECT_EQ(ReadBytes(FDir / "self.sjs"), Utf8Text);
    EXPECT_EQ(Caption(), QStringLiteral("Processed self.sjs into self.sjs (UTF-8-encoded)"));
}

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

TEST_F(TrelvanFormTest, FailedWriteKeepsTheCaption) {
    Open(FDir.File("in.sjs", ShiftJisText));
    Convert(Wide(FDir / "no such folder" / "out.txt"));
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_TRUE(FErrors[0].startsWith(QStringLiteral("TFileStreamW: Cannot create file \"")))
        << FErrors[0].toStdString();
    EXPECT_EQ(Caption(), QStringLiteral("Loaded in.sjs"));
}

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

struct TThrowingWidget : QWidget {
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User)
            throw std::runtime_error("TFileStreamW: Cannot open file \"/x\". No such file");
        return QWidget::event(event);
    }
};

} // namespace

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
