// Shows the real window with a Shift JIS file loaded, with --preview also its preview, and
// saves a picture of the screen, so that the layout can be looked at on a display with no one
// in front of it (see scripts/screenshot.sh).

#include "TrelvanApplication.h"
#include "TrelvanForm.h"
#include "Utils.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <cstdio>
#include <cstring>

namespace {

// A few lines of Shift JIS: katakana, kanji, half-width katakana and two characters of NEC's
// row 13, which the plain Shift JIS table lacks.
const unsigned char SampleText[] = {
    0x83, 0x65, 0x83, 0x58, 0x83, 0x67, 0x20, 0x72, 0x65, 0x70, 0x6F, 0x72, 0x74, 0x20, 0x32, 0x30,
    0x32, 0x36, 0x0D, 0x0A, 0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, 0x82, 0xCC, 0x83, 0x65, 0x83, 0x4C,
    0x83, 0x58, 0x83, 0x67, 0x82, 0xF0, 0x95, 0xCF, 0x8A, 0xB7, 0x82, 0xB5, 0x82, 0xDC, 0x82, 0xB7,
    0x81, 0x42, 0x0D, 0x0A, 0xB6, 0xC0, 0xB6, 0xC5, 0x20, 0x68, 0x61, 0x6C, 0x66, 0x2D, 0x77, 0x69,
    0x64, 0x74, 0x68, 0x20, 0x6B, 0x61, 0x6E, 0x61, 0x0D, 0x0A, 0x87, 0x40, 0x87, 0x41, 0x20, 0x4E,
    0x45, 0x43, 0x20, 0x72, 0x6F, 0x77, 0x20, 0x31, 0x33, 0x0D, 0x0A};

} // namespace

int main(int argc, char** argv) {
    SetProgramArguments(argc, argv);
    TTrelvanApplication application(argc, argv);
    const bool preview = argc > 1 && std::strcmp(argv[1], "--preview") == 0;
    const int rest = preview ? 2 : 1;
    const QString output = argc > rest
                               ? QString::fromLocal8Bit(argv[rest])
                               : QDir::temp().filePath(QStringLiteral("trelvan-window.png"));

    QTemporaryDir folder;
    const QString sample = folder.filePath(QStringLiteral("report.sjs"));
    QFile file(sample);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(reinterpret_cast<const char*>(SampleText), sizeof SampleText);
    file.close();

    TTrelvanForm form;
    form.show();
    QTimer::singleShot(300, &form, [&] {
        const std::string uriList = QUrl::fromLocalFile(sample).toEncoded().toStdString() + "\r\n";
        RunHandler([&] { form.WMDropFiles(uriList); });
        if (preview) {
            // Plain EUC lacks NEC's circled digits: the preview marks them.
            const int euc = form.cbDestEnc->findText(QStringLiteral("EUC"));
            form.cbDestEnc->setCurrentIndex(euc);
            emit form.cbDestEnc->activated(euc);
            form.sbPreview->click();
        }
    });
    QTimer::singleShot(1200, &form, [&] {
        const QPixmap screen = form.screen()->grabWindow(0);
        const QRect around = form.frameGeometry().adjusted(-16, -16, 16, 16);
        const bool saved = screen.copy(around).save(output);
        std::fprintf(saved ? stdout : stderr, "%s %s (window at %d,%d, %dx%d)\n",
                     saved ? "saved" : "could not save", qPrintable(output), form.x(), form.y(),
                     form.frameGeometry().width(), form.frameGeometry().height());
        application.exit(saved ? 0 : 1);
    });
    return application.exec();
}
