#pragma once
// The main window: take a file in by drop or the open button, show its guessed encoding,
// convert it into a file chosen in the save dialog, or only report a file's encoding.

#include "SelfTest.h"

#include <QMessageBox>
#include <QWidget>
#include <functional>
#include <string>

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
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

    // Event handlers. Errors pass out of them; the events that start them show the errors.
    void FormCreate();
    void FormShow();
    void sbOpenClick();
    void Timer1Timer();
    void pnCommandsDblClick();
    void sbDetectClick();
    void cbSourceEncChange();
    void sbSourceToDestClick();
    // The names of the dropped files as a text/uri-list.
    void WMDropFiles(const std::string& uriList);

    const std::u16string& CurrentFileName() const { return FCurrentFileName; }
    bool NoFileLoaded() const { return FNoFileLoaded; }

    // Test seam for every message box of the window; the default shows a modal box.
    using TMessageBoxFunction = std::function<QMessageBox::StandardButton(
        QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text,
        QMessageBox::StandardButtons buttons)>;
    void setMessageBox(TMessageBoxFunction box) { FMessageBox = std::move(box); }

    // The self-test's view of the window.
    bool AskYesNo(const std::u16string& caption, const std::u16string& text) override;
    void Inform(const std::u16string& caption, const std::u16string& text) override;
    void Warn(const std::u16string& caption, const std::u16string& text) override;
    void SetProgressMaximum(int maximum) override;
    void SetProgressPosition(int position) override;
    void ProcessPendingEvents() override;

    // Layout constants of the window.
    static constexpr int BorderWidth = 8;
    static constexpr int DesignClientWidth = 355;
    static constexpr int DesignClientHeight = 281;

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void SetNoFileLoaded(bool flag);
    void FillEncodingLists();
    void UpdateConvertButton();
    void ShowDetectedEncoding(const std::u16string& fileName);
    std::u16string TestTextsDir() const;
    QMessageBox::StandardButton MessageBox(QMessageBox::Icon icon, const std::u16string& caption,
                                           const std::u16string& text,
                                           QMessageBox::StandardButtons buttons);

    std::u16string FCurrentFileName;
    bool FNoFileLoaded = false;
    bool FCentreOnScreen = false;
    TMessageBoxFunction FMessageBox;
};

// A glyph picture whose bottom-left pixel's colour is drawn transparent.
QImage TransparentGlyph(const QImage& picture);
