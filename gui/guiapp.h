// The application object: runs the main dialog modally and ends when it has ended.
#pragma once

#include <QApplication>

class CGuiApp : public QApplication {
  public:
    CGuiApp(int& argc, char** argv);

    // Runs the main dialog with the solver library's inversion, with the mesh of the map file
    // named by the one argument when there is one; returns the exit code.
    int InitInstance();
};
