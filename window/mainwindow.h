#pragma once

#include <QMainWindow>

class UpdaterService;

// The launcher window. Owns its UpdaterService and starts one check 500 ms after it is built.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

private:
    UpdaterService *updater = nullptr;
};
