/*
 * Sets the memory policy before the application exists, then returns InitInstance's code.
 */
#include "gui/guiapp.h"
#include "korvane/platform/allocator_policy.h"

int main(int argc, char** argv) {
    korvane::restartWithHugePages(argv);
    korvane::keepFreedMemoryForReuse();
    CGuiApp app(argc, argv);
    return app.InitInstance();
}
