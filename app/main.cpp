// trelvan: the desktop window. It takes no arguments and keeps no settings.

#include "TrelvanApplication.h"
#include "TrelvanForm.h"
#include "Utils.h"

int main(int argc, char** argv) {
    SetProgramArguments(argc, argv);
    TTrelvanApplication application(argc, argv);
    TTrelvanForm form;
    form.show();
    return application.exec();
}
