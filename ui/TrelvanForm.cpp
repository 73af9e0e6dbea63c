/*
 * Builds and runs the conversion window. CreateControls places each control at fixed coordinates
 * and routes its signals through RunHandler. FormShow fills the texts and encoding lists on each
 * non-spontaneous show. A file loaded from the open dialog or from a drop goes through
 * SetNoFileLoaded, which guesses the source encoding, picks Unicode as the destination and
 * refreshes the convert button and the preview. The shared state is the current file name and
 * FNoFileLoaded; the button and the preview read both combo boxes, so changing a list reruns
 * UpdateConvertButton and UpdatePreview. Message boxes go through MessageBox, and a test function
 * can replace it.
 */
#include "TrelvanForm.h"

#include "EncodingGuess.h"
#include "FileConversion.h"
#include "FormTexts.h"
#include "PNGSpeedButton.h"
#include "Preview.h"
#include "StreamConversion.h"
#include "TrelvanApplication.h"
#include "UnicodeComponents.h"
#include "UnicodeDialogs.h"
#include "Utils.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace {

const QString UriListFormat = QStringLiteral("text/uri-list");

QString Wide(const std::u16string& text) {
    return QString::fromStdU16String(text);
}
QString Narrow(const std::string& text) {
    return QString::fromStdString(text);
}

// Fills an 8-bit text in one pass; the arguments may hold '%' themselves.
QString FormatNarrow(const std::string& format, std::span<const std::u16string_view> args) {
    // The narrow format is widened through QString before FormatText fills it.
    return Wide(FormatText(Narrow(format).toStdU16String(), args));
}

// Group boxes read '&' as a shortcut mark.
QString EscapeAmpersands(QString text) {
    return text.replace(u'&', QStringLiteral("&&"));
}

// Tooltips guess the format; a text that looks like markup is handed over escaped.
QString PlainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text))
        return text;
    // white-space:pre keeps the plain text's spaces and line breaks once it is wrapped as HTML.
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

// The first local file of a drop; empty when it holds none.
std::u16string FirstLocalFile(const std::string& uriList) {
    // Empty entries are skipped; the result is empty only when every entry is empty or the list
    // has none.
    for (const std::u16string& name : GetDroppedFileNames(uriList))
        if (!name.empty())
            return name;
    return {};
}

// Dropped data is only ever copied: a source that honours "move" would delete the file.
bool AcceptAsCopy(QDropEvent* event) {
    const QByteArray list = event->mimeData()->data(UriListFormat);
    // The same test runs on enter, on move and on drop, so a drop without a copy action or without
    // a local file is refused at every stage.
    if (!(event->possibleActions() & Qt::CopyAction) ||
        FirstLocalFile(list.toStdString()).empty()) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

QImage Picture(const char* name) {
    return QImage(QStringLiteral(":/pictures/") + name);
}

// Created with a parent, so Qt deletes the control together with the form.
template <class TControl> TControl* Make(QWidget* parent, const char* name, QRect bounds) {
    auto* control = new TControl(parent);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(bounds);
    return control;
}

} // namespace

QImage TransparentGlyph(const QImage& picture) {
    QImage glyph = picture.convertToFormat(QImage::Format_ARGB32);
    if (glyph.isNull())
        return glyph;
    // The bottom-left pixel gives the key colour. Each pixel with the same RGB, whatever its
    // alpha, is set to 0, fully transparent. A picture with a magenta bottom-left pixel loses all
    // its magenta pixels.
    const QRgb key = glyph.pixel(0, glyph.height() - 1) & RGB_MASK;
    for (int y = 0; y < glyph.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(glyph.scanLine(y));
        for (int x = 0; x < glyph.width(); ++x)
            if ((line[x] & RGB_MASK) == key)
                line[x] = 0;
    }
    return glyph;
}

TTrelvanForm::TTrelvanForm(QWidget* parent) : QWidget(parent) {
    CreateControls();
    FormCreate();
    // Only the first form becomes the main window. The destructor clears the pointer only when it
    // still names this form.
    if (MainWindow() == nullptr)
        SetMainWindow(this);
}

TTrelvanForm::~TTrelvanForm() {
    if (MainWindow() == this)
        SetMainWindow(nullptr);
}

void TTrelvanForm::CreateControls() {
    setObjectName(QStringLiteral("TrelvanForm"));
    QFont formFont = QApplication::font();
    // A fixed pixel size keeps the text matched to the fixed control coordinates below.
    formFont.setPixelSize(13);
    setFont(formFont);
    // Single fixed border, sized to the group box that fills it.
    setFixedSize(DesignClientWidth, DesignClientHeight);

    gbReconv = Make<QGroupBox>(this, "gbReconv", {0, 0, 355, 281});

    Image1 = Make<QLabel>(gbReconv, "Image1", {80, 24, 161, 169});
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(QPixmap::fromImage(Picture("convert-badge.png")));

    sbSourceToDest = Make<TPNGSpeedButton>(gbReconv, "sbSourceToDest", {48, 216, 257, 33});
    QFont bold = formFont;
    bold.setBold(true);
    sbSourceToDest->setFont(bold);
    sbSourceToDest->SetSpacing(2);
    // The glyph area follows the picture, bounded by 254x30 for this 257x33 button.
    sbSourceToDest->SetPNG(Picture("convert-arrow.png"));
    // Reachable by Tab, so that a keyboard alone can convert.
    sbSourceToDest->setFocusPolicy(Qt::StrongFocus);
    connect(sbSourceToDest, &QAbstractButton::clicked, this,
            [this] { RunHandler([this] { sbSourceToDestClick(); }); });

    const QColor maroon(128, 0, 0);
    lbDestEnc = new TLabelW(gbReconv);
    lbDestEnc->setObjectName(QStringLiteral("lbDestEnc"));
    lbDestEnc->SetAutoSize(false);
    lbDestEnc->setGeometry(176, 104, 142, 16);
    lbDestEnc->SetAlignment(taRightJustify);
    lbDestEnc->SetFontColor(maroon);
    lbDestEnc->SetTransparent(true);

    lbSourceEnc = Make<TLabelW>(gbReconv, "lbSourceEnc", {24, 104, 77, 16});
    lbSourceEnc->SetFontColor(maroon);
    lbSourceEnc->SetTransparent(true);

    lbDragHint = Make<QLabel>(gbReconv, "lbDragHint", {16, 255, 321, 16});
    lbDragHint->setTextFormat(Qt::PlainText);
    lbDragHint->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette grey = lbDragHint->palette();
    grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
    lbDragHint->setPalette(grey);

    cbSourceEnc = Make<QComboBox>(gbReconv, "cbSourceEnc", {16, 24, 129, 24});
    cbDestEnc = Make<QComboBox>(gbReconv, "cbDestEnc", {192, 176, 145, 24});
    // Both lists share one handler, since the button text and the preview read both selections.
    for (QComboBox* list : {cbSourceEnc, cbDestEnc}) {
        // The drop-down shows the longest name whole, whatever the closed list's width.
        list->view()->setMinimumWidth(
            list->fontMetrics().horizontalAdvance(Wide(EncodingName(ecUnicodeReversed))) + 32);
        // activated fires only on a user's choice, not on setCurrentIndex, so code that sets the
        // index calls UpdateConvertButton and UpdatePreview itself.
        connect(list, &QComboBox::activated, this,
                [this] { RunHandler([this] { cbSourceEncChange(); }); });
    }

    pnCommands = Make<QFrame>(gbReconv, "pnCommands", {272, 16, 73, 41});
    pnCommands->setFrameShape(QFrame::Panel);
    pnCommands->setFrameShadow(QFrame::Sunken);
    // A double-click on the panel is taken in eventFilter and starts the self-test.
    pnCommands->installEventFilter(this);

    sbOpen = Make<QToolButton>(pnCommands, "sbOpen", {8, 8, 25, 25});
    sbOpen->setIcon(QPixmap::fromImage(TransparentGlyph(Picture("open-folder.png"))));
    sbOpen->setIconSize({16, 16});
    connect(sbOpen, &QToolButton::clicked, this, [this] { RunHandler([this] { sbOpenClick(); }); });

    sbDetect = Make<QToolButton>(pnCommands, "sbDetect", {40, 8, 25, 25});
    sbDetect->setIcon(QPixmap::fromImage(TransparentGlyph(Picture("detect-question.png"))));
    sbDetect->setIconSize({16, 16});
    connect(sbDetect, &QToolButton::clicked, this,
            [this] { RunHandler([this] { sbDetectClick(); }); });

    sbPreview = Make<QToolButton>(gbReconv, "sbPreview", {335, 257, 14, 14});
    sbPreview->setCheckable(true);
    sbPreview->setAutoRaise(true);
    sbPreview->setArrowType(Qt::DownArrow);
    connect(sbPreview, &QToolButton::clicked, this,
            [this] { RunHandler([this] { sbPreviewClick(); }); });

    // The memo sits just below the design area, outside the fixed size until sbPreviewClick
    // enlarges the window.
    mePreview = Make<QPlainTextEdit>(this, "mePreview",
                                     {0, DesignClientHeight, DesignClientWidth, PreviewHeight});
    mePreview->setReadOnly(true);
    mePreview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    mePreview->setLineWrapMode(QPlainTextEdit::NoWrap);
    mePreview->hide();

    auto* previewKey = new QShortcut(QKeySequence(Qt::Key_F3), this);
    // click toggles the checkable button and emits clicked, so F3 takes the same path as the
    // mouse.
    connect(previewKey, &QShortcut::activated, sbPreview, &QToolButton::click);
    auto* convertKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(convertKey, &QShortcut::activated, sbSourceToDest, &QAbstractButton::click);

    // Its geometry is set in FormShow from the group box's contents rectangle.
    ProgressBar = new QProgressBar(gbReconv);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setOrientation(Qt::Vertical);
    ProgressBar->setTextVisible(false);
    ProgressBar->setValue(0);

    setTabOrder(cbSourceEnc, cbDestEnc);
    setTabOrder(cbDestEnc, sbSourceToDest);
    setTabOrder(sbSourceToDest, sbOpen);
    setTabOrder(sbOpen, sbDetect);
    setTabOrder(sbDetect, sbPreview);
    setTabOrder(sbPreview, mePreview);

    OpenDialog = new TOpenDialogW(this);
    OpenDialog->setObjectName(QStringLiteral("OpenDialog"));
    // FillEncodingLists later sets this to the "All files" pair.
    OpenDialog->FilterIndex = 0;
    OpenDialog->Options =
        MakeOptions(ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofEnableSizing);

    SaveDialog = new TSaveDialogW(this);
    SaveDialog->setObjectName(QStringLiteral("SaveDialog"));
    SaveDialog->FilterIndex = 0;
    SaveDialog->Options = MakeOptions(ofOverwritePrompt, ofHideReadOnly, ofExtensionDifferent,
                                      ofPathMustExist, ofNoReadOnlyReturn, ofEnableSizing);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] { RunHandler([this] { Timer1Timer(); }); });
    // Its only handler stops it, so it fires once, after 100 ms.
    Timer1->start();
}

void TTrelvanForm::FormCreate() {
    OpenDialog->InitialDir = TestTextsDir();
    SaveDialog->InitialDir = OpenDialog->InitialDir;
    // FormCreate runs before the constructor registers the main window, so only the first form is
    // centred on its first show.
    FCentreOnScreen = MainWindow() == nullptr;
    setAcceptDrops(true);
    // The minimum equals the fixed size set in CreateControls.
    setMinimumSize(size());
}

void TTrelvanForm::FormShow() {
    setWindowTitle(Narrow(FormTexts.FormCaption));
    for (auto [button, hint] :
         {std::pair{sbOpen, &FormTexts.OpenHint}, std::pair{sbDetect, &FormTexts.DetectHint},
          std::pair{sbPreview, &FormTexts.PreviewHint}}) {
        button->setToolTip(Narrow(*hint));
        button->setAccessibleName(Narrow(*hint));
    }
    lbDragHint->setText(Wide(FormTexts.DragHint));
    lbSourceEnc->SetCaption(FormTexts.SourceLabel);
    lbDestEnc->SetCaption(FormTexts.DestLabel);
    // The layout's width fits the designer's font; a wider one must not cut the caption's
    // start, so the label then grows to the left and still ends where the layout has it.
    QRect needed = lbDestEnc->rect();
    lbDestEnc->DrawCaptionText(nullptr, needed, DT_EXPANDTABS | DT_CALCRECT);
    if (needed.width() > lbDestEnc->width()) {
        const QRect bounds = lbDestEnc->geometry();
        // The right edge stays put. A label at x 176 that is 142 wide has a right edge of 317; a
        // needed width of 160 moves it to x 158, width 160.
        lbDestEnc->setGeometry(bounds.right() + 1 - needed.width(), bounds.y(), needed.width(),
                               bounds.height());
    }
    pnCommands->move(gbReconv->width() - 2 * BorderWidth - pnCommands->width() + 5,
                     pnCommands->y());
    // The same margin on both sides: the label's x is repeated on the right.
    lbDragHint->resize(width() - 2 * lbDragHint->x(), lbDragHint->height());
    FillEncodingLists();
    // Each non-spontaneous show starts over with no file loaded; showEvent skips restores for this
    // reason.
    SetNoFileLoaded(true);
    // Along the left edge of the group box's client area.
    const QRect area = gbReconv->contentsRect();
    ProgressBar->setGeometry(area.left(), area.top(), 8, area.height());
}

void TTrelvanForm::sbOpenClick() {
    if (!OpenDialog->Execute())
        return;
    FCurrentFileName = OpenDialog->FileName;
    SetNoFileLoaded(false);
}

void TTrelvanForm::Timer1Timer() {
    Timer1->stop();
}

void TTrelvanForm::pnCommandsDblClick() {
    // A double-click handled while a run processes its events must not start a second one.
    if (FSelfTestRunning)
        return;
    FSelfTestRunning = true;
    FStopSelfTest = false;
    // The destructor clears the flag even when RunSelfTest throws, and eventFilter's RunHandler
    // then shows the error.
    struct TRunning {
        bool& Flag;
        ~TRunning() { Flag = false; }
    } running{FSelfTestRunning};
    RunSelfTest(false, TestTextsDir(), *this);
}

void TTrelvanForm::sbDetectClick() {
    if (OpenDialog->Execute())
        ShowDetectedEncoding(OpenDialog->FileName);
}

void TTrelvanForm::cbSourceEncChange() {
    UpdateConvertButton();
    UpdatePreview();
}

void TTrelvanForm::sbSourceToDestClick() {
    const TEncodingCode dest = cbDestEnc->currentData().toInt();
    std::u16string extension;
    // A code missing from the list leaves the default extension, the filter index and the empty
    // extension as they were. Filter pairs count from 1, so list entry i is pair i+1.
    if (const int i = EncodingListIndex(dest); i >= 0) {
        extension = u"." + EncodingExtensions[static_cast<std::size_t>(i)];
        SaveDialog->DefaultExt = extension;
        SaveDialog->FilterIndex = i + 1;
    }
    // Beside the loaded file, under its name: the program's own folder may not be writable.
    const std::u16string name = FileNamePart(FCurrentFileName);
    const std::size_t dot = name.rfind(u'.');
    SaveDialog->InitialDir = FileDirectoryPart(FCurrentFileName);
    // "notes.txt" becomes "notes" plus the extension. A name with no dot, or one whose only dot is
    // its first character such as ".profile", keeps its whole name.
    SaveDialog->FileName =
        (dot == 0 || dot == std::u16string::npos ? name : name.substr(0, dot)) + extension;
    if (!SaveDialog->Execute())
        return;
    const TEncodingCode source = cbSourceEnc->currentData().toInt();
    // Handed to ConvertFile with its result. It answers true at once when nothing was lost, and
    // otherwise asks.
    const auto askOnLoss = [this, dest](const TStreamConversionResult& result) {
        return result.Loss.Count == 0 ||
               MessageBox(QMessageBox::Warning, FormTexts.MessageCaption,
                          LossQuestionText(dest, result.Loss),
                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    if (!ConvertFile(FCurrentFileName, source, SaveDialog->FileName, dest, askOnLoss).Replaced)
        return;
    // The two file names may be shortened to fit the title; the encoding name is never shortened.
    SetCaption(
        FormTexts.ProcessedFile,
        {{name, true}, {FileNamePart(SaveDialog->FileName), true}, {EncodingName(dest), false}});
}

void TTrelvanForm::sbPreviewClick() {
    const bool shown = sbPreview->isChecked();
    sbPreview->setArrowType(shown ? Qt::UpArrow : Qt::DownArrow);
    mePreview->setVisible(shown);
    // The height grows by exactly the memo's height, and the memo sits in that band.
    setFixedSize(DesignClientWidth, DesignClientHeight + (shown ? PreviewHeight : 0));
    UpdatePreview();
}

void TTrelvanForm::WMDropFiles(const std::string& uriList) {
    // Web links and files of other hosts are not ours to read.
    const std::u16string name = FirstLocalFile(uriList);
    if (name.empty())
        return;
    FCurrentFileName = name;
    SetNoFileLoaded(false);
}

void TTrelvanForm::SetNoFileLoaded(bool flag) {
    FNoFileLoaded = flag;
    // The lists stay disabled while no file is loaded.
    cbSourceEnc->setEnabled(!flag);
    cbDestEnc->setEnabled(!flag);
    mePreview->clear();
    if (flag) {
        SetCaption(FormTexts.SelectFile, {});
        return;
    }
    SetCaption(FormTexts.LoadedFile, {{FileNamePart(FCurrentFileName), true}});
    const TEncodingCode code = GuessFileEncoding(FCurrentFileName).Code;
    // findData gives -1 for a guess missing from the list, which falls back to the first item.
    cbSourceEnc->setCurrentIndex(std::max(0, cbSourceEnc->findData(code)));
    // Both lists hold the same items in the same order.
    cbDestEnc->setCurrentIndex(cbSourceEnc->findData(ecUnicode));
    UpdateConvertButton();
    UpdatePreview();
}

void TTrelvanForm::FillEncodingLists() {
    struct TItem {
        QString Name;
        TEncodingCode Code;
    };
    std::vector<TItem> list;
    for (const TEncodingCode code : EncodingList)
        list.push_back({Wide(EncodingName(code)), code});

    std::u16string filter;
    // Each pass puts pair i in front of the filter built so far, so the pairs come out in list
    // order, followed by "All files".
    for (std::size_t i = list.size(); i-- > 0;)
        filter = FormatText(u"%s (*.%s)|*.%1:s|%s",
                            {list[i].Name.toStdU16String(), EncodingExtensions[i], filter});
    filter += FormTexts.AllFilesFilter + u"|*.*";
    OpenDialog->Filter = filter;
    SaveDialog->Filter = OpenDialog->Filter;
    // "All files": the first pair would hide every file of another encoding.
    OpenDialog->FilterIndex = static_cast<int>(list.size()) + 1;

    for (QComboBox* combo : {cbSourceEnc, cbDestEnc}) {
        combo->clear();
        for (const TItem& item : list) {
            // A case-insensitive insertion sort. Equal names go after those already in place, so
            // both boxes end up with the same order from the same input.
            int position = 0;
            while (position < combo->count() &&
                   combo->itemText(position).compare(item.Name, Qt::CaseInsensitive) <= 0)
                ++position;
            combo->insertItem(position, item.Name, item.Code);
        }
        // Index 0 is the alphabetically first name.
        combo->setCurrentIndex(0);
    }
    UpdateConvertButton();
}

void TTrelvanForm::UpdateConvertButton() {
    // Comparing indices is enough because both lists hold the same items in the same order.
    sbSourceToDest->setEnabled(!FNoFileLoaded &&
                               cbSourceEnc->currentIndex() != cbDestEnc->currentIndex());
    sbSourceToDest->setText(
        Wide(FormatText(FormTexts.ButtonFormat, {cbSourceEnc->currentText().toStdU16String(),
                                                 cbDestEnc->currentText().toStdU16String()})));
}

void TTrelvanForm::ShowDetectedEncoding(const std::u16string& fileName) {
    const TEncodingCode code = GuessFileEncoding(fileName).Code;
    std::u16string message =
        FormatText(FormTexts.DetectedText, {FileNamePart(fileName), EncodingName(code)});
    if (code == ecAscii)
        message += u'\n' + FormTexts.AsciiNote;
    MessageBox(QMessageBox::Information, FormTexts.MessageCaption, message, QMessageBox::Ok);
}

void TTrelvanForm::SetCaption(const std::string& format,
                              std::initializer_list<TCaptionPart> parts) {
    std::vector<std::u16string> texts;
    for (const TCaptionPart& part : parts)
        texts.push_back(part.Text);
    const auto fill = [&format](const std::vector<std::u16string>& args) {
        std::vector<std::u16string_view> views(args.begin(), args.end());
        return FormatNarrow(format, views);
    };
    QStyleOptionGroupBox option;
    option.initFrom(gbReconv);
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    option.textAlignment = gbReconv->alignment();
    // The caption fits when the style's label rectangle lies wholly inside the group box.
    const auto fits = [&](const QString& caption) {
        option.text = caption;
        return gbReconv->rect().contains(gbReconv->style()->subControlRect(
            QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, gbReconv));
    };
    const QString whole = fill(texts);
    QString shown = whole;
    if (!fits(whole)) {
        // The widest share that each long name may keep, found by halving.
        const QFontMetrics metrics = gbReconv->fontMetrics();
        const auto elided = [&](int share) {
            std::vector<std::u16string> args = texts;
            for (std::size_t i = 0; i < args.size(); ++i)
                if ((parts.begin() + i)->Elidable)
                    args[i] =
                        metrics.elidedText(Wide(args[i]), Qt::ElideMiddle, share).toStdU16String();
            return fill(args);
        };
        // A binary search over the share width from 0 to the whole caption's width. The middle
        // rounds up, so setting low = middle always makes progress. For example, with low 0 and
        // high 300: 150 fits, so low becomes 150; 225 does not, so high becomes 224; and so on. If
        // no share fits, share 0 is used.
        int low = 0;
        int high = metrics.horizontalAdvance(whole);
        while (low < high) {
            const int middle = (low + high + 1) / 2;
            if (fits(elided(middle)))
                low = middle;
            else
                high = middle - 1;
        }
        shown = elided(low);
    }
    gbReconv->setTitle(EscapeAmpersands(shown));
    // The full caption shows as a tooltip only when the title was shortened.
    gbReconv->setToolTip(shown == whole ? QString() : PlainToolTip(whole));
}

void TTrelvanForm::UpdatePreview() {
    mePreview->clear();
    // A hidden memo or no loaded file leaves the memo empty.
    if (!sbPreview->isChecked() || FNoFileLoaded)
        return;
    TPreviewText preview;
    try {
        preview = ReadPreview(FCurrentFileName, cbSourceEnc->currentData().toInt(),
                              cbDestEnc->currentData().toInt());
    } catch (const std::exception& error) {
        // Shown in place of the lines; the window's actions report their own errors.
        mePreview->setPlainText(QString::fromLocal8Bit(error.what()));
        return;
    }
    QTextCharFormat lost;
    lost.setBackground(QColor(255, 176, 176));
    QTextCursor cursor(mePreview->document());
    std::size_t start = 0;
    // Lost is ascending, so each plain stretch runs from just after the previous lost unit to the
    // next one. The lost units are drawn on a pink background, the rest with the default format.
    for (const std::size_t at : preview.Lost) {
        cursor.insertText(Wide(preview.Text.substr(start, at - start)), {});
        // A character read as nothing still needs a place to be seen.
        const char16_t unit = preview.Text[at];
        cursor.insertText(QString(QChar(unit == 0 ? u'\u2400' : unit)), lost);
        start = at + 1;
    }
    cursor.insertText(Wide(preview.Text.substr(start)), {});
    // The view opens at the first line instead of after the last insert.
    mePreview->moveCursor(QTextCursor::Start);
}

std::u16string TTrelvanForm::TestTextsDir() const {
    // FTestTextsDir, when set, takes precedence over the global folder.
    return FTestTextsDir.empty() ? ::TestTextsDir() : FTestTextsDir;
}

QMessageBox::StandardButton TTrelvanForm::MessageBox(QMessageBox::Icon icon,
                                                     const std::u16string& caption,
                                                     const std::u16string& text,
                                                     QMessageBox::StandardButtons buttons) {
    // A set function answers in place of a modal box.
    if (FMessageBox)
        return FMessageBox(this, icon, Wide(caption), Wide(text), buttons);
    return static_cast<QMessageBox::StandardButton>(
        MakeMessageBox(this, icon, Wide(caption), Wide(text), buttons)->exec());
}

bool TTrelvanForm::AskYesNo(const std::u16string& caption, const std::u16string& text) {
    // The question uses the critical icon.
    return MessageBox(QMessageBox::Critical, caption, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

void TTrelvanForm::Inform(const std::u16string& caption, const std::u16string& text) {
    MessageBox(QMessageBox::Information, caption, text, QMessageBox::Ok);
}

void TTrelvanForm::Warn(const std::u16string& caption, const std::u16string& text) {
    MessageBox(QMessageBox::Warning, caption, text, QMessageBox::Ok);
}

void TTrelvanForm::SetProgressMaximum(int maximum) {
    ProgressBar->setMaximum(maximum);
}

void TTrelvanForm::SetProgressPosition(int position) {
    ProgressBar->setValue(position);
}

void TTrelvanForm::ProcessPendingEvents() {
    // Lets the window repaint and closeEvent run while a long task such as the self-test is in
    // progress.
    QCoreApplication::processEvents();
}

void TTrelvanForm::showEvent(QShowEvent* event) {
    // A restore from minimised arrives as a spontaneous show and must keep the loaded file.
    if (!event->spontaneous()) {
        // Centred once only, on the first form's first show.
        if (FCentreOnScreen) {
            FCentreOnScreen = false;
            if (const QScreen* target = screen())
                move(target->geometry().center() - rect().center());
        }
        RunHandler([this] { FormShow(); });
    }
    QWidget::showEvent(event);
}

void TTrelvanForm::dragEnterEvent(QDragEnterEvent* event) {
    AcceptAsCopy(event);
}

void TTrelvanForm::dragMoveEvent(QDragMoveEvent* event) {
    AcceptAsCopy(event);
}

void TTrelvanForm::dropEvent(QDropEvent* event) {
    if (!AcceptAsCopy(event))
        return;
    // The list is copied before the handler runs, so the handler reads its own copy.
    const std::string uriList = event->mimeData()->data(UriListFormat).toStdString();
    RunHandler([&] { WMDropFiles(uriList); });
}

void TTrelvanForm::keyPressEvent(QKeyEvent* event) {
    // Enter presses the focused button, and anywhere else converts.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
        (focused != nullptr ? focused : sbSourceToDest)->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TTrelvanForm::closeEvent(QCloseEvent* event) {
    // A running self-test ends after its current test instead of going on unseen.
    FStopSelfTest = FSelfTestRunning;
    QWidget::closeEvent(event);
}

bool TTrelvanForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pnCommands && event->type() == QEvent::MouseButtonDblClick) {
        RunHandler([this] { pnCommandsDblClick(); });
        // The double-click is consumed, so the panel itself never sees it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
