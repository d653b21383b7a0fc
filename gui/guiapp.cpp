#include "gui/guiapp.h"

#include <cstdio>

#include "gui/guidlg.h"

CGuiApp::CGuiApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Korvane"));
}

int CGuiApp::InitInstance() {
    const QStringList args = arguments();
    if (args.size() > 2) {
        std::fputs("usage: gui [MAP]\n", stderr);
        return 2;
    }
    CGuiDlg dlg(&LibrarySolverCall);
    if (args.size() == 2) {
        dlg.show();
        dlg.OpenMap(args[1]);
    }
    dlg.exec();
    return 0;
}
