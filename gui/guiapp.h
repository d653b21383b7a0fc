// The application object: runs the main dialog modally and ends when it has ended.
#pragma once

#include <QApplication>

class CGuiApp : public QApplication {
  public:
    CGuiApp(int& argc, char** argv);

    // Runs the main dialog with the solver library's inversion; returns the exit code.
    int InitInstance();
};
