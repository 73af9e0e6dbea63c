#include "TrelvanApplication.h"

#include <QMessageBox>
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

TTrelvanApplication::TTrelvanApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TTrelvanApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowHandlerError(std::current_exception());
        return false;
    }
}

void ShowHandlerError(std::exception_ptr error) noexcept {
    try {
        const QString message = ErrorMessage(error);
        if (ErrorBox()) {
            ErrorBox()(message);
            return;
        }
        QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(),
                              message);
    } catch (...) {
        // Nothing sensible is left to show when the box itself fails.
    }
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
