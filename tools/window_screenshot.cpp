// Shows the real window with a Shift JIS file loaded and saves a picture of the screen, so
// that the layout can be looked at on a display with no one in front of it (see
// scripts/screenshot.sh).

#include "TrelvanApplication.h"
#include "TrelvanForm.h"
#include "Utils.h"

#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <cstdio>

int main(int argc, char** argv) {
    SetProgramArguments(argc, argv);
    TTrelvanApplication application(argc, argv);
    const QString output = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                    : QDir::temp().filePath(QStringLiteral("trelvan-window.png"));

    QTemporaryDir folder;
    const QString sample = folder.filePath(QStringLiteral("report.sjs"));
    QFile file(sample);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write("\x83\x65\x83\x58\x83\x67\r\n"); // "テスト" in Shift JIS
    file.close();

    TTrelvanForm form;
    form.show();
    QTimer::singleShot(300, &form, [&] {
        const std::string uriList = QUrl::fromLocalFile(sample).toEncoded().toStdString() + "\r\n";
        RunHandler([&] { form.WMDropFiles(uriList); });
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
