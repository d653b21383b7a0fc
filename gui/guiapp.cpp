#include "gui/guiapp.h"

#include "gui/guidlg.h"

namespace {

mxArray* CallOvrin(mxArray* const inputs[6]) {
    return mlfOvrin(inputs[0], inputs[1], inputs[2], inputs[3], inputs[4], inputs[5]);
}

}  // namespace

CGuiApp::CGuiApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("Korvane"));
}

int CGuiApp::InitInstance() {
    CGuiDlg dlg(&CallOvrin);
    dlg.exec();
    return 0;
}
