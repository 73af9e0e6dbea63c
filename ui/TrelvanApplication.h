#pragma once
// The application object: an error that escapes an event handler is shown in the standard
// error box and the event loop goes on.

#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

// Also sets the icon and desktop file name that every window of the program shows.
class TTrelvanApplication : public QApplication {
public:
    TTrelvanApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// A box as the program shows every message: owned by owner, with its text shown exactly
// as it is (never read as rich text), so that file names holding '<' or '&' stay intact.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, QMessageBox::Icon icon,
                                            const QString& caption, const QString& text,
                                            QMessageBox::StandardButtons buttons);

// Shows the message of error in a critical box owned by the active window, else by the main
// window (a drop from another program leaves no window of ours active).
void ShowHandlerError(std::exception_ptr error) noexcept;

// Runs handler and keeps any error it raises out of Qt's own code: every handler that a
// signal or an event starts goes through here.
template <class THandler> void RunHandler(THandler&& handler) noexcept {
    try {
        std::forward<THandler>(handler)();
    } catch (...) {
        ShowHandlerError(std::current_exception());
    }
}

// Replaces the error box, so tests can see the message without a modal box; an empty
// function restores the box.
using TErrorBoxFunction = std::function<void(const QString& message)>;
void SetErrorBox(TErrorBoxFunction box);

// The window that the application regards as its main one; none until the first window's
// creation handler has returned.
QWidget* MainWindow();
void SetMainWindow(QWidget* window);
