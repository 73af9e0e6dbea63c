// trelvan: the desktop window. It takes no arguments and keeps no settings.

#include "TrelvanApplication.h"
#include "TrelvanForm.h"
#include "Utils.h"

#include <csignal>

int main(int argc, char** argv) {
    SetProgramArguments(argc, argv);
    // A write past a file-size limit fails as an error the window shows.
    std::signal(SIGXFSZ, SIG_IGN);
    TTrelvanApplication application(argc, argv);
    TTrelvanForm form;
    form.show();
    return application.exec();
}
