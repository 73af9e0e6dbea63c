/*
 * Keeps exceptions from escaping Qt's event dispatch and turns them into a message. notify and
 * RunHandler both hand the caught exception to ShowHandlerError. ShowHandlerError gives the
 * error's text to the replaceable error function, or opens a modal critical box when none is set.
 * Two function-local statics hold that function and the main window; the QPointer becomes null by
 * itself once the window is destroyed.
 */
#include "TrelvanApplication.h"

#include "FormTexts.h"

#include <QIcon>
#include <QPointer>
#include <new>

namespace {

TErrorBoxFunction& ErrorBox() {
    static TErrorBoxFunction box;
    return box;
}

QPointer<QWidget>& MainWindowPointer() {
    static QPointer<QWidget> window;
    return window;
}

// Rethrowing is the only way to learn the type behind an exception_ptr. Other std::exception types
// give their what() text, read in the local 8-bit encoding.
QString ErrorMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Not enough memory.");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace

TTrelvanApplication::TTrelvanApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setWindowIcon(QIcon(QStringLiteral(":/pictures/convert-badge.png")));
    // Desktops match the windows to trelvan.desktop, and so to its icon, by this name.
    setDesktopFileName(QStringLiteral("trelvan"));
}

bool TTrelvanApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowHandlerError(std::current_exception());
        // The event counts as not handled, and the event loop goes on.
        return false;
    }
}

void ShowHandlerError(std::exception_ptr error) noexcept {
    try {
        const QString message = ErrorMessage(error);
        // A set function takes the message instead of the box.
        if (ErrorBox()) {
            ErrorBox()(message);
            return;
        }
        QWidget* owner = QApplication::activeWindow();
        MakeMessageBox(owner != nullptr ? owner : MainWindow(), QMessageBox::Critical,
                       QString::fromStdU16String(FormTexts.MessageCaption), message,
                       QMessageBox::Ok)
            ->exec();
    } catch (...) {
        // Nothing sensible is left to show when the box itself fails.
    }
}

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, QMessageBox::Icon icon,
                                            const QString& caption, const QString& text,
                                            QMessageBox::StandardButtons buttons) {
    auto box = std::make_unique<QMessageBox>(icon, caption, text, buttons, owner);
    box->setTextFormat(Qt::PlainText);
    return box;
}

void SetErrorBox(TErrorBoxFunction box) {
    ErrorBox() = std::move(box);
}

QWidget* MainWindow() {
    return MainWindowPointer().data();
}

void SetMainWindow(QWidget* window) {
    MainWindowPointer() = window;
}
