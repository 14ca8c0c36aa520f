#pragma once

#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QString>

class ClientFolderLock;
class ElidedLabel;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QPaintEvent;
class QProgressBar;
class QPushButton;
class QResizeEvent;
class QUrl;
class UpdaterService;

// The launcher's only window: frameless, painting its own background and border, moved by
// dragging its top band. Every child is placed by hand on a 1600 x 900 design canvas that is
// scaled uniformly into the window and centred (letterboxed), at construction and on every
// resize.
//
// The first size is the largest 16:9 size up to 1280 x 720 that fits the available area of its
// screen, centred there (firstWindowGeometry()).
//
// Owns its UpdaterService (a child object) and starts a check 500 ms after construction; after
// a failed check retryButton, in the play button's place, starts a new one. A check waits
// while another launcher checks the same client folder (ClientFolderLock). The four
// handleUpdater* slots are the only code that changes the status area; only a completed check
// with the client executable present enables playButton. GUI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The window's first geometry on a screen whose available area (taskbar excluded, in
    // logical pixels) is `available`: the largest 16:9 size (a multiple of 16 x 9) up to
    // 1280 x 720 that fits, centred on that area.
    static QRect firstWindowGeometry(const QRect &available);

public slots:
    // Starts the client under its authorization handshake. Connected to playButton's clicked;
    // acts only while playButton is enabled. Notices are parented to this window.
    void launchGame();

    // Status line and detail line of the service; the detail in the neutral colour. Disables
    // the play button, since a report means a check is running.
    void handleUpdaterStatus(const QString &status, const QString &detail);
    // Percentage and bar; values outside 0 to 100 are clamped, and while a check runs 100 %
    // is shown as 99 % until the check has completed.
    void handleUpdaterProgress(int percent);
    // "CLIENTE PRONTO" and the play button enabled, or, when clientExecutablePath() finds no
    // client, the failure presentation instead.
    void handleUpdaterCompleted(const QString &clientVersion, int updatedFiles);
    // "ATUALIZAÇÃO INTERROMPIDA" with the message unchanged, in the failure colour; the retry
    // button takes the play button's place.
    void handleUpdaterFailure(const QString &message);

protected:
    // Return, Enter and Space press the play button, the window's default button, while it is
    // enabled, and the retry button while it is shown; no other button takes keyboard focus,
    // so no key reaches one unseen.
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // One placed child: its rectangle and font size on the design canvas, in design pixels.
    struct LayoutEntry
    {
        QWidget *widget = nullptr; // not owned
        QRect designRect;
        int fontPixelSize = 0;
    };

    void place(QWidget *widget, const QRect &designRect, int fontPixelSize);
    // A label child of the window, named `objectName` for the style sheet unless empty.
    QLabel *createLabel(const QString &text, const QString &objectName);
    // The constructor builds the window's concerns with these, each in the file of its
    // concern, creating and placing its children: the news column (mainwindow_news.cpp), the
    // site links (mainwindow_links.cpp), the status area with the play button and the retry
    // button in its place (mainwindow_presentation.cpp), the window buttons
    // (mainwindow_input.cpp).
    void buildNews();
    void buildLinks();
    void buildStatusArea();
    void buildWindowButtons();
    void buildRetryButton();
    // Starts the service's version-first check once no other launcher checks the same
    // client folder; the folder's lock is held until the check ends.
    void beginCheck();
    // The retry button's click: back to the checking state through a new check.
    void retryCheck();
    // Shows the retry button in the play button's place, or the play button again.
    void showRetry(bool retry);
    void applyLayout();
    QWidget *createNewsCard(const QString &title, const QString &summary, const QString &imagePath);
    QPushButton *createLinkButton(const QString &text, const QString &iconPath, const QUrl &url);

    QList<LayoutEntry> layoutEntries;
    QLabel *logoLabel = nullptr;
    // Status and result lines: a text too long for its line is shown elided, whole in the
    // tool tip.
    ElidedLabel *statusLabel = nullptr;
    QLabel *percentLabel = nullptr;
    ElidedLabel *resultLabel = nullptr;
    QLabel *versionLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    QPushButton *playButton = nullptr;
    // "TENTAR NOVAMENTE": shown instead of playButton, at its place and in its style, after a
    // failed check; hidden otherwise.
    QPushButton *retryButton = nullptr;
    UpdaterService *updater = nullptr;
    ClientFolderLock *checkLock = nullptr;
    // From a check's first status report to its end: the bar then stops at 99 %, and a report
    // of 100 % is held back (fullProgressHeldBack) until the completion shows it.
    bool checkInProgress = false;
    bool fullProgressHeldBack = false;
    // Window drag: the cursor's global position minus the frame's top-left corner, taken
    // when a left press in the top band starts a drag; dragging lasts until any release.
    QPoint dragOffset;
    bool dragging = false;
};
