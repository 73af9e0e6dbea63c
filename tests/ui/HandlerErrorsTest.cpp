// Every handler of the window that touches a file fails once on a hostile file; each error
// is shown, and afterwards the window still converts.

#include "PNGSpeedButton.h"
#include "TempDir.h"
#include "TrelvanApplication.h"
#include "TrelvanForm.h"
#include "UnicodeDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QMimeData>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// "テスト" in Shift JIS and in EUC.
const Bytes ShiftJisText{0x83, 0x65, 0x83, 0x58, 0x83, 0x67};
const Bytes EucText{0xA5, 0xC6, 0xA5, 0xB9, 0xA5, 0xC8};
const Bytes OldContent{'o', 'l', 'd', '\n'};

// The fixture's hooks record instead of showing. Each error passed to SetErrorBox goes to Errors,
// and each message box text goes to Boxes, answered Ok. TearDown destroys the window before
// clearing the error hook.
class HandlerErrors : public ::testing::Test {
protected:
    void SetUp() override {
        SetErrorBox([this](const QString& message) { Errors.push_back(message.toStdString()); });
        Form = std::make_unique<TTrelvanForm>();
        Form->setMessageBox([this](QWidget*, QMessageBox::Icon, const QString&, const QString& text,
                                   QMessageBox::StandardButtons) {
            Boxes << text;
            return QMessageBox::Ok;
        });
        Form->show();
    }
    void TearDown() override {
        Form.reset();
        SetErrorBox({});
    }

    std::string Path(const std::string& name) const { return (Dir / name).string(); }
    // Sends a drag enter and then a drop carrying one local file URL, as a file manager would.
    void Drop(const std::u16string& name) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdU16String(name))});
        QDragEnterEvent enter({10, 10}, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Form.get(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Form.get(), &drop);
    }
    // Open, Detect and Convert queue the name the next dialog will return, then click the button
    // so the window's own handler runs.
    void Open(const std::u16string& name) {
        Form->OpenDialog->setNextFileName(name);
        Form->sbOpen->click();
    }
    void Detect(const std::u16string& name) {
        Form->OpenDialog->setNextFileName(name);
        Form->sbDetect->click();
    }
    void Convert(const std::u16string& target) {
        Form->SaveDialog->setNextFileName(target);
        Form->sbSourceToDest->click();
    }
    // Emitting activated runs the handler that listens to user choices; setCurrentIndex alone
    // emits no activated signal.
    void ChooseDestination(const QString& name) {
        const int index = Form->cbDestEnc->findText(name);
        ASSERT_GE(index, 0);
        Form->cbDestEnc->setCurrentIndex(index);
        emit Form->cbDestEnc->activated(index);
    }
    // The last error shown, which must be the only new one since the previous call.
    std::string NewError() {
        // Seen counts the errors already checked, so each call requires exactly one new error
        // since the previous call.
        EXPECT_EQ(Errors.size(), Seen + 1) << "one error per failed action";
        Seen = Errors.size();
        return Errors.empty() ? std::string() : Errors.back();
    }

    TTempDir Dir;
    std::unique_ptr<TTrelvanForm> Form;
    std::vector<std::string> Errors;
    std::size_t Seen = 0;
    QStringList Boxes;
};

TEST_F(HandlerErrors, EachHandlerShowsItsErrorAndTheWindowStillConverts) {
    // A FIFO and a directory both exist but are not regular files, so opening or creating them
    // must fail, each with its own reason.
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0666), 0);
    fs::create_directory(Dir / "dir");
    // Builds the expected message for a failed open, with the full path in quotes.
    const auto open = [this](const std::string& name, const std::string& reason) {
        return "TFileStreamW: Cannot open file \"" + Path(name) + "\". " + reason;
    };

    // A file is loaded and a destination chosen, so that converting is possible.
    Open(Dir.File("in.sjs", ShiftJisText));
    ChooseDestination(QStringLiteral("EUC"));
    ASSERT_TRUE(Form->sbSourceToDest->isEnabled());

    // The dropped FIFO fails during detection but is still taken as the loaded name. Converting
    // afterwards therefore fails on reading that same FIFO.
    Drop(Wide(Dir / "fifo"));
    EXPECT_EQ(NewError(), open("fifo", "Not a regular file"));
    // The dropped name is the loaded one now: converting it fails on reading.
    Convert(Wide(Dir / "never.euc"));
    EXPECT_EQ(NewError(), open("fifo", "Not a regular file"));
    Open(Wide(Dir / "missing.sjs"));
    EXPECT_EQ(NewError(), open("missing.sjs", "No such file or directory"));
    Detect(Wide(Dir / "dir"));
    EXPECT_EQ(NewError(), open("dir", "Is a directory"));
    EXPECT_TRUE(Boxes.isEmpty()) << "no answer for a file that could not be read";

    Open(Dir.File("in.sjs", ShiftJisText));
    ChooseDestination(QStringLiteral("EUC"));
    // Converting onto the FIFO fails while creating the destination, not while reading the source.
    Convert(Wide(Dir / "fifo"));
    EXPECT_EQ(NewError(),
              "TFileStreamW: Cannot create file \"" + Path("fifo") + "\". Not a regular file");

    // A write that fails midway: the destination keeps what it had.
    const auto kept = Dir.File("kept.euc", OldContent);
    {
        // 2000 copies of the six-byte text make 12000 bytes, and the EUC output has the same
        // length. That is well past the 4096-byte file size limit set below, so the write fails
        // partway.
        Bytes large;
        for (int i = 0; i < 2000; ++i)
            large.insert(large.end(), ShiftJisText.begin(), ShiftJisText.end());
        Open(Dir.File("large.sjs", large));
        ChooseDestination(QStringLiteral("EUC"));
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, which would end the process. With the signal
        // ignored, the write fails with EFBIG instead, shown as "File too large".
        const auto savedSignal = signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, saved.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        Convert(kept);
        // The limit and the signal handler are restored right after the conversion, so later
        // writes in this test are not limited.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, savedSignal);
        EXPECT_EQ(NewError(),
                  "TFileStreamW: Write error on file \"" + Path("kept.euc") + "\". File too large");
        // The destination still holds its four old bytes.
        EXPECT_EQ(ReadBytes(Dir / "kept.euc"), OldContent);
    }

    // And then everything works as before.
    Open(Dir.File("in.sjs", ShiftJisText));
    EXPECT_EQ(Form->cbSourceEnc->currentText(), QStringLiteral("Shift JIS"));
    ChooseDestination(QStringLiteral("EUC"));
    Convert(Wide(Dir / "out.euc"));
    // No error was added since the last check.
    EXPECT_EQ(Errors.size(), Seen) << Errors.back();
    EXPECT_EQ(ReadBytes(Dir / "out.euc"), EucText);
    EXPECT_EQ(Form->gbReconv->title(),
              QStringLiteral("Processed in.sjs into out.euc (EUC-encoded)"));
    Detect(Wide(Dir / "in.sjs"));
    EXPECT_EQ(Boxes.join(u'|').toStdString(), "File in.sjs seems to be Shift JIS-encoded.");

    // The listing shows no file left behind by the failed or finished conversions.
    auto names = Dir.Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dir", "fifo", "in.sjs", "kept.euc", "large.sjs",
                                               "out.euc"}));
}

} // namespace
