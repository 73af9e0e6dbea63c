#pragma once
// The main window: take a file in by drop or the open button, show its guessed encoding,
// convert it into a file chosen in the save dialog, or only report a file's encoding.

#include "SelfTest.h"

#include <QMessageBox>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <string>

class QComboBox;
class QDropEvent;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QTimer;
class QToolButton;
class TLabelW;
class TOpenDialogW;
class TPNGSpeedButton;
class TSaveDialogW;

class TTrelvanForm : public QWidget, public TSelfTestHost {
public:
    explicit TTrelvanForm(QWidget* parent = nullptr);
    ~TTrelvanForm() override;

    // The controls, owned by the window.
    QComboBox* cbSourceEnc;
    QGroupBox* gbReconv;
    QComboBox* cbDestEnc;
    QLabel* Image1;
    TPNGSpeedButton* sbSourceToDest;
    QFrame* pnCommands;
    QToolButton* sbOpen;
    QToolButton* sbDetect;
    TLabelW* lbSourceEnc;
    TLabelW* lbDestEnc;
    TOpenDialogW* OpenDialog;
    TSaveDialogW* SaveDialog;
    QTimer* Timer1;
    QProgressBar* ProgressBar;
    QLabel* lbDragHint;
    // The preview below the group box and the small button that shows and hides it.
    QToolButton* sbPreview;
    QPlainTextEdit* mePreview;

    // Event handlers. Errors pass out of them; the events that start them show the errors.
    void FormCreate();
    void FormShow();
    void sbOpenClick();
    void Timer1Timer();
    void pnCommandsDblClick();
    void sbDetectClick();
    void cbSourceEncChange();
    void sbSourceToDestClick();
    void sbPreviewClick();
    // The names of the dropped files as a text/uri-list: the first local file is loaded.
    void WMDropFiles(const std::string& uriList);

    const std::u16string& CurrentFileName() const { return FCurrentFileName; }
    bool NoFileLoaded() const { return FNoFileLoaded; }

    // Test seam for every message box of the window; the default shows a modal box.
    using TMessageBoxFunction = std::function<QMessageBox::StandardButton(
        QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text,
        QMessageBox::StandardButtons buttons)>;
    void setMessageBox(TMessageBoxFunction box) { FMessageBox = std::move(box); }
    // Test seam: where the self-test looks for its sets; TestTextsDir() unless set.
    void setTestTextsDir(std::u16string dir) { FTestTextsDir = std::move(dir); }
    bool SelfTestRunning() const { return FSelfTestRunning; }

    // The self-test's view of the window.
    bool AskYesNo(const std::u16string& caption, const std::u16string& text) override;
    void Inform(const std::u16string& caption, const std::u16string& text) override;
    void Warn(const std::u16string& caption, const std::u16string& text) override;
    void SetProgressMaximum(int maximum) override;
    void SetProgressPosition(int position) override;
    void ProcessPendingEvents() override;
    bool StopRequested() override { return FStopSelfTest; }

    // Layout constants of the window.
    static constexpr int BorderWidth = 8;
    static constexpr int DesignClientWidth = 355;
    static constexpr int DesignClientHeight = 281;
    static constexpr int PreviewHeight = 168;

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void SetNoFileLoaded(bool flag);
    void FillEncodingLists();
    void UpdateConvertButton();
    void ShowDetectedEncoding(const std::u16string& fileName);
    // Shows format filled with the parts as the group box's caption; when it does not fit,
    // the elidable parts lose their middles and the whole text becomes the tooltip.
    struct TCaptionPart {
        std::u16string Text;
        bool Elidable;
    };
    void SetCaption(const std::string& format, std::initializer_list<TCaptionPart> parts);
    void UpdatePreview();
    std::u16string TestTextsDir() const;
    QMessageBox::StandardButton MessageBox(QMessageBox::Icon icon, const std::u16string& caption,
                                           const std::u16string& text,
                                           QMessageBox::StandardButtons buttons);

    std::u16string FCurrentFileName;
    bool FNoFileLoaded = false;
    bool FCentreOnScreen = false;
    bool FSelfTestRunning = false;
    bool FStopSelfTest = false;
    std::u16string FTestTextsDir;
    TMessageBoxFunction FMessageBox;
};

// A glyph picture whose bottom-left pixel's colour is drawn transparent.
QImage TransparentGlyph(const QImage& picture);
