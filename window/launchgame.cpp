#include "mainwindow.h"

// Placeholder until the client launch is built: the play button does nothing yet.
void MainWindow::launchGame() { }
