#include "gui/guiapp.h"
#include "korvane/platform/memory_reuse.h"

int main(int argc, char** argv) {
    korvane::keepFreedMemoryForReuse();
    CGuiApp app(argc, argv);
    return app.InitInstance();
}
