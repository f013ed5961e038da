// kestrivane: the main program 2.0.
//
//   kestrivane [--screenshot FILE [--quit]]
//
// --screenshot saves a picture of the main window once it is shown and laid out (for machines
// without a display, where the program runs under a virtual one); --quit then ends the program.
#include <QApplication>

#include "appcommon/screenshot.h"
#include "main_window.h"

int main(int argc, char** argv) {
    const kyapp::ScreenshotRequest screenshot = kyapp::ParseScreenshotRequest(argc, argv);
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QApplication app(argc, argv);
    kestrivane::MainWindow window;
    // A log-out, a shutdown, `kill` or Ctrl+C end the program as its close does.
    window.WatchTerminationSignals();
    window.show();
    kyapp::ScheduleScreenshot(&window, screenshot, "kestrivane");
    const int status = app.exec();
    // Ended by a signal without test data that could not be saved: not a success.
    return status != 0 ? status : window.ExitStatus();
}
