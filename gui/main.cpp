#include "gui/guiapp.h"

int main(int argc, char** argv) {
    CGuiApp app(argc, argv);
    return app.InitInstance();
}
