#pragma once
// The application object: an error that escapes an event handler is shown in the standard
// error box and the event loop goes on.

#include <QApplication>
#include <exception>
#include <functional>
#include <utility>

class TTrelvanApplication : public QApplication {
public:
    TTrelvanApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows the message of error in a critical box owned by the active window.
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
